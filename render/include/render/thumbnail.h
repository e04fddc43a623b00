// SPDX-License-Identifier: Apache-2.0
// Thumbnails of the multi-module display: a small dot plot of one module's counts with its own
// row formula (not the main plot's), drawn into an off-screen QImage of the paint box's size.
#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <span>

namespace render {

struct ThumbnailStyle {
    QRgb points = 0;
    QRgb background = 0;
    QRgb grid = 0;
    bool frame = true;       // grid drawn
    bool linear = true;      // false: logarithmic
    float verticalUnit = 50; // F: counts at the top (linear) or decades (logarithmic)
    int decades = 6;         // grid decades in logarithmic scale
};

// Draws counts[start .. start + n - 1] into `image` (w x h): channel i (0-based in the window) at
// x = round(i (w - 2) / n + 1) (a step of 0 taken as 1) and, with scale = (h - 2) / F,
//   linear:      y = (h - 2) - c scale + 2
//   logarithmic: y = (h - 2) - 1 for c = 1, (h - 2) - log10(c) scale + 3 for c > 1,
// limited to 1 .. h - 2; a count of 0 or less lies on the bottom row h - 2. Channels outside
// `counts` are not drawn.
void drawThumbnail(QImage& image, std::span<const int32_t> counts, int start, int n,
                   const ThumbnailStyle& style);

// The row of a count as drawThumbnail places it, for a plot of height h.
int thumbnailRow(int32_t count, int h, const ThumbnailStyle& style);

} // namespace render
