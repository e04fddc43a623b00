// SPDX-License-Identifier: Apache-2.0
// The printed plot page of Plotwerk, drawn in printer pixels (about 600 dpi) on any painter.
#pragma once

#include "plot_args.h"

#include <QFont>

class QPainter;

namespace plotwerk {

// The page's text font: "ＭＳ 明朝" where installed, else an installed Mincho (IPA Mincho), else
// the default font; `pixelSize` in device pixels.
QFont minchoFont(int pixelSize);

// Row of the frame, ticks and plot for a page of `pageWidth` x `pageHeight` device pixels.
struct PageGeometry {
    int left = 0, top = 150, right = 0, bottom = 0;
};
PageGeometry pageGeometry(const PlotParams& p, int pageWidth, int pageHeight);

// Draws frame, grid, channel ticks, the spectrum and the texts. The painter's device is the page.
void drawPlotPage(QPainter& painter, int pageWidth, int pageHeight, const PlotParams& p,
                  const Spectrum& s);

} // namespace plotwerk
