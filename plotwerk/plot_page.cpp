// SPDX-License-Identifier: Apache-2.0
#include "plot_page.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plotwerk {

namespace {

// Doubles are clamped before they become pixel positions, so no conversion is undefined.
int clampTrunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -1.0e9, 1.0e9)));
}

constexpr double kLinearTicks[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
constexpr double kLogTicks[] = {0.3, 0.477, 0.6, 0.69, 0.778, 0.845, 0.903, 0.954};

} // namespace

QFont minchoFont(int pixelSize) {
    for (const QString& family : {QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"),
                                  QStringLiteral("IPA明朝"), QStringLiteral("IPAPMincho")}) {
        QFont font(family);
        font.setPixelSize(pixelSize);
        if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0 ||
            QFontDatabase::hasFamily(family))
            return font;
    }
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

PageGeometry pageGeometry(const PlotParams& p, int W, int H) {
    PageGeometry g;
    g.left = clampTrunc(0.05 * W);
    g.top = 150;
    g.right = clampTrunc(p.frameX * 0.01 * W);
    g.bottom = clampTrunc(p.frameY * 0.01 * (H - clampTrunc(0.05 * H)));
    return g;
}

void drawPlotPage(QPainter& painter, int W, int H, const PlotParams& p, const Spectrum& s) {
    const PageGeometry g = pageGeometry(p, W, H);
    const int left = g.left, top = g.top, right = g.right, bottom = g.bottom;
    const bool linear = p.linear == 1;
    const int dot = p.dotSize;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));

    // Grid: divisions from the bottom up; s is negative (rows grow downwards).
    const int divisions = linear ? 5 : std::max(1, clampTrunc(p.high));
    const double step = linear ? static_cast<double>((top - bottom) / 5)
                               : static_cast<double>(top - bottom) / divisions;
    const QPen dashed(Qt::black, 1, Qt::DashLine);
    for (int i = 0; i < divisions; ++i) {
        const int d = bottom + clampTrunc(i * step);
        if (i > 0) {
            painter.setPen(QPen(Qt::black, 1));
            for (int x = left; x <= right; x += 8) painter.drawPoint(x, d);
        }
        painter.setPen(dashed);
        const auto drawTicks = [&](const auto& fractions) {
            for (double f : fractions) {
                const int row = d + clampTrunc(step * f);
                painter.drawLine(left, row, left + 8, row);
            }
        };
        if (linear)
            drawTicks(kLinearTicks);
        else
            drawTicks(kLogTicks);
    }
    const int countOneRow = (bottom + bottom + clampTrunc(step * 0.3)) / 2;

    const int innerWidth = right - left - 2;
    const int innerHeight = bottom - top - 2;
    const double e = innerHeight / p.high;
    const auto xOf = [&](int k) {
        return clampTrunc(static_cast<double>(k) * innerWidth / p.width + left);
    };
    const auto rowOf = [&](int32_t c) {
        if (linear) return clampTrunc(bottom - (c - p.low) * e);
        if (c <= 0) return bottom;
        if (c == 1) return countOneRow;
        return bottom - clampTrunc((std::log10(static_cast<double>(c)) - p.low) * e);
    };

    // Channel ticks along the bottom.
    painter.setPen(QPen(Qt::black, 3));
    for (int k = 0; k < p.width; ++k) {
        const int ch = p.start + k;
        if (ch % 100 != 0) continue;
        const int x = xOf(k);
        painter.drawLine(x, bottom, x, bottom - (ch % 500 == 0 ? 16 : 8));
    }

    std::vector<bool> marked(mca::kMaxChannels, false);
    if (p.roi == 1) {
        for (int n = 1; n <= kMarkedRois; ++n) {
            const int lower = s.roiLower[n];
            if (lower <= 0) continue;
            const int upper = std::min<int>(s.roiUpper[n], mca::kMaxChannels);
            for (int ch = lower; ch < upper; ++ch) marked[ch] = true;
        }
    }

    // The spectrum, in black with the dot size as pen width.
    painter.setPen(QPen(Qt::black, dot, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::black);
    int prevX = xOf(0);
    int prevRow = std::clamp(rowOf(s.counts[p.start]), top, bottom - 1);
    if (marked[p.start])
        painter.drawLine(prevX, bottom, prevX, prevRow);
    else if (p.lineMode == 1)
        painter.drawPoint(prevX, prevRow);
    else
        painter.drawEllipse(QRect(prevX, prevRow, dot, dot));
    for (int k = 1; k < p.width; ++k) {
        const int ch = p.start + k;
        const int x = xOf(k);
        int row = rowOf(s.counts[ch]);
        if (row <= top)
            row = top + dot;
        else if (row >= bottom - 1)
            row = bottom - 1 - dot;
        if (marked[ch]) {
            painter.fillRect(QRect(QPoint(prevX, prevRow), QPoint(x, bottom)).normalized(),
                             Qt::black);
        } else if (p.lineMode == 1) {
            painter.drawLine(prevX, prevRow, x, prevRow);
            painter.drawLine(x, prevRow, x, row);
        } else {
            painter.drawEllipse(QRect(x, row, dot, dot));
        }
        prevX = x;
        prevRow = row;
    }

    // Texts: 35 point at the screen's 96 dpi, the size the texts have on a screen bitmap.
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    const QFont font = minchoFont(47);
    painter.setFont(font);
    const int ascent = QFontMetrics(font, painter.device()).ascent();
    const auto textAt = [&](int x, int y, const QString& text) {
        painter.drawText(x, y + ascent, text);
    };
    textAt(left + 10, top - 50, QStringLiteral("VFS:") + verticalRangeText(p));
    textAt(left, bottom + 10, QString::asprintf("%d", p.start));
    textAt(right - 100, bottom + 10, QString::asprintf("%4d", p.start + p.width - 1));
    painter.restore();
}

} // namespace plotwerk
