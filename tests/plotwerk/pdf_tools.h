// SPDX-License-Identifier: Apache-2.0
// Reading printed PDF files back: the text through pdftotext -layout, a page as a grey image
// through pdftoppm.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace testutil {

// With `fixedPitch` (points per character of a monospace text) the columns come out exact.
inline QString pdfText(const QString& pdf, double fixedPitch = 0.0) {
    QProcess p;
    const QStringList mode =
        fixedPitch > 0 ? QStringList{QStringLiteral("-fixed"), QString::number(fixedPitch)}
                       : QStringList{QStringLiteral("-layout")};
    p.start(QStringLiteral("pdftotext"), mode + QStringList{pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page `page` (from 1) at `dpi` as an 8-bit grey image; null when pdftoppm failed.
inline QImage pdfPage(const QString& pdf, int page = 1, int dpi = 600) {
    QTemporaryDir dir;
    QProcess p;
    const QString base = dir.filePath(QStringLiteral("page"));
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), QStringLiteral("-singlefile"), pdf, base});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
    // A page at 600 dpi is larger than the image reader's default allocation limit.
    QImageReader::setAllocationLimit(0);
    QImageReader reader(base + QStringLiteral(".pgm"));
    return reader.read().convertToFormat(QImage::Format_Grayscale8);
}

inline bool isBlack(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    return qGray(image.pixel(x, y)) < 128;
}

// Widths in pixels of the images on the PDF's pages.
inline std::vector<int> pdfImageWidths(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    std::vector<int> out;
    if (!p.waitForFinished(60000)) return out;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() > 3 && f[2] == QStringLiteral("image")) out.push_back(f[3].toInt());
    }
    return out;
}

inline int pdfPageCount(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    if (!p.waitForFinished(60000)) return -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace testutil
