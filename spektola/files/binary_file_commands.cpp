// SPDX-License-Identifier: Apache-2.0
#include "files/binary_file_commands.h"
#include "acquisition/message_ids.h"

#include "common/cp932.h"
#include "common/paths.h"
#include "files/roi_commands.h"
#include "platform/prompt.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace spektola::files {

int BinaryFileCommands::readSpectrum(int slot, const QString& title) {
    DisplayPause pause(ctx_);
    slot = FilesContext::slotIndex(slot);
    const auto name = ctx_.prompt.openFile(title, ctx_.paths.lastReadFolder, binaryReadFilter());
    if (!name) return kReadCancelled;
    ctx_.paths.lastRead = *name;
    ctx_.paths.lastReadFolder = QFileInfo(*name).absolutePath();

    const std::string path = localPath(*name);
    mca::SpectrumFileReader probe;
    if (!probe.open(path)) {
        ctx_.prompt.message(ctx_.message(msg::kFileOpenFailed), QStringLiteral("Open File"),
                            platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return kReadOpenFailed;
    }
    ctx_.window.setStatusText(QStringLiteral("Read:") + *name);
    ctx_.plot.markLayoutDirty();
    ctx_.plot.redraw();

    auto& record = ctx_.data.status[slot];
    const mca::SpectrumRead read = mca::readSpectrumFile(path, record, ctx_.data.spectra[slot]);
    if (read.olderLayout) {
        ctx_.prompt.message(olderHeaderText(), QStringLiteral("Open Type"),
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    }
    if (read.result == mca::kSpectrumOpenFailed) {
        ctx_.prompt.message(ctx_.message(msg::kFileOpenFailed), QStringLiteral("Open File"),
                            platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return kReadOpenFailed;
    }
    if (read.result != mca::kSpectrumRead) return kReadUnusableSize;

    ctx_.restoreColours(slot);
    ctx_.paths.slotFile[slot] = *name;
    if (slot != kOverlapSlot) {
        ctx_.data.slotNames[slot] = *name;
        record.selectedRoi = 1;
        ctx_.data.slotNames[kOverlapSlot] =
            QStringLiteral(" , ") + mca::fromCp932(mca::fieldText(record.comment));
        if (record.roiDisplay == 1) ctx_.window.setRoiDisplayChecked(true);
        ctx_.plot.resetView(slot, std::clamp<int>(record.phaMemorySize, 1, kChannels));
        ctx_.data.currentSlot = slot;
        ctx_.plot.markLayoutDirty();
        ctx_.plot.redraw();
        roi_.refreshRoiInformation();
    }
    return kReadDone;
}

int BinaryFileCommands::binaryFileRead() {
    DisplayPause pause(ctx_);
    const int result = readSpectrum(kWorkSlot, binaryReadTitle());
    if (result != kReadDone) return result;
    ctx_.window.setStatusText(QString());
    ctx_.window.setPlotHint(QStringLiteral("|") + ctx_.paths.slotFile[kWorkSlot] +
                            ctx_.data.slotNames[kOverlapSlot]);
    ctx_.window.selectSlotButton(kWorkSlot);
    ctx_.window.showComment(mca::fromCp932(mca::fieldText(ctx_.data.status[kWorkSlot].comment)));
    ctx_.data.module.resetDeadTime();
    ctx_.window.deadTimeChanged();
    return result;
}

void BinaryFileCommands::binaryFileWrite() {
    DisplayPause pause(ctx_);
    const int slot = ctx_.currentSlot();
    auto& record = ctx_.data.status[slot];
    const auto comment =
        ctx_.dialogs.editComment(ctx_.message(msg::kCommentTitle), ctx_.message(msg::kCommentLabel),
                                 mca::fromCp932(mca::fieldText(record.comment)));
    if (!comment) return;
    mca::setFieldText(record.comment, mca::toCp932(*comment, sizeof record.comment - 1));

    const auto name =
        ctx_.prompt.saveFile(binaryWriteTitle(), ctx_.paths.lastWriteFolder, binaryWriteFilter());
    if (!name) return;
    ctx_.paths.lastWritten = *name;
    ctx_.paths.lastWriteFolder = QFileInfo(*name).absolutePath();

    const bool withImage = imageSideFile();
    const QString imageName = imageSideFileName(*name);
    if (withImage && QFileInfo::exists(imageName) &&
        ctx_.prompt.message(bitmapExistsText(), QStringLiteral("Bitmap File Save"),
                            platform::MessageIcon::Warning,
                            platform::MessageButtons::OkCancel) != platform::MessageResult::Ok) {
        return;
    }
    const mca::SpectrumWrite written = writeSpectrum(*name, slot);
    if (written.result != mca::kSpectrumWritten) {
        ctx_.reportWriteFailure(fromLocalPath(written.path), written.error);
    }
    if (withImage && !writeImageSideFile(ctx_.plot.image(), imageName)) {
        ctx_.reportWriteFailure(imageName, 0);
    }
}

mca::SpectrumWrite BinaryFileCommands::writeSpectrum(const QString& name, int slot) {
    slot = FilesContext::slotIndex(slot);
    SlotCopy copy = ctx_.copySlot(slot);
    const mca::SpectrumWrite written = mca::writeSpectrumFile(
        localPath(name), copy.record, *copy.counts, ctx_.savedVerticalScale(slot));
    // The slot's record keeps the saved vertical scale the file got.
    ctx_.data.status[slot].savedVerticalScale = copy.record.savedVerticalScale;
    return written;
}

void BinaryFileCommands::toggleImageSideFile() {
    const char value = imageSideFile() ? '0' : '1';
    ctx_.data.setup.imageSideFile = value;
    ctx_.current().imageSideFile = value;
    ctx_.window.setImageSideFileChecked(value == '1');
}

QString binaryReadTitle() {
    return QStringLiteral("Load NUBO format SPC data");
}
QString overlapReadTitle() {
    return QStringLiteral("Load NUBO format SPC data.(Overlap)");
}
QString binaryWriteTitle() {
    return QStringLiteral("Save NUBO format SPC data");
}
QString binaryReadFilter() {
    return QStringLiteral("Nubo Form (*.DAT *.dat);;All (*)");
}
QString binaryWriteFilter() {
    return QStringLiteral("Nubo Form (*.dat);;All (*)");
}
QString olderHeaderText() {
    return QStringLiteral("Wrong file type !\nchange normal header.");
}
QString bitmapExistsText() {
    return QStringLiteral("The same Bitmap file exists.Do you overwrite?");
}

} // namespace spektola::files
