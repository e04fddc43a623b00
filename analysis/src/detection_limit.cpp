// SPDX-License-Identifier: Apache-2.0
#include "analysis/detection_limit.h"

#include "numbra/numbra.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

RegionArea regionArea(std::span<const int32_t> counts, int left, int right) {
    RegionArea a;
    a.left = std::clamp(left, 0, NUMBRA_MAX_CHANNELS - 1);
    a.right = std::clamp(right, a.left, NUMBRA_MAX_CHANNELS - 1);
    if (counts.size() < static_cast<std::size_t>(NUMBRA_MAX_CHANNELS)) return a;
    float gross = 0.0f, net = 0.0f, background = 0.0f;
    CalcAreaNet(counts.data(), a.left, a.right, &gross, &net, &background);
    a.gross = gross;
    a.background = background;
    a.net = net;
    const double m = a.right - a.left + 1;
    const double b = std::max(a.background, 0.0);
    a.varianceNet = std::max(a.gross, 0.0) + b * m / 6.0;
    a.varianceZero = b * (1.0 + m / 6.0);
    return a;
}

RegionArea regionAreaBetween(std::span<const int32_t> counts, int left, int right,
                             ChannelWindow low, ChannelWindow high) {
    RegionArea a;
    const int size = static_cast<int>(counts.size());
    auto clampWindow = [&](ChannelWindow w) {
        w.first = std::max(w.first, 0);
        w.last = std::min(w.last, size - 1);
        return w;
    };
    low = clampWindow(low);
    high = clampWindow(high);
    a.left = std::clamp(left, 0, std::max(size - 1, 0));
    a.right = std::clamp(right, a.left, std::max(size - 1, 0));
    if (size == 0 || (low.width() == 0 && high.width() == 0) || right < left) {
        a.right = a.left - 1;
        return a;
    }
    auto sum = [&](int first, int last) {
        double s = 0.0;
        for (int c = first; c <= last; ++c) s += std::max(counts[c], 0);
        return s;
    };
    a.gross = sum(a.left, a.right);
    const double m = a.right - a.left + 1;
    const double nLo = low.width(), nHi = high.width();
    const double sLo = nLo > 0 ? sum(low.first, low.last) : 0.0;
    const double sHi = nHi > 0 ? sum(high.first, high.last) : 0.0;
    double wLo = nLo > 0 ? 1.0 : 0.0, wHi = nHi > 0 ? 1.0 : 0.0;
    if (nLo > 0 && nHi > 0) {
        const double xLo = 0.5 * (low.first + low.last), xHi = 0.5 * (high.first + high.last);
        const double x = 0.5 * (a.left + a.right);
        wLo = xHi != xLo ? (xHi - x) / (xHi - xLo) : 0.5;
        wHi = 1.0 - wLo;
    }
    const double meanLo = nLo > 0 ? sLo / nLo : 0.0, meanHi = nHi > 0 ? sHi / nHi : 0.0;
    a.background = std::max(m * (wLo * meanLo + wHi * meanHi), 0.0);
    const double varB = m * m *
                        ((nLo > 0 ? wLo * wLo * sLo / (nLo * nLo) : 0.0) +
                         (nHi > 0 ? wHi * wHi * sHi / (nHi * nHi) : 0.0));
    a.net = a.gross - a.background;
    a.varianceNet = a.gross + varB;
    a.varianceZero = a.background + varB;
    return a;
}

RegionArea subtractBackground(const RegionArea& sample, const RegionArea& background,
                              double liveRatio) {
    RegionArea a = sample;
    const double r = liveRatio;
    a.net = sample.net - r * background.net;
    a.varianceNet = sample.varianceNet + r * r * background.varianceNet;
    // At true net 0 the sample's gross still holds the background's own peak, r * N_b.
    a.varianceZero =
        sample.varianceZero + r * std::max(background.net, 0.0) + r * r * background.varianceNet;
    return a;
}

DetectionLimits detectionLimits(double u0, double w, double uRelW, double kAlpha, double kBeta) {
    DetectionLimits d;
    u0 = std::max(u0, 0.0);
    d.threshold = kAlpha * w * u0;
    const double ur2 = uRelW * uRelW;
    if (kBeta * kBeta * ur2 >= 1.0) {
        d.limitExists = false;
        d.limit = std::numeric_limits<double>::infinity();
        return d;
    }
    auto u = [&](double y) { return std::sqrt(w * w * u0 * u0 + w * y + y * y * ur2); };
    if (kAlpha == kBeta) {
        // Closed form: y# (1 - k² uRelW²) = 2 y* + k² w.
        d.limit = (2.0 * d.threshold + kBeta * kBeta * w) / (1.0 - kBeta * kBeta * ur2);
        return d;
    }
    // y = y* + kBeta u~(y) is a contraction for kBeta uRelW < 1; start from the upper side.
    double y = (2.0 * d.threshold + kBeta * kBeta * w) / (1.0 - kBeta * kBeta * ur2);
    for (int i = 0; i < 200; ++i) {
        const double next = d.threshold + kBeta * u(y);
        if (std::abs(next - y) <= 1e-12 * std::max(1.0, std::abs(y))) {
            y = next;
            break;
        }
        y = next;
    }
    d.limit = y;
    return d;
}

} // namespace analysis
