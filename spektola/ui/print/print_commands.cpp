// SPDX-License-Identifier: Apache-2.0
#include "print_commands.h"

#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "common/spectrum_file.h"
#include "files/files_ports.h"
#include "files/roi_commands.h"
#include "print/text_pages.h"
#include "render/palette.h"

#include "platform/prompt.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPicture>

#include <algorithm>

namespace spektola::ui {

namespace {

// Restores the cursor on every path out of a print.
struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The whole window scaled to the page (keeping its proportions) at the top of the page. The
// widgets are recorded as drawing commands and played onto the page, so lines stay lines and text
// stays text at the page's resolution (rendering straight onto the printer takes an image).
void drawWindow(QWidget& window, QPagedPaintDevice& device, QPainter& painter) {
    const QSize size = window.size();
    if (size.isEmpty()) return;
    QPicture picture;
    {
        QPainter recorder(&picture);
        window.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const double scale =
        std::min(double(device.width()) / size.width(), double(device.height()) / size.height());
    // A picture plays at the page's resolution: its own (screen) resolution is scaled out.
    const double played = scale * picture.logicalDpiX() / std::max(1, device.logicalDpiX());
    painter.save();
    painter.scale(played, played);
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

} // namespace

PrintCommands::PrintCommands(PrintContext context) : c_(std::move(context)) {}

QString PrintCommands::message(int index) const {
    return c_.language.message(index);
}

print::SlotPrint PrintCommands::currentSlot() const {
    const int slot = std::clamp<int>(c_.data.currentSlot, 0, kSlotCount - 1);
    print::SlotPrint s;
    s.slot = slot;
    s.record = &c_.data.status[slot];
    s.counts = std::span<const int32_t>(c_.data.spectra[slot].data(), kChannels);
    s.lastFile = c_.data.slotNames[7];
    s.setupPreset = c_.data.setup.presetTime;
    s.roiArea = [counts = s.counts](int lower, int upper) {
        const files::RoiArea a = files::roiArea(counts, lower, upper);
        return std::pair<float, float>(a.gross, a.net);
    };
    return s;
}

bool PrintCommands::printHardCopy(bool blackOnWhite, const QString& jobName) {
    mca::McaStatus& record =
        c_.data.status[std::clamp<int>(c_.data.currentSlot, 0, kSlotCount - 1)];
    const int slot = c_.data.currentSlot;
    uint8_t saved[mca::kColourIndexCount];
    std::copy(std::begin(record.colours), std::end(record.colours), saved);
    const auto setRole = [&](render::ColourRole role, int index) {
        record.colours[render::colourByteIndex(slot, role)] = static_cast<uint8_t>(index);
    };
    if (blackOnWhite) {
        constexpr int kWhite = 6, kBlack = 7;
        setRole(render::ColourRole::Spectrum, kBlack);
        setRole(render::ColourRole::Background, kWhite);
        setRole(render::ColourRole::Frame, kBlack);
        setRole(render::ColourRole::Cursor, kBlack);
        setRole(render::ColourRole::Overlap, kBlack);
        c_.display.redrawPlot();
    }
    c_.display.setVectorPlot(true);
    const bool printed = c_.service.print(
        jobName, false, [this](QPagedPaintDevice& d, QPainter& p) { drawWindow(c_.window, d, p); });
    c_.display.setVectorPlot(false);
    if (blackOnWhite) {
        std::copy(std::begin(saved), std::end(saved), record.colours);
        c_.display.redrawPlot();
    }
    return printed;
}

void PrintCommands::hardCopy() {
    c_.display.pauseDisplay();
    const int slot = std::clamp<int>(c_.data.currentSlot, 0, kSlotCount - 1);
    const int background =
        render::colourIndex(c_.data.status[slot], slot, render::ColourRole::Background);
    const QRgb colour =
        render::paletteColour(render::standardPalette(), background, qRgb(255, 255, 255));
    bool blackOnWhite = false;
    if ((colour & 0xffffff) != 0xffffff) {
        const platform::MessageResult answer =
            c_.prompt.message(message(3), message(2), platform::MessageIcon::Warning,
                              platform::MessageButtons::YesNoCancel);
        if (answer == platform::MessageResult::Cancel) {
            c_.display.resumeDisplay();
            return;
        }
        // The question asks whether to print the background as it is: Yes keeps the colours,
        // No prints black on white.
        blackOnWhite = answer == platform::MessageResult::No;
    }
    {
        BusyCursor busy;
        printHardCopy(blackOnWhite, QStringLiteral("Hard Copy Print"));
    }
    c_.display.resumeDisplay();
}

bool PrintCommands::jobHardCopy() {
    c_.display.pauseDisplay();
    bool printed = false;
    {
        BusyCursor busy;
        printed = printHardCopy(true, QStringLiteral("Hard Copy"));
    }
    c_.display.resumeDisplay();
    return printed;
}

void PrintCommands::dataCounts() {
    c_.display.pauseDisplay();
    const auto range = c_.dialogs.channelRange(message(4), message(5), message(6));
    if (range) {
        const int slot = std::clamp<int>(c_.data.currentSlot, 0, kSlotCount - 1);
        const int size = mca::spectrumChannelCount(c_.data.status[slot]);
        const int lower = range->first, upper = range->second;
        if (lower >= 0 && upper <= size - 1 && lower <= upper) {
            const print::SlotPrint s = currentSlot();
            const QDateTime now = c_.display.now();
            c_.service.print(QStringLiteral("Data counts print"), true,
                             [&](QPagedPaintDevice& d, QPainter& p) {
                                 BusyCursor busy;
                                 print::TextPages pages(d, p);
                                 print::printDataCounts(pages, s, lower, upper, now);
                             });
        } else {
            c_.prompt.message(QStringLiteral("入力たが範囲外です!"), QString(),
                              platform::MessageIcon::None, platform::MessageButtons::Ok);
        }
    }
    c_.display.resumeDisplay();
}

void PrintCommands::roiInformation() {
    c_.display.pauseDisplay();
    const auto range = c_.dialogs.channelRange(message(7), message(8), message(9));
    if (range) {
        const int first = range->first, last = range->second;
        if (first <= 0 || last >= mca::kRoiTableSize) {
            c_.prompt.message(message(10), QString(), platform::MessageIcon::None,
                              platform::MessageButtons::Ok);
        } else {
            const print::SlotPrint s = currentSlot();
            c_.service.print(QStringLiteral("ROI information print"), true,
                             [&](QPagedPaintDevice& d, QPainter& p) {
                                 BusyCursor busy;
                                 print::TextPages pages(d, p);
                                 print::printRois(pages, s, first, last);
                             });
        }
    }
    c_.display.resumeDisplay();
}

bool PrintCommands::jobRoiPrint(int roi) {
    if (roi >= mca::kRoiTableSize) {
        c_.prompt.beep();
        return false;
    }
    // A number below 1 other than -1 names no ROI: nothing to print.
    if (roi != -1 && roi < 1) return false;
    const int first = roi == -1 ? 1 : roi;
    const int last = roi == -1 ? mca::kRoiTableSize - 1 : roi;
    const print::SlotPrint s = currentSlot();
    BusyCursor busy;
    return c_.service.print(QStringLiteral("ROI print"), false,
                            [&](QPagedPaintDevice& d, QPainter& p) {
                                print::TextPages pages(d, p);
                                print::printRois(pages, s, first, last);
                            });
}

void PrintCommands::mcaStatus() {
    c_.display.pauseDisplay();
    const print::SlotPrint s = currentSlot();
    const QDateTime now = c_.display.now();
    c_.service.print(QStringLiteral("MCA status print"), true,
                     [&](QPagedPaintDevice& d, QPainter& p) {
                         BusyCursor busy;
                         print::TextPages pages(d, p);
                         print::printMcaStatus(pages, s, now);
                     });
    c_.display.resumeDisplay();
}

void PrintCommands::printerSetup() {
    c_.display.pauseDisplay();
    c_.service.printerSetup();
    c_.display.resumeDisplay();
}

void PrintCommands::bitmapCopy() {
    c_.display.pauseDisplay();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* held = clipboard->mimeData();
    if (held && !held->formats().isEmpty() &&
        c_.prompt.message(message(14), message(13), platform::MessageIcon::Question,
                          platform::MessageButtons::OkCancel) != platform::MessageResult::Ok) {
        c_.display.resumeDisplay();
        return;
    }
    clipboard->clear();
    const auto choice = c_.dialogs.clearRois(message(139), message(140), message(141));
    if (choice) copyRequest_ = *choice == files::RoiClearChoice::All ? 'F' : 'S';
    c_.display.resumeDisplay();
}

void PrintCommands::serveCopyRequest() {
    if (!copyRequest_) return;
    BusyCursor busy;
    QImage image;
    if (copyRequest_ == 'F') {
        image = c_.window.grab().toImage();
    } else {
        image = c_.display.plotImage();
    }
    copyRequest_ = 0;
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}

bool PrintCommands::beepOn() const {
    return c_.data.setup.beepOnRedraw == '1';
}

void PrintCommands::toggleBeep() {
    const char value = beepOn() ? '0' : '1';
    c_.data.setup.beepOnRedraw = value;
    c_.data.status[std::clamp<int>(c_.data.currentSlot, 0, kSlotCount - 1)].beepOnRedraw = value;
}

} // namespace spektola::ui
