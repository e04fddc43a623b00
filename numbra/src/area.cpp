// SPDX-License-Identifier: Apache-2.0
// FWHM of one peak, gross/net/background area and the FWHM-against-energy fit.
#include "internal.h"

namespace numbra {

float fwhmCal(const Spectrum& s, int64_t left, int64_t right) {
    // Peak channel: the first channel of L..R-1 holding the largest count above 0. Only
    // existing channels can hold a count above 0.
    int64_t peak = -1;
    int32_t maximum = 0;
    const int64_t from = left < 0 ? 0 : left;
    const int64_t to = right < s.n ? right : s.n;
    for (int64_t c = from; c < to; ++c)
        if (s.at(c) > maximum) {
            maximum = s.at(c);
            peak = c;
        }
    if (peak < 0) return 0.0f; // no count above 0: no peak to measure

    const int64_t cl = s.at(left);
    const int64_t cr = s.at(right);
    // The left boundary count cancels: h = (maximum + counts[R]) / 2.
    const double h = 0.5 * static_cast<double>(maximum - cl) + 0.5 * static_cast<double>(cl + cr);
    if (h < 10.0) return 0.0f;

    // Left crossing. Channels below 0 read 0 <= h, so the walk passes them at once.
    int64_t c = left < 0 ? 0 : left;
    if (c > peak) c = peak;
    while (c < peak && s.at(c) <= h) ++c;
    const double a = s.at(c - 1);
    const double b = s.at(c);
    const int64_t leftCh = c;

    // Right crossing (channels past the data read 0 < h and end the walk).
    c = peak;
    while (c < right && s.at(c) >= h) ++c;
    const double a2 = s.at(c - 1);
    const double b2 = s.at(c);
    const int64_t rightCh = c - 1;

    if (b - a <= 0.0 || a2 - b2 <= 0.0) return 0.0f; // no rising or no falling edge
    const double w =
        static_cast<double>(rightCh - leftCh) + (b - h) / (b - a) + (a2 - h) / (a2 - b2);
    return w < 0.0 ? 0.0f : static_cast<float>(w);
}

namespace {

// Background level beside a region: the centre channel y alone, or the mean of the three
// channels when both neighbours lie within three standard deviations (3*sqrt(y)) of y.
float sideLevel(const Spectrum& s, int64_t outer, int64_t centre, int64_t inner) {
    const int64_t y = s.nearest(centre);
    const int64_t o = s.nearest(outer);
    const int64_t i = s.nearest(inner);
    auto within = [y](int64_t v) {
        // (y - v)^2 < 9y without overflow: 9y < 2^35, so |y - v| >= 2^18 never qualifies.
        const int64_t limit = 9 * y;
        const int64_t d = y - v;
        if (limit <= 0 || d >= (int64_t{1} << 18) || d <= -(int64_t{1} << 18)) return false;
        return d * d < limit;
    };
    if (within(i) && within(o)) return static_cast<float>(o + y + i) / 3.0f;
    return static_cast<float>(y);
}

} // namespace

float areaNet(const Spectrum& s, int64_t left, int64_t right, float* grossOut, float* netOut,
              float* backgroundOut) {
    float gross = 0.0f; // float accumulator, as the reports expect
    const int64_t from = left < 0 ? 0 : left;
    const int64_t to = right < s.n - 1 ? right : s.n - 1;
    for (int64_t c = from; c <= to; ++c) gross += static_cast<float>(s.at(c));

    const float leftLevel = sideLevel(s, left - 3, left - 2, left - 1);
    const float rightLevel = sideLevel(s, right + 3, right + 2, right + 1);
    const float background = (leftLevel + rightLevel) * 0.5f * static_cast<float>(right - left + 1);
    const float net = gross - background;
    if (grossOut) *grossOut = gross;
    if (netOut) *netOut = net;
    if (backgroundOut) *backgroundOut = background;
    return net;
}

} // namespace numbra

extern "C" {

float CalcFwhmCal(const int32_t* counts, int32_t left, int32_t right) {
    return numbra::fwhmCal(numbra::fullBuffer(counts), left, right);
}

float CalcAreaNet(const int32_t* counts, int32_t left, int32_t right, float* gross, float* net,
                  float* background) {
    return numbra::areaNet(numbra::fullBuffer(counts), left, right, gross, net, background);
}

int32_t CalcFwhmFit(const float* energies, const float* widths, int32_t n, float* coef) {
    if (n < 2 || !energies || !widths || !coef) return -1;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float e = energies[i] > 0.0f ? energies[i] : 0.0f; // no root of a negative
        const float root = std::sqrt(e);
        s1 += root;
        s2 += widths[i];
        s3 += e;
        s4 += root * widths[i];
    }
    const float fn = static_cast<float>(n);
    const float d = fn * s3 - s1 * s1;
    float slope = 0.0f;
    float intercept = s2 / fn;
    if (d != 0.0f) {
        const float a = (fn * s4 - s1 * s2) / d;
        const float b = (s2 * s3 - s1 * s4) / d;
        if (std::isfinite(a) && std::isfinite(b)) {
            slope = a;
            intercept = b;
        }
    }
    // D = 0 (one energy only) leaves the constant fit: slope 0, the mean width.
    coef[0] = slope;
    coef[1] = intercept;
    return n;
}

} // extern "C"
