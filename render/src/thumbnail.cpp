// SPDX-License-Identifier: Apache-2.0
#include "render/thumbnail.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {
void setPixel(QImage& image, int x, int y, QRgb colour) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
}
void horizontal(QImage& image, int y, int x0, int x1, QRgb colour, bool dotted) {
    for (int x = x0; x < x1; ++x) {
        if (!dotted || x % 2 == 0) setPixel(image, x, y, colour);
    }
}
// Floats are clamped before they become rows, so no conversion overflows.
int toRow(double y) {
    return static_cast<int>(std::clamp(y, -1.0e6, 1.0e6));
}
} // namespace

int thumbnailRow(int32_t count, int h, const ThumbnailStyle& style) {
    const int bottom = h - 2;
    const double unit = style.verticalUnit > 0 ? style.verticalUnit : 1.0;
    const double scale = bottom / unit;
    int y;
    if (count <= 0) {
        y = bottom;
    } else if (style.linear) {
        y = toRow(std::trunc(bottom - count * scale + 2));
    } else if (count == 1) {
        y = bottom - 1;
    } else {
        y = toRow(std::trunc(bottom - std::log10(static_cast<double>(count)) * scale + 3));
    }
    return std::clamp(y, 1, std::max(1, bottom));
}

void drawThumbnail(QImage& image, std::span<const int32_t> counts, int start, int n,
                   const ThumbnailStyle& style) {
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    image.fill(style.background);
    const int w = image.width();
    const int h = image.height();
    if (w < 3 || h < 3) return;
    const int plotW = w - 1;
    const int plotH = h - 2;
    if (style.frame) {
        constexpr int kMark = 8;
        if (style.linear) {
            const double div = plotH / 5.0;
            for (int d = 0; d < 5; ++d) {
                const double top = d * div;
                if (d > 0) horizontal(image, toRow(top), 0, plotW, style.grid, false);
                for (int k = 1; k <= 9; ++k) {
                    horizontal(image, toRow(top + div * k / 10.0), 0, kMark, style.grid, false);
                }
            }
        } else {
            static constexpr double kFractions[] = {0.3,   0.477, 0.6,   0.69,
                                                    0.778, 0.845, 0.903, 0.954};
            const int decades = std::max(1, style.decades);
            const double per = static_cast<double>(plotH) / decades;
            for (int d = 0; d < decades; ++d) {
                const double base = plotH - d * per; // bottom of the decade
                if (d > 0) horizontal(image, toRow(base), 0, plotW, style.grid, true);
                for (double f : kFractions) {
                    horizontal(image, toRow(base - f * per), 0, kMark, style.grid, false);
                }
            }
        }
    }
    if (n <= 0) return;
    double step = static_cast<double>(w - 2) / n;
    if (step == 0) step = 1;
    for (int i = 0; i < n; ++i) {
        const long long ch = static_cast<long long>(start) + i;
        if (ch < 0 || ch >= static_cast<long long>(counts.size())) continue;
        const int x = static_cast<int>(std::lround(i * step + 1));
        setPixel(image, x, thumbnailRow(counts[static_cast<std::size_t>(ch)], h, style),
                 style.points);
    }
}

} // namespace render
