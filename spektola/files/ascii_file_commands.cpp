// SPDX-License-Identifier: Apache-2.0
#include "files/ascii_file_commands.h"
#include "acquisition/message_ids.h"

#include "common/ascii_spectrum.h"
#include "common/cp932.h"
#include "common/paths.h"
#include "files/roi_commands.h"
#include "platform/prompt.h"

#include <QFileInfo>

#include <algorithm>

namespace spektola::files {

QString asciiFileName(const QString& chosen) {
    const std::string path = localPath(chosen);
    const std::string_view name = mca::fileNamePart(path);
    const std::size_t dot = name.rfind('.');
    std::string out = path;
    if (dot != std::string_view::npos) out.resize(path.size() - name.size() + dot);
    return fromLocalPath(out + ".asc");
}

void AsciiFileCommands::asciiFileWrite() {
    DisplayPause pause(ctx_);
    const auto chosen =
        ctx_.prompt.saveFile(asciiWriteTitle(), ctx_.paths.lastWriteFolder, asciiFilter());
    if (!chosen) return;
    const QString name = asciiFileName(*chosen);
    const auto options = ctx_.dialogs.outputParameters();
    if (!options) return;
    ctx_.paths.lastWritten = name;
    ctx_.paths.lastWriteFolder = QFileInfo(name).absolutePath();

    const std::string path = localPath(name);
    const SlotCopy copy = ctx_.copySlot(ctx_.currentSlot());
    mca::AsciiWriteInput in{copy.record, *copy.counts, mca::toCp932(QFileInfo(name).fileName()),
                            mca::currentDateTime(),
                            std::clamp<int>(ctx_.data.module.deadPercent(), 0, 100)};
    int error = 0;
    if (!mca::writeAsciiSpectrumFile(path, in, *options, &error)) {
        ctx_.reportWriteFailure(name, error);
    }
}

void AsciiFileCommands::asciiFileRead() {
    DisplayPause pause(ctx_);
    const auto name =
        ctx_.prompt.openFile(asciiReadTitle(), ctx_.paths.lastReadFolder, asciiFilter());
    if (!name) return;
    ctx_.paths.lastReadFolder = QFileInfo(*name).absolutePath();

    mca::McaStatus record = ctx_.data.setup;
    auto& counts = ctx_.data.spectra[kWorkSlot];
    const auto result = mca::readAsciiSpectrumFile(localPath(*name), record, counts);
    if (result == mca::AsciiReadResult::OpenFailed) return;
    if (result == mca::AsciiReadResult::WrongFormat) {
        ctx_.prompt.message(asciiFormatText(), QStringLiteral("Spektola"),
                            platform::MessageIcon::None, platform::MessageButtons::Ok);
        return;
    }
    auto& slot = ctx_.data.status[kWorkSlot];
    slot = record;
    ctx_.restoreColours(kWorkSlot);
    for (int n = 0; n < mca::kRoiTableSize; ++n) slot.roiLower[n] = slot.roiUpper[n] = 0;
    ctx_.paths.slotFile[kWorkSlot] = *name;
    ctx_.data.slotNames[kWorkSlot] = *name;
    const QString comment = mca::fromCp932(mca::fieldText(slot.comment));
    ctx_.data.slotNames[kOverlapSlot] = QStringLiteral(" , ") + comment;
    ctx_.window.showComment(comment);
    ctx_.plot.resetView(kWorkSlot, ctx_.data.channelCount(kWorkSlot));
    slot.roiDisplay = 0;
    ctx_.window.setRoiDisplayChecked(false);
    ctx_.data.currentSlot = kWorkSlot;
    ctx_.plot.markLayoutDirty();
    ctx_.plot.redraw();
    ctx_.window.selectSlotButton(kWorkSlot);
    roi_.refreshRoiInformation();
}

void AsciiFileCommands::copyTextData() {
    DisplayPause pause(ctx_);
    const auto range =
        ctx_.dialogs.channelRange(ctx_.message(msg::kRangeTitle), ctx_.message(msg::kRangeStart),
                                  ctx_.message(msg::kRangeEnd));
    if (!range) return;
    if (ctx_.clipboard.hasContent() &&
        ctx_.prompt.message(ctx_.message(msg::kClipboardQuestion),
                            ctx_.message(msg::kClipboardCaption), platform::MessageIcon::Question,
                            platform::MessageButtons::OkCancel) != platform::MessageResult::Ok) {
        return;
    }
    const int slot = ctx_.currentSlot();
    const auto limited =
        mca::clampTextRange(range->first, range->second, ctx_.data.channelCount(slot));
    if (!limited) {
        ctx_.prompt.message(ctx_.message(msg::kInputError), QStringLiteral("Input error"),
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        return;
    }
    ctx_.window.setBusyCursor(true);
    const SlotCopy copy = ctx_.copySlot(slot);
    const mca::TextCopyInput in{copy.record,
                                *copy.counts,
                                slot,
                                mca::toCp932(ctx_.paths.lastRead),
                                mca::currentDateTime(),
                                limited->first,
                                limited->second};
    ctx_.clipboard.setText(mca::fromCp932(mca::formatTextCopy(in)));
    ctx_.window.setBusyCursor(false);
}

QString asciiWriteTitle() {
    return QStringLiteral("PHA data ASCII file save");
}
QString asciiReadTitle() {
    return QStringLiteral("PHA data ASCII file Load");
}
QString asciiFilter() {
    return QStringLiteral("ASCII dat (*.asc)");
}
QString asciiFormatText() {
    return QStringLiteral("The format of data is different !");
}

} // namespace spektola::files
