// SPDX-License-Identifier: Apache-2.0
#include "analysis/peak_list.h"

#include "analysis/numeric_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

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

// The sample that ended a peak's run, from its right boundary (right = i + i / 1000 + 1).
int64_t endSample(int64_t right) {
    for (int64_t i = std::max<int64_t>(0, right - 12); i <= right; ++i)
        if (i + i / 1000 + 1 == right) return i;
    return right - 1;
}

int32_t usableMax(int32_t m) {
    return std::min(m, kMaxPeaks);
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

std::optional<PeakLimitStop> peakLimitStop(const NumbraPeakParam& params, const int32_t* left,
                                           const int32_t* right) {
    const int32_t m = usableMax(params.maxPeaks);
    const int32_t located = left[0];
    if (m < 2 || located < m - 1 || located > kMaxPeaks - 1) return std::nullopt;
    PeakLimitStop s;
    s.located = located;
    s.lastChannel = static_cast<int>(endSample(right[located]));
    s.nextChannel = s.lastChannel + 1;
    s.stopLimit = params.stopLimit;
    const int lastWindow = std::min(params.stopLimit, params.channelCount - 1);
    if (s.nextChannel > lastWindow) return std::nullopt;
    return s;
}

std::optional<PeakLimitStop> peakLimitStop(const NumbraPeakWork& work) {
    return peakLimitStop(work.param, work.left, work.right);
}

std::string peakLimitNote(const PeakLimitStop& s, const mca::EnergyCalibration& energy) {
    return format("The search stopped at its limit of %d peaks at channel %d (%.2f keV); "
                  "channels %d to %d (High Ch) were not searched. Search again from Low Ch %d "
                  "for the peaks above, or with a higher Sensitivity for fewer peaks.",
                  s.located, s.lastChannel, energy.energy(s.lastChannel), s.nextChannel,
                  s.stopLimit, s.nextChannel);
}

PeakList searchWholeSpectrum(std::span<const int32_t> counts, const NumbraPeakParam& params,
                             const mca::EnergyCalibration& energy, const std::string& isoFileName) {
    std::array<int32_t, NUMBRA_MAX_CHANNELS> buffer{};
    NumbraPeakParam p = params;
    p.channelCount = std::clamp(p.channelCount, 0, NUMBRA_MAX_CHANNELS);
    p.maxPeaks = kMaxPeaks;
    std::copy_n(counts.begin(), std::min<std::size_t>(counts.size(), std::size_t(p.channelCount)),
                buffer.begin());
    PeakList list;
    list.stopLimit = p.stopLimit;
    const int lastWindow = std::min(p.stopLimit, p.channelCount - 1);
    std::vector<float> ch, net, bg, fwhm, err;
    std::vector<int32_t> kinds, lefts, rights;
    std::vector<PeakArea> areas;
    int start = p.startChannel;
    // Each pass keeps at least maxPeaks - 1 - 10 peaks, so the passes end.
    while (start <= lastWindow) {
        p.startChannel = start;
        int32_t left[kMaxPeaks] = {}, right[kMaxPeaks] = {}, kind[kMaxPeaks] = {};
        float c[kMaxPeaks] = {}, n[kMaxPeaks] = {}, b[kMaxPeaks] = {}, e[kMaxPeaks] = {},
              w[kMaxPeaks] = {};
        SearchPass pass;
        pass.startChannel = start;
        const int32_t found = CalcPeakFind(buffer.data(), &p, left, right, c, n, b, e, w, kind);
        if (found <= 0) {
            list.passes.push_back(pass);
            break;
        }
        pass.located = left[0];
        const std::optional<PeakLimitStop> stop = peakLimitStop(p, left, right);
        pass.limitReached = stop.has_value();
        int32_t keep = found;
        if (stop) {
            // Leave the last group to the next pass: it may go on past the limit.
            keep = found - 1;
            while (keep > 0 && kind[keep] > 1) --keep;
            if (keep <= 0) keep = found; // cannot happen: a group has at most 10 members
        }
        const std::vector<PeakArea> a = peakAreas(
            std::span<const int32_t>(buffer.data(), buffer.size()), found, left, right, n, kind);
        for (int32_t k = 0; k < keep; ++k) {
            ch.push_back(c[k]);
            net.push_back(n[k]);
            bg.push_back(b[k]);
            fwhm.push_back(w[k]);
            err.push_back(e[k]);
            kinds.push_back(kind[k]);
            lefts.push_back(left[k + 1]);
            rights.push_back(right[k + 1]);
            areas.push_back(a[std::size_t(k)]);
        }
        pass.kept = keep;
        list.passes.push_back(pass);
        if (!stop) break;
        const int next =
            keep == found ? stop->nextChannel : static_cast<int>(endSample(right[keep])) + 1;
        if (next <= start) break;
        start = next;
    }

    const std::size_t total = ch.size();
    std::vector<float> energies(total), widths;
    std::vector<float> fitE;
    const float keVPerChannel = recordABC(energy)[1]; // B of the record: widths in keV
    for (std::size_t k = 0; k < total; ++k) {
        energies[k] = static_cast<float>(energy.energy(ch[k]));
        if (kinds[k] == -1) continue;
        fitE.push_back(energies[k]);
        widths.push_back(keVPerChannel * fwhm[k]);
    }
    float coef[2] = {0.0f, 0.0f};
    if (CalcFwhmFit(fitE.data(), widths.data(), static_cast<int32_t>(fitE.size()), coef) >= 0) {
        list.fwhmA = coef[0];
        list.fwhmB = coef[1];
        list.fwhmFitted = true;
    }
    std::vector<int32_t> isotopes(total, -1);
    if (!isoFileName.empty() && total > 0)
        list.isotopesRead = CalcIsoSort(energies.data(), static_cast<int32_t>(total),
                                        isoFileName.c_str(), isotopes.data()) >= 0;
    if (!list.isotopesRead) std::fill(isotopes.begin(), isotopes.end(), -1);
    for (std::size_t k = 0; k < total; ++k) {
        ListedPeak lp;
        lp.channel = ch[k];
        lp.energy = energy.energy(ch[k]);
        lp.left = lefts[k];
        lp.right = rights[k];
        lp.fwhm = fwhm[k];
        lp.net = net[k];
        lp.background = bg[k];
        lp.error = err[k];
        lp.kind = kinds[k];
        lp.isotope = isotopes[k];
        lp.area = areas[k];
        list.peaks.push_back(std::move(lp));
    }
    return list;
}

} // namespace analysis
