// SPDX-License-Identifier: Apache-2.0
// The binary spectrum file commands: Read spectrum file into a slot, the Binary File Read and
// Write commands with the comment dialog and the image side file, Write spectrum file for the
// temporary files, and the image side-file switch.
#pragma once

#include "common/spectrum_file.h"
#include "files/files_context.h"
#include "render/image_side_file.h"

#include <QImage>
#include <QString>

namespace spektola::files {

class RoiCommands;

enum ReadSpectrumResult : int {
    kReadDone = 0,
    kReadCancelled = 1,
    kReadUnusableSize = -1,
    kReadOpenFailed = -2,
};

// The image side file, as the controller's monitor writes it too.
using render::imageSideFileName;
using render::writeImageSideFile;

class BinaryFileCommands {
public:
    BinaryFileCommands(FilesContext& ctx, RoiCommands& roi) : ctx_(ctx), roi_(roi) {}

    // Open dialog with `title`, then the file into `slot`. Slot 7 (overlap) takes only the file;
    // every other slot becomes the current slot with its display window reset.
    int readSpectrum(int slot, const QString& title);
    // "&Binary File Read...": readSpectrum into slot 0 and the window updates after it.
    int binaryFileRead();
    // "&Binary File Write...": comment dialog, save dialog, image side file, spectrum file.
    void binaryFileWrite();
    // Writes a slot ("name" gets ".dat" when its file name has no "."); reports nothing.
    mca::SpectrumWrite writeSpectrum(const QString& name, int slot);
    // "画像データの保存": toggles the image side-file setting.
    void toggleImageSideFile();
    bool imageSideFile() const { return ctx_.data.setup.imageSideFile == '1'; }

private:
    FilesContext& ctx_;
    RoiCommands& roi_;
};

QString binaryReadTitle();  // "Load NUBO format SPC data"
QString overlapReadTitle(); // "Load NUBO format SPC data.(Overlap)"
QString binaryWriteTitle(); // "Save NUBO format SPC data"
QString binaryReadFilter();
QString binaryWriteFilter();
QString olderHeaderText();  // "Wrong file type !\nchange normal header."
QString bitmapExistsText(); // "The same Bitmap file exists.Do you overwrite?"

} // namespace spektola::files
