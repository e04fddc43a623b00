// SPDX-License-Identifier: Apache-2.0
#include "render/image_side_file.h"

#include "common/paths.h"

#include <QFile>
#include <QImageWriter>

namespace render {

bool writeImageSideFile(const QImage& plot, const QString& path) {
    if (plot.isNull()) return false;
    QImage image = plot.convertToFormat(QImage::Format_RGB32);
    const QRgb black = qRgb(0, 0, 0);
    const int w = image.width();
    const int h = image.height();
    for (int x = 0; x < w; ++x) {
        image.setPixel(x, 0, black);
        image.setPixel(x, h - 1, black);
    }
    for (int y = 0; y < h; ++y) {
        image.setPixel(0, y, black);
        image.setPixel(w - 1, y, black);
    }
    QImageWriter writer(path, "BMP");
    return writer.write(image);
}

QString imageSideFileName(const QString& spectrumFile) {
    const std::string local = QFile::encodeName(spectrumFile).toStdString();
    return QFile::decodeName(QByteArray::fromStdString(mca::cutAtFirstDot(local) + ".bmp"));
}

} // namespace render
