// SPDX-License-Identifier: Apache-2.0
// The image side file of a spectrum file: the plot as the window shows it, written beside the
// spectrum file as a Windows bitmap.
#pragma once

#include <QImage>
#include <QString>

namespace render {

// The plot image with a black border along its outermost pixels, as a Windows bitmap. False when
// it could not be written (or the image is empty).
bool writeImageSideFile(const QImage& plot, const QString& path);
// The side file of a spectrum file name: cut at the first "." of the file-name part, ".bmp"
// added.
QString imageSideFileName(const QString& spectrumFile);

} // namespace render
