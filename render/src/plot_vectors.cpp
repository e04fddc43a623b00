// SPDX-License-Identifier: Apache-2.0
// The plot as vectors: what PlotRenderer draws into its image, painted with lines, rectangles and
// text for a page at the page's resolution (a hard copy). The geometry is the image's: a pixel
// (x, y) is the unit square at (x, y); channels lie at their fractional x, so lines stay smooth
// when the page enlarges the plot.
#include "render/plot_renderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace render {

namespace {

constexpr double kLine = 0.6; // pen width in image pixels

QPen pen(QRgb colour, double width = kLine, Qt::PenStyle style = Qt::SolidLine) {
    QPen p{QColor::fromRgb(colour), width, style, Qt::FlatCap, Qt::MiterJoin};
    return p;
}

// A dotted line as the image draws it: single pixels every second pixel.
QPen dotted(QRgb colour) {
    QPen p = pen(colour, kLine, Qt::CustomDashLine);
    p.setDashPattern({1.0 / kLine, 1.0 / kLine});
    return p;
}

} // namespace

void PlotRenderer::paintVectors(QPainter& painter) const {
    const int w = width(), h = height();
    const QRgb bg = colour(ColourRole::Background);
    painter.save();
    painter.setClipRect(QRectF(0, 0, w, h));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, w, h), QColor::fromRgb(bg));
    if (!src_.record || !src_.view) {
        painter.restore();
        return;
    }
    const mca::McaStatus& rec = *src_.record;
    const SlotView& v = *src_.view;
    const QRgb frame = colour(ColourRole::Frame);

    // Grid: the bottom line, and with the frame on the dotted division lines and their ticks.
    painter.setPen(pen(frame));
    painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    if (rec.frameDisplay == 1) {
        painter.setPen(dotted(frame));
        if (v.linear) {
            const int n = std::max<int>(kLinearDivisions, 1);
            const int b = h / n;
            for (int i = 0; i < n; ++i) {
                const int d = h - b * i;
                if (i > 0) painter.drawLine(QPointF(0, d + 0.5), QPointF(w, d + 0.5));
                for (int k = 1; k <= 9; ++k) {
                    const double y = d - b * k / 10 + 0.5;
                    painter.drawLine(QPointF(0, y), QPointF(8, y));
                }
            }
        } else {
            static constexpr int kTicks[] = {300, 477, 600, 690,
                                             778, 845, 903, 954}; // as the image
            const int n = std::clamp(decades(), kMinDecades, kMaxDecades);
            const int g = h / n;
            for (int i = 0; i < n; ++i) {
                const int m = h - g * i;
                if (i > 0) painter.drawLine(QPointF(0, m + 0.5), QPointF(w, m + 0.5));
                for (int f : kTicks) {
                    const double y = (m * 1000 - g * f) / 1000 + 0.5;
                    painter.drawLine(QPointF(0, y), QPointF(8, y));
                }
            }
        }
    }

    const double xs = xScale_;
    const auto channelX = [&](double channel) { return (channel - v.start) * xs + 1.0 + 2.0; };

    // ROIs: each channel filled from its count down to the floor in the ROI's colour.
    if (rec.roiDisplay == 1) {
        const int last = channels() - 1;
        painter.setPen(Qt::NoPen);
        for (int n = 1; n < mca::kRoiTableSize; ++n) {
            if (rec.roiUpper[n] <= 0) continue;
            const int lo = std::max<int>(std::max<int>(rec.roiLower[n], 0), v.start);
            const int hi = std::min<int>(std::min<int>(rec.roiUpper[n], last), v.start + v.width);
            if (lo > hi) continue;
            const QRgb fallback = standardPalette()[(n - 1) % 7];
            painter.setBrush(QColor::fromRgb(paletteColour(palette(), rec.roiColour[n], fallback)));
            QPainterPath area;
            area.moveTo(channelX(lo), h - 2);
            for (int j = lo; j <= hi; ++j) {
                const double y = markRow(countAt(src_.counts, j)) + 2;
                area.lineTo(channelX(j), y);
                area.lineTo(channelX(j) + std::max(xs, 1.0), y);
            }
            area.lineTo(channelX(hi) + std::max(xs, 1.0), h - 2);
            area.closeSubpath();
            painter.drawPath(area);
        }
        painter.setBrush(Qt::NoBrush);
    }

    // The spectrum and the overlap: steps in line mode, dots otherwise.
    const auto spectrum = [&](std::span<const int32_t> counts, QRgb c) {
        const bool steps = lineMode();
        const double dot = v.width < 512 ? 2.0 : 1.0;
        const int top = topLimit(), bottom = bottomLimit();
        QPainterPath path;
        for (int32_t i = 0; i < v.width; ++i) {
            const int64_t y = std::clamp<int64_t>(
                row(countAt(counts, static_cast<int64_t>(v.start) + i), true), top, bottom);
            const double x = i * xs + 1.0 + 2.0;
            if (steps) {
                const QPointF at(x, double(y) + 1.5);
                if (i == 0)
                    path.moveTo(at);
                else
                    path.lineTo(QPointF(x, path.currentPosition().y())), path.lineTo(at);
            } else {
                path.addRect(QRectF(x, double(y) + 1.0, dot, dot));
            }
        }
        if (steps) {
            painter.setPen(pen(c));
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgb(c));
        }
        painter.drawPath(path);
        painter.setBrush(Qt::NoBrush);
    };
    spectrum(src_.counts, colour(ColourRole::Spectrum));
    if (!src_.overlap.empty()) spectrum(src_.overlap, colour(ColourRole::Overlap));

    // Ticks 15 or 16 pixels high above the count: cursor, markers, pending ROI start.
    const auto tick = [&](int32_t channel, QRgb c) {
        const double x = channelX(channel) - 0.5;
        const int y = markRow(countAt(src_.counts, channel));
        const bool above = y - 16 >= topLimit();
        painter.setPen(pen(c, 1.0));
        painter.drawLine(QPointF(x, above ? y - 15 : 1), QPointF(x, above ? y : 17));
    };
    if (src_.roiStartPending) {
        const int sel = rec.selectedRoi;
        if (sel >= 1 && sel < mca::kRoiTableSize) {
            const int ch = rec.roiLower[sel];
            if (ch > 0 && ch < channels()) {
                painter.setPen(pen(bg == 0xff000000u ? 0xffC0C0C0u : 0xff808080u));
                const double x = channelX(ch);
                painter.drawLine(QPointF(x, markRow(countAt(src_.counts, ch))), QPointF(x, h - 3));
            }
        }
    }
    if (src_.markers)
        for (const Marker& m : *src_.markers)
            if (m.on) tick(m.channel, colour(ColourRole::Overlap));
    tick(v.cursor, colour(ColourRole::Cursor));

    // The scale text and the measuring times, at the image's places, as text.
    painter.setFont(font_);
    const QFontMetrics fm(font_);
    const auto text = [&](int x, int y, const QString& t, QRgb c) {
        if (t.isEmpty()) return;
        painter.setPen(QColor::fromRgb(c));
        painter.drawText(QPointF(x, y + fm.ascent()), t);
    };
    const bool dark = isDarkColour(bg);
    text(10, 8, labels_.scale, textColourOn(bg));
    for (int i = 0; i < 2; ++i) {
        const QRgb c = labels_.timeHighlighted[i] ? (dark ? 0xffFFFF00u : 0xff800000u)
                                                  : (dark ? 0xffFFFFFFu : 0xff000000u);
        text(timeX_, 8 + 12 * i, labels_.timeCaption[i], c);
        text(timeX_ + 28, 8 + 12 * i, labels_.timeValue[i], c);
    }
    painter.restore();
}

} // namespace render
