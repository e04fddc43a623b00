// SPDX-License-Identifier: Apache-2.0
#include "render/plot_renderer.h"

#include <algorithm>
#include <cmath>

namespace render {

DeadTimeIndicator deadTimeIndicator(const mca::McaStatus& record, bool acquiring,
                                    double deadPercent, int panelWidth) {
    DeadTimeIndicator d{record.stopped != 0 ? 0xff008000u : 0xff00FF00u, 1, QStringLiteral("0%")};
    if (!(deadPercent >= 0.0 && deadPercent <= 100.0)) deadPercent = 0.0;
    if (acquiring && record.mode == mca::kModePha && deadPercent > 0.0) {
        const double w = std::trunc(deadPercent * 0.01 * panelWidth) - 1.0;
        d.deadBarWidth = static_cast<int>(std::clamp(w, 0.0, static_cast<double>(panelWidth)));
        d.label = QString::number(static_cast<int>(deadPercent)) + QStringLiteral("%");
    }
    return d;
}

DeadTimeIndicator deadTimeIndicator(int16_t mode, int16_t stopped, double deadPercent,
                                    int panelWidth) {
    mca::McaStatus r{};
    r.mode = mode;
    r.stopped = stopped;
    return deadTimeIndicator(r, stopped == 0, deadPercent, panelWidth);
}

int presetProgressWidth(double elapsed, double preset, int panelWidth) {
    if (!(preset > 0.0) || panelWidth <= 0 || !(elapsed >= 0.0)) return 0;
    // Elapsed times the width first, then divided: 3 of 300 on 100 pixels is exactly 1.
    const double w = std::trunc(elapsed * panelWidth / preset) - 1.0;
    return static_cast<int>(std::clamp(w, 0.0, static_cast<double>(panelWidth)));
}

int presetProgressWidth(const mca::McaStatus& record, int panelWidth) {
    const bool pha = record.mode == mca::kModePha;
    const double elapsed = (!pha || record.phaStopMode != 0) ? record.liveTime : record.realTime;
    const double preset = pha ? record.presetTime : record.mcsPresetSweeps;
    return presetProgressWidth(elapsed, preset, panelWidth);
}

QString startTimeText(const mca::McaStatus& r) {
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", r.startYear, r.startMonth, r.startDay,
                             r.startHour, r.startMinute, r.startSecond);
}

QSize plotBoxSize(QSize window, int boxLeft, int rightPanelWidth, int topPanelTop,
                  int topPanelHeight, int statusBarHeight) {
    const QSize w = window.expandedTo(QSize(287, 239));
    const int width = w.width() - boxLeft - rightPanelWidth - 10;
    const double h = w.height() - (topPanelTop + 2.0 * topPanelHeight + 2.5 * statusBarHeight);
    return QSize(width, static_cast<int>(std::clamp(h, -1e9, 1e9)));
}

} // namespace render
