// SPDX-License-Identifier: Apache-2.0
#include "files/roi_commands.h"
#include "acquisition/message_ids.h"

#include "common/paths.h"
#include "common/roi_file.h"
#include "numbra/numbra.h"
#include "platform/prompt.h"

#include <QFileInfo>
#include <memory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace spektola::files {

namespace {

int clampRoi(int n) {
    return std::clamp(n, kFirstRoi, kLastRoi);
}

// Truncation of a float to the 32-bit range ("%ld" of the labels).
long long truncated(float v) {
    if (!std::isfinite(v)) return 0;
    const double d = std::trunc(static_cast<double>(v));
    return static_cast<long long>(
        std::clamp(d, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

} // namespace

RoiArea roiArea(std::span<const int32_t> counts, int lower, int upper) {
    RoiArea area;
    if (lower < 0 || upper < lower || upper >= kChannels ||
        counts.size() < static_cast<std::size_t>(kChannels)) {
        return area;
    }
    float background = 0.0f;
    CalcAreaNet(counts.data(), lower, upper, &area.gross, &area.net, &background);
    return area;
}

QRgb paletteRgb(uint32_t entry) {
    return qRgb(static_cast<int>(entry & 0xFF), static_cast<int>((entry >> 8) & 0xFF),
                static_cast<int>((entry >> 16) & 0xFF));
}

FilesWindow::RoiEdits roiEditColours(int colourIndex,
                                     const std::array<uint32_t, kPaletteSize>& palette) {
    FilesWindow::RoiEdits edits;
    // Palette order: blue, red, fuchsia, lime, aqua, yellow, white, black, navy, maroon, purple,
    // green, teal, olive, gray, silver, gray. 1 = white text, 0 = black text, -1 = kept.
    static constexpr std::array<int, kPaletteSize> kText = {1, 1, 1, 0, 0, 0, 0, -1, 1,
                                                            1, 1, 1, 1, 1, 0, 0, 0};
    if (colourIndex < 0 || colourIndex >= kPaletteSize) colourIndex = 0;
    edits.background = paletteRgb(palette[static_cast<std::size_t>(colourIndex)]);
    const int text = kText[static_cast<std::size_t>(colourIndex)];
    if (text >= 0) edits.text = text ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    return edits;
}

int RoiCommands::selectedRoi() const {
    return clampRoi(record().selectedRoi);
}

void RoiCommands::setSelected(int n) {
    record().selectedRoi = static_cast<int16_t>(n);
    ctx_.data.setup.selectedRoi = static_cast<int16_t>(n);
}

void RoiCommands::setRoiDisplay(int16_t value) {
    record().roiDisplay = value;
    ctx_.data.setup.roiDisplay = value;
    ctx_.window.setRoiDisplayChecked(value == 1);
}

void RoiCommands::setRoiEnd(int channel) {
    const int n = clampRoi(roiToSet_);
    auto& rec = record();
    auto& setup = ctx_.data.setup;
    const auto c = static_cast<int16_t>(std::clamp(channel, 0, kChannels - 1));
    if (rec.roiLower[n] > 0) {
        if (c < rec.roiLower[n]) {
            rec.roiUpper[n] = rec.roiLower[n];
            rec.roiLower[n] = c;
        } else {
            rec.roiUpper[n] = c;
        }
        setup.roiLower[n] = rec.roiLower[n];
        setup.roiUpper[n] = rec.roiUpper[n];
        startPending_ = false;
        ctx_.plot.setRoiStartPending(false);
        if (autoNumbering_) {
            ctx_.window.showRoiNumber(n);
            roiToSet_ = std::min(n + 1, kLastRoi);
        }
        setRoiDisplay(1);
        ctx_.plot.redraw();
    } else {
        setSelected(n);
        rec.roiLower[n] = c;
        setup.roiLower[n] = c;
        startPending_ = true;
        ctx_.plot.setRoiStartPending(true);
        ctx_.plot.redraw();
    }
    refreshEditBoxes();
    updateNetGross();
}

void RoiCommands::selectRoi(int index) {
    const int n = clampRoi(index + 1);
    setSelected(n);
    roiToSet_ = n;
    const auto& rec = record();
    if (rec.roiUpper[n] < 0) return;
    if (rec.roiLower[n] > 0 || rec.roiUpper[n] > 0) {
        const int last = ctx_.data.channelCount(ctx_.currentSlot()) - 1;
        ctx_.plot.moveCursor(std::clamp<int>(rec.roiLower[n], 0, std::max(last, 0)));
    }
    ctx_.plot.markLayoutDirty();
    refreshEditBoxes();
    updateNetGross();
}

void RoiCommands::selectRoiAtCursor() {
    const auto& rec = record();
    if (rec.roiDisplay != 1) return;
    const int cursor = ctx_.plot.cursorChannel();
    int found = 0;
    for (int n = kFirstRoi; n <= kLastRoi; ++n) {
        if (rec.roiUpper[n] > 0 && rec.roiLower[n] <= cursor && cursor <= rec.roiUpper[n]) {
            found = n;
        }
    }
    if (found == 0) return;
    setSelected(found);
    ctx_.window.showRoiNumber(found);
    refreshEditBoxes();
    updateNetGross();
}

void RoiCommands::setAutoNumbering(bool on) {
    if (on == autoNumbering_) return;
    autoNumbering_ = on;
    roiToSet_ = on ? std::min(roiToSet_ + 1, kLastRoi) : std::max(roiToSet_ - 1, 0);
}

void RoiCommands::setEditMode(bool on) {
    editMode_ = on;
    if (!on) refreshEditBoxes();
}

FilesWindow::RoiEdits RoiCommands::editBoxes() const {
    const auto& rec = record();
    const int n = selectedRoi();
    FilesWindow::RoiEdits edits = roiEditColours(rec.roiColour[n], ctx_.data.palette);
    edits.lower = QString::number(rec.roiLower[n]);
    edits.upper = QString::number(rec.roiUpper[n]);
    return edits;
}

void RoiCommands::refreshEditBoxes() {
    if (!editMode_) ctx_.window.showRoiEdits(editBoxes());
}

void RoiCommands::editEntered(const QString& text) {
    if (text.isEmpty()) return;
    bool ok = false;
    const int value = text.toInt(&ok);
    const int size = std::min<int>(record().phaMemorySize, kChannels);
    if (!ok || value < 0 || value >= size) {
        ctx_.prompt.message(ctx_.message(msg::kInputError), QStringLiteral("Input error"),
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        ctx_.window.showRoiEdits(editBoxes());
        return;
    }
    ctx_.plot.moveCursor(value);
    setRoiEnd(value);
}

void RoiCommands::toggleRoiDisplay() {
    setRoiDisplay(record().roiDisplay != 1 ? 1 : 0);
    ctx_.plot.redraw();
}

void RoiCommands::clearRois() {
    DisplayPause pause(ctx_);
    const auto choice =
        ctx_.dialogs.clearRois(ctx_.message(msg::kRoiClearTitle), ctx_.message(msg::kRoiClearAll),
                               ctx_.message(msg::kRoiClearOne));
    if (!choice) return;
    auto& rec = record();
    auto& setup = ctx_.data.setup;
    if (*choice == RoiClearChoice::All) {
        for (int i = 0; i < mca::kRoiTableSize; ++i) {
            rec.roiLower[i] = rec.roiUpper[i] = 0;
            setup.roiLower[i] = setup.roiUpper[i] = 0;
        }
        ctx_.window.showRoiNumber(1);
        roiToSet_ = 1;
        setSelected(1);
    } else {
        const int n = selectedRoi();
        if (rec.roiUpper[n] > 0 || rec.roiLower[n] >= 1) {
            rec.roiLower[n] = rec.roiUpper[n] = 0;
            setup.roiLower[n] = setup.roiUpper[n] = 0;
        }
    }
    ctx_.plot.markLayoutDirty();
    ctx_.plot.redraw();
    refreshEditBoxes();
    updateNetGross();
}

void RoiCommands::changeRoiColour() {
    DisplayPause pause(ctx_);
    const int n = selectedRoi();
    auto& rec = record();
    const int index = std::clamp<int>(rec.roiColour[n], 0, kPaletteSize - 1);
    const auto chosen = ctx_.dialogs.roiColour(ctx_.message(msg::kRoiColourTitle),
                                               ctx_.message(msg::kRoiColourLabel), n,
                                               paletteRgb(ctx_.data.palette[index]));
    if (!chosen) return;
    for (int i = 0; i < kPaletteSize; ++i) {
        if (paletteRgb(ctx_.data.palette[i]) == (*chosen | 0xFF000000u)) {
            rec.roiColour[n] = static_cast<int16_t>(i);
            ctx_.data.setup.roiColour[n] = static_cast<int16_t>(i);
            break;
        }
    }
    refreshEditBoxes();
    ctx_.plot.redraw();
}

void RoiCommands::readRoiFile() {
    DisplayPause pause(ctx_);
    const auto name =
        ctx_.prompt.openFile(roiLoadTitle(), ctx_.paths.lastReadFolder, roiFileFilter());
    if (!name) return;
    ctx_.paths.lastRead = *name;
    auto& rec = record();
    if (mca::readRoiFile(localPath(*name), rec) != mca::RoiFileResult::Ok) {
        ctx_.prompt.message(ctx_.message(msg::kCannotRead), roiOpenErrorCaption(),
                            platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return;
    }
    auto& setup = ctx_.data.setup;
    for (int n = kFirstRoi; n <= kLastRoi; ++n) {
        setup.roiLower[n] = rec.roiLower[n];
        setup.roiUpper[n] = rec.roiUpper[n];
        setup.roiColour[n] = rec.roiColour[n];
    }
    setRoiDisplay(1);
    ctx_.plot.markLayoutDirty();
    refreshEditBoxes();
    updateNetGross();
}

void RoiCommands::writeRoiFile() {
    DisplayPause pause(ctx_);
    const auto chosen =
        ctx_.prompt.saveFile(roiSaveTitle(), ctx_.paths.lastWriteFolder, roiFileFilter());
    if (!chosen) return;
    ctx_.paths.lastWritten = *chosen;
    const QString name = fromLocalPath(mca::withDefaultExtension(localPath(*chosen), ".roi"));
    if (QFileInfo::exists(name) &&
        ctx_.prompt.message(ctx_.message(msg::kOverwriteQuestion),
                            ctx_.message(msg::kOverwriteCaption), platform::MessageIcon::Question,
                            platform::MessageButtons::OkCancel) != platform::MessageResult::Ok) {
        return;
    }
    if (mca::writeRoiFile(localPath(name), record()) != mca::RoiFileResult::Ok) {
        ctx_.prompt.message(ctx_.message(msg::kCannotWrite), roiOpenErrorCaption(),
                            platform::MessageIcon::Error, platform::MessageButtons::Ok);
    }
}

std::pair<QString, QString> RoiCommands::netGrossTexts() const {
    const auto& rec = record();
    const int n = selectedRoi();
    if (rec.roiLower[n] <= 0) return {QStringLiteral("0"), QStringLiteral("0")};
    const int slot = ctx_.currentSlot();
    if (slot == kModuleSlot) ctx_.data.syncModuleSlot(); // the module's counts as they are now
    const RoiArea area = roiArea(ctx_.data.spectra[slot], rec.roiLower[n], rec.roiUpper[n]);
    return {QString::number(truncated(area.net)), QString::number(truncated(area.gross))};
}

void RoiCommands::updateNetGross() {
    const auto [net, gross] = netGrossTexts();
    ctx_.window.showNetGross(net, gross);
}

void RoiCommands::refreshRoiInformation() {
    refreshEditBoxes();
    updateNetGross();
}

QString roiLoadTitle() {
    return QStringLiteral("Load NUBO format SPC ROI data");
}
QString roiSaveTitle() {
    return QStringLiteral("Save NUBO format SPC Roi data");
}
QString roiFileFilter() {
    return QStringLiteral("Roi File (*.roi);;All (*)");
}
QString roiOpenErrorCaption() {
    return QStringLiteral("Open File error");
}

} // namespace spektola::files
