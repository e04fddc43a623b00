// SPDX-License-Identifier: Apache-2.0
// The statistical stop preset: the module stops at the first poll at which the net area of a ROI
// of the module's slot is known to a relative uncertainty (1 sigma) at or below a target, besides
// its time preset (which stays the upper bound).
//
// Uncertainty of the net area N = G - B, G the gross counts of channels L..U (n channels) and B
// the background under them as the net-area function gives it: a straight line between two
// levels that are each the mean of three channels, times n. G is a Poisson count (variance G);
// each level has variance b/3 for b counts per channel, so B = n (l + r) / 2 has variance
// n^2 b / 6 = n B / 6. sigma(N) = sqrt(G + n B / 6), and the relative uncertainty is sigma / N
// (not reached while N <= 0).
#pragma once

#include "acq/module_state.h"
#include "common/status_record.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace spektola {

struct NetAreaUncertainty {
    double gross = 0;
    double net = 0;
    double sigma = 0;
    double relative = 0; // sigma / net; +infinity while net <= 0
};

// The net area of channels lower..upper of `counts` and its uncertainty; nothing when the range
// is not a ROI (lower <= 0, reversed, beyond 8191).
std::optional<NetAreaUncertainty> netAreaUncertainty(const acq::Counts& counts, int lower,
                                                     int upper);

class StatisticalStop {
public:
    // `roi` 1..99 of the module slot's ROI table; `target` as a fraction (0.01 = 1 %).
    StatisticalStop(int roi, double target) : roi_(roi), target_(target) {}

    int roi() const { return roi_; }
    double target() const { return target_; }
    // The polling thread's check (module lock held): true once the ROI's relative uncertainty
    // is at or below the target. Keeps the last value for the status.
    bool reached(const mca::McaStatus& record, const acq::Counts& counts);
    // The last relative uncertainty seen (negative before the first poll or without a ROI).
    double lastRelative() const { return last_.load(); }
    bool stopped() const { return stopped_.load(); }

    // The condition to hand to ModuleState::setStopCondition.
    static std::shared_ptr<const acq::ModuleState::StopCondition>
    condition(const std::shared_ptr<StatisticalStop>& stop);

private:
    const int roi_;
    const double target_;
    std::atomic<double> last_{-1.0};
    std::atomic<bool> stopped_{false};
};

// The operator's entry of the target in percent: a number from 0.01 to 100 ("1", "0.5 %").
std::optional<double> parseTargetPercent(const QString& text);

// Texts of the command.
QString statisticalStopTitle();
QString statisticalStopNoRoiText(int roi);
QString statisticalStopStatus(const StatisticalStop& stop);

} // namespace spektola
