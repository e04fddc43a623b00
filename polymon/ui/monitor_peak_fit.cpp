// SPDX-License-Identifier: Apache-2.0
// The monitor's peak fit window: the shared window on the current module's spectrum.
#include "core/controller.h"
#include "ui/monitor_form.h"
#include "widgets/peak_fit_window.h"

namespace polymon {

void TMainForm::peakFit() {
    view_.load();
    const int module = view_.module();
    delete peakFit_.data();
    widgets::PeakFitPort port;
    // The cursor follows only while the fitted module is the one shown.
    port.moveCursor = [this, module](int channel) {
        if (view_.module() != module) return;
        view_.moveCursor(channel);
        refresh();
    };
    auto* w = new widgets::PeakFitWindow(widgets::peakFitSpectrum(view_.record(), view_.counts()),
                                         QStringLiteral("MCA #%1").arg(controller_.currentModule),
                                         std::move(port), prompt_, runDialog_,
                                         QString::fromLocal8Bit(controller_.startupFolder()), this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    peakFit_ = w;
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace polymon
