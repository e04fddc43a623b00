// SPDX-License-Identifier: Apache-2.0
#include "acquisition/statistical_stop.h"

#include "numbra/numbra.h"

#include <cmath>
#include <limits>

namespace spektola {

std::optional<NetAreaUncertainty> netAreaUncertainty(const acq::Counts& counts, int lower,
                                                     int upper) {
    if (lower <= 0 || upper < lower || upper >= acq::kChannels) return std::nullopt;
    float gross = 0, net = 0, background = 0;
    CalcAreaNet(counts.data(), lower, upper, &gross, &net, &background);
    NetAreaUncertainty u;
    u.gross = gross;
    u.net = net;
    const double n = upper - lower + 1;
    const double variance =
        std::max(0.0, double(gross)) + n * std::max(0.0, double(background)) / 6;
    u.sigma = std::sqrt(variance);
    u.relative = net > 0 ? u.sigma / net : std::numeric_limits<double>::infinity();
    return u;
}

bool StatisticalStop::reached(const mca::McaStatus& record, const acq::Counts& counts) {
    if (roi_ < 1 || roi_ >= mca::kRoiTableSize) return false;
    const auto u = netAreaUncertainty(counts, record.roiLower[roi_], record.roiUpper[roi_]);
    if (!u) {
        last_ = -1.0;
        return false;
    }
    last_ = u->relative;
    if (u->relative > target_) return false;
    stopped_ = true;
    return true;
}

std::shared_ptr<const acq::ModuleState::StopCondition>
StatisticalStop::condition(const std::shared_ptr<StatisticalStop>& stop) {
    return std::make_shared<const acq::ModuleState::StopCondition>(
        [stop](const mca::McaStatus& record, const acq::Counts& counts) {
            return stop->reached(record, counts);
        });
}

std::optional<double> parseTargetPercent(const QString& text) {
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%'))) t.chop(1);
    bool ok = false;
    const double percent = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(percent) || percent < 0.01 || percent > 100) return std::nullopt;
    return percent / 100;
}

QString statisticalStopTitle() {
    return QStringLiteral("Statistical stop");
}

QString statisticalStopNoRoiText(int roi) {
    return QStringLiteral("ROI %1 of the MCA data is not set: set the ROI of the peak and select "
                          "it before setting a statistical stop.")
        .arg(roi);
}

QString statisticalStopStatus(const StatisticalStop& stop) {
    const double last = stop.lastRelative();
    const QString now = last < 0           ? QStringLiteral("-")
                        : std::isinf(last) ? QStringLiteral("no net area")
                                           : QString::number(100 * last, 'f', 2) + " %";
    return QStringLiteral("%1: ROI %2 net area %3 (1 sigma), stop at %4 %%5")
        .arg(statisticalStopTitle())
        .arg(stop.roi())
        .arg(now)
        .arg(QString::number(100 * stop.target(), 'f', 2))
        .arg(stop.stopped() ? QStringLiteral(" - reached") : QString());
}

} // namespace spektola
