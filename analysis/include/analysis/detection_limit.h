// SPDX-License-Identifier: Apache-2.0
// Net areas with their uncertainties, background-spectrum subtraction, and the decision
// threshold and detection limit of ISO 11929 for a region of a spectrum.
#pragma once

#include <cstdint>
#include <span>

namespace analysis {

// A region L..R of a spectrum measured by the suite's net-area function: gross counts of L..R,
// a straight background from the mean of three channels beside each end (B), net = gross - B.
// Variances, in counts²:
//   varianceNet  = gross + B * m / 6          (m = R - L + 1; the background level comes from
//                                              2 x 3 channels, so u²(B) = B * m / (2 * 3))
//   varianceZero = B * (1 + m / 6)            (the same when the true net area is 0)
// With a background spectrum subtracted, both also hold the subtracted part's variance.
struct RegionArea {
    int left = 0;
    int right = -1;
    double gross = 0.0;
    double background = 0.0;
    double net = 0.0;
    double varianceNet = 0.0;
    double varianceZero = 0.0;
};

// `counts` holds 8192 channels (channels past the spectrum are 0), as the net-area function
// reads them.
RegionArea regionArea(std::span<const int32_t> counts, int left, int right);

// Channels first..last of a spectrum (none when last < first).
struct ChannelWindow {
    int first = 0;
    int last = -1;
    int width() const { return last >= first ? last - first + 1 : 0; }
};

// A region L..R whose continuum comes from two side windows chosen by the caller (for example
// clear of other lines): a straight line through the windows' mean counts per channel at their
// centres, summed over the region; with one window the continuum is flat at its mean. With
// N_lo, N_hi counts in n_lo, n_hi channels and the region's centre x at fractions a (from the
// high window) and b = 1 - a (from the low one) between the windows' centres:
//   B = m (a N_lo / n_lo + b N_hi / n_hi),  u²(B) = m² (a² N_lo / n_lo² + b² N_hi / n_hi²)
//   varianceNet = gross + u²(B),  varianceZero = B + u²(B)
// Both windows empty: nothing measured (right < left).
RegionArea regionAreaBetween(std::span<const int32_t> counts, int left, int right,
                             ChannelWindow low, ChannelWindow high);

// The sample's region less a background spectrum's same region scaled by the live-time ratio
// r = t_sample / t_background: net = N_s - r N_b, u²(net) = u²(N_s) + r² u²(N_b). For the
// variance at true net 0 the sample's gross then also holds the scaled background peak r N_b.
RegionArea subtractBackground(const RegionArea& sample, const RegionArea& background,
                              double liveRatio);

// Decision threshold y* and detection limit y# of ISO 11929 for a result y = w * n, where n is
// a net count with standard uncertainty u0 when the true value is 0, and w a conversion factor
// (for example Bq per count) with relative standard uncertainty uRelW. With the variance
//   u~²(y) = w² u0² + w y + y² uRelW²
// the threshold is y* = kAlpha * w * u0 and the limit solves y# = y* + kBeta * u~(y#).
// The limit does not exist when kBeta * uRelW >= 1 (limitExists false, limit infinite).
struct DetectionLimits {
    double threshold = 0.0;
    double limit = 0.0;
    bool limitExists = true;
};
inline constexpr double kQuantile95 = 1.6448536269514722; // k(1 - 0.05), one-sided
DetectionLimits detectionLimits(double u0, double w, double uRelW, double kAlpha = kQuantile95,
                                double kBeta = kQuantile95);

} // namespace analysis
