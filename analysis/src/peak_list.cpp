#include "analysis/peak_list.h"

#include "analysis/numeric_text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace analysis {

namespace {

constexpr int32_t kMaxPeaks = NUMBRA_MAX_PEAKS;

struct Region {
    double gross = 0.0;
    double net = 0.0;
    double background = 0.0;
    double uncertainty = 0.0;
};

// Gross, background and net of L..R as the search measures them, with the standard uncertainty
// of the net area: the gross counts are Poisson, the background line comes from the mean of
// 2 x 3 channels, so u^2(B) = B * m / 6 for m channels.
Region region(const int32_t* counts, int32_t l, int32_t r) {
    float gross = 0.0f, net = 0.0f, background = 0.0f;
    CalcAreaNet(counts, l, r, &gross, &net, &background);
    Region g;
    g.gross = gross;
    g.net = net;
    g.background = background;
    const double m = double(r) - double(l) + 1.0;
    g.uncertainty = std::sqrt(std::max(0.0, double(gross)) +
                              std::max(0.0, double(background)) * std::max(m, 1.0) / 6.0);
    return g;
}

AreaStatus judged(double net, double u) {
    if (net < 0.0) return AreaStatus::Negative;
    if (!(net >= kSignificantSigmas * u) || net == 0.0) return AreaStatus::NotSignificant;
    return AreaStatus::Peak;
}

} // namespace

const char* areaStatusText(AreaStatus s) {
    switch (s) {
    case AreaStatus::Peak:
        return "peak";
    case AreaStatus::NotSignificant:
        return "not significant";
    case AreaStatus::Negative:
        return "negative";
    case AreaStatus::NotMeasured:
        return "not measured";
    }
    return "not measured";
}

std::vector<PeakArea> peakAreas(std::span<const int32_t> counts, int32_t peaks, const int32_t* left,
                                const int32_t* right, const float* net, const int32_t* kind) {
    std::array<int32_t, NUMBRA_MAX_CHANNELS> buffer{};
    std::copy_n(counts.begin(), std::min<std::size_t>(counts.size(), buffer.size()),
                buffer.begin());
    double total = 0.0;
    for (int32_t c : buffer) total += std::max(c, 0);
    const int32_t n = std::clamp<int32_t>(peaks, 0, kMaxPeaks - 1);
    std::vector<PeakArea> out(std::size_t(n), PeakArea{});
    int32_t k = 0;
    while (k < n) {
        if (kind[k] < 1) {
            // A single peak (or a weak one): the search's own region and net area.
            PeakArea& a = out[std::size_t(k)];
            a.left = left[k + 1];
            a.right = right[k + 1];
            const Region g = region(buffer.data(), a.left, a.right);
            a.net = net[k];
            a.uncertainty = g.uncertainty;
            if (!std::isfinite(a.net)) {
                a.status = AreaStatus::NotMeasured;
                a.reason = "the net area is not a number";
            } else if (std::fabs(a.net) > total) {
                a.status = AreaStatus::NotMeasured;
                a.reason = format("the net area is larger than the spectrum's %.0f counts", total);
            } else {
                a.status = judged(a.net, a.uncertainty);
            }
            ++k;
            continue;
        }
        // A multiplet: members 1, 2, ... in a row.
        int32_t g = k;
        while (g + 1 < n && kind[g + 1] == kind[g] + 1) ++g;
        const int32_t l = left[k + 1];
        const int32_t r = right[g + 1];
        const Region group = region(buffer.data(), l, r);
        // The heights share out the group's net area. A share beyond the counts of the whole
        // region (the heights' sum near 0, members of both signs) is no measurement.
        bool split = true;
        for (int32_t t = k; t <= g; ++t)
            if (!std::isfinite(net[t]) || std::fabs(double(net[t])) > std::max(group.gross, 0.0))
                split = false;
        for (int32_t t = k; t <= g; ++t) {
            PeakArea& a = out[std::size_t(t)];
            a.left = l;
            a.right = r;
            a.multiplet = true;
            a.net = net[t];
            a.uncertainty = group.uncertainty;
            if (!split) {
                a.status = AreaStatus::NotMeasured;
                a.reason = format("the multiplet at channels %d to %d holds %.0f counts, but its "
                                  "net area of %.0f counts split by peak heights gives shares "
                                  "beyond that: the heights above the background nearly cancel",
                                  l, r, group.gross, group.net);
            } else if (group.net <= 0.0) {
                // No net area to share: the members are the group's background.
                a.status = group.net < 0.0 ? AreaStatus::Negative : AreaStatus::NotSignificant;
            } else {
                a.status = judged(a.net, a.uncertainty);
            }
        }
        k = g + 1;
    }
    return out;
}

} // namespace analysis
