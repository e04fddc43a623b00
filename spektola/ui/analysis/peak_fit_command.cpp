// SPDX-License-Identifier: Apache-2.0
// "Peak fit...": the shared peak fit window on the slot shown. A new command fits the slot shown
// then in a new window; a click on a peak's row moves the plot's cursor to it while that
// spectrum is shown.
#include "files/qt_clipboard.h"
#include "ui/analysis/analysis_commands.h"
#include "ui/display/plot_control.h"
#include "ui/print/print_service.h"
#include "widgets/peak_fit_window.h"

namespace spektola::ui {

void AnalysisCommands::peakFit() {
    const int slot = currentSlot();
    const SlotCopy copy = copyOf(slot);
    delete peakFitWindow_.data();
    widgets::PeakFitPort port;
    // The cursor follows only while the fitted spectrum is the one shown: its slot, with the
    // start, calibration and size it had (another file read into the slot is another spectrum,
    // whose channels the window's peaks are not).
    const mca::McaStatus fitted = copy.record;
    port.moveCursor = [this, slot, fitted](int channel) {
        const mca::McaStatus now = copyOf(slot).record;
        if (currentSlot() != slot || now.phaMemorySize != fitted.phaMemorySize ||
            now.energyA != fitted.energyA || now.energyB != fitted.energyB ||
            now.energyC != fitted.energyC || now.startYear != fitted.startYear ||
            now.startMonth != fitted.startMonth || now.startDay != fitted.startDay ||
            now.startHour != fitted.startHour || now.startMinute != fitted.startMinute ||
            now.startSecond != fitted.startSecond)
            return;
        form_.plot().moveCursor(channel);
    };
    port.copyText = [this](const QString& text) { clipboard_->setText(text); };
    port.print = [this](const QString& job, const widgets::PeakFitPort::Draw& draw) {
        form_.printService().print(job, true, draw);
    };
    const TComData& d = form_.data();
    auto* w = new widgets::PeakFitWindow(widgets::peakFitSpectrum(copy.record, *copy.counts),
                                         d.slotNames[std::size_t(slot)], std::move(port), prompt_,
                                         form_.dialogRunner(),
                                         QString::fromLocal8Bit(d.startupFolder), form_.widget());
    w->setAttribute(Qt::WA_DeleteOnClose);
    peakFitWindow_ = w;
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace spektola::ui
