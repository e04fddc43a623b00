// SPDX-License-Identifier: Apache-2.0
#include "render/plot_renderer.h"

#include "common/cp932.h"
#include "common/energy_calibration.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {
namespace {

constexpr QRgb kWhite = 0xffFFFFFFu;
constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kYellow = 0xffFFFF00u;
constexpr QRgb kMaroon = 0xff800000u;
constexpr QRgb kSilver = 0xffC0C0C0u;
constexpr QRgb kGray = 0xff808080u;

// Decimal logarithms of 2..9 in thousandths, as the grid has always used them (0.69, not 0.699).
constexpr std::array<int, 8> kLogTicks = {300, 477, 600, 690, 778, 845, 903, 954};

enum TextSlot { kScaleText, kTimeCaption0, kTimeValue0, kTimeCaption1, kTimeValue1 };

// Qt's AVX routines (image fill, text) can return with the upper halves of the vector registers
// in use; every SSE instruction after them (libm's log10, our own loops) then runs many times
// slower on common processors (measured: log10 from 9 to 140 ns). Clearing them costs nothing.
#if defined(__x86_64__)
__attribute__((target("avx"))) void zeroUpperAvx() {
    _mm256_zeroupper();
}
void afterQtDrawing() {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) zeroUpperAvx();
}
#else
void afterQtDrawing() {}
#endif

int truncToInt(double v) {
    // Clamped before truncation: no undefined conversion for any input.
    constexpr double lo = std::numeric_limits<int>::min() / 2;
    constexpr double hi = std::numeric_limits<int>::max() / 2;
    if (!(v > lo)) return static_cast<int>(lo);
    if (v > hi) return static_cast<int>(hi);
    return static_cast<int>(v);
}

// Direct access to the pixels of a Format_RGB32 image, with the plot's pixel rules: a line
// leaves out its end pixel, a rectangle its right and bottom edges. Everything is clipped.
struct Raster {
    uint32_t* bits;
    qsizetype stride; // in pixels
    int w, h;

    explicit Raster(QImage& image)
        : bits(reinterpret_cast<uint32_t*>(image.bits())), stride(image.bytesPerLine() / 4),
          w(image.width()), h(image.height()) {}

    uint32_t* at(int x, int y) const { return bits + y * stride + x; }
    bool inside(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(w) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(h);
    }
    void pixel(int x, int y, uint32_t c) const {
        if (inside(x, y)) *at(x, y) = c;
    }
    // Pixels from x0 towards x1, x1 itself left out.
    void hline(int x0, int x1, int y, uint32_t c) const {
        if (x0 == x1 || static_cast<unsigned>(y) >= static_cast<unsigned>(h)) return;
        int a = x0 < x1 ? x0 : x1 + 1;
        int b = x0 < x1 ? x1 - 1 : x0;
        a = std::max(a, 0);
        b = std::min(b, w - 1);
        if (a <= b) std::fill(at(a, y), at(b, y) + 1, c);
    }
    void vline(int x, int y0, int y1, uint32_t c) const {
        if (y0 == y1 || static_cast<unsigned>(x) >= static_cast<unsigned>(w)) return;
        int a = y0 < y1 ? y0 : y1 + 1;
        int b = y0 < y1 ? y1 - 1 : y0;
        a = std::max(a, 0);
        b = std::min(b, h - 1);
        for (uint32_t* p = at(x, a); a <= b; ++a, p += stride) *p = c;
    }
    // Dotted pen, left to right: 3 pixels on, 3 off from x0; gaps keep what is there.
    void dottedHline(int x0, int x1, int y, uint32_t c) const {
        if (static_cast<unsigned>(y) >= static_cast<unsigned>(h)) return;
        for (int x = std::max(x0, 0); x < x1 && x < w; ++x)
            if ((x - x0) % 6 < 3) *at(x, y) = c;
    }
    void fillRect(int x0, int y0, int x1, int y1, uint32_t c) const {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, w);
        y1 = std::min(y1, h);
        if (x0 >= x1) return;
        for (int y = y0; y < y1; ++y) std::fill(at(x0, y), at(x1, y), c);
    }
};

} // namespace

int slotChannelCount(const mca::McaStatus& record) {
    const int n = record.mode == mca::kModePha ? record.phaMemorySize : record.mcsMemorySize;
    return std::clamp(n, 1, mca::kMaxChannels);
}

void initSlotView(SlotView& view, int memorySize, const mca::McaStatus& setup) {
    view.start = 0;
    view.width = std::clamp(memorySize, 1, mca::kMaxChannels);
    view.cursor = view.width / 2;
    view.linear = setup.savedVerticalScale != 99 ? 1 : 0;
    view.fullScale = fullScaleCount(kFirstStep);
    view.fullScaleF = fullScaleValue(kFirstStep);
    view.divisions = kLinearDivisions;
    view.verticalOffset = 0;
}

PlotRenderer::PlotRenderer(QSize size) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    f.setStyleStrategy(QFont::NoAntialias);
    font_ = f;
    image_ = QImage(size.expandedTo(QSize(4, 4)), QImage::Format_RGB32);
    image_.fill(kBlack);
}

void PlotRenderer::setFont(const QFont& font) {
    font_ = font;
    font_.setStyleStrategy(QFont::NoAntialias);
}

void PlotRenderer::setSource(const PlotSource& source) {
    src_ = source;
    dirty_ = true;
    if (!bound()) return;
    clampView();
    if (src_.view->linear) {
        const int s = stepForCount(src_.view->fullScale);
        if (s >= 0) step_ = s;
    }
}

void PlotRenderer::setFullScaleStep(int step) {
    setStepScale(step);
    dirty_ = true;
}

int PlotRenderer::channels() const {
    if (src_.channels > 0) return std::min(src_.channels, mca::kMaxChannels);
    return src_.record ? slotChannelCount(*src_.record) : mca::kMaxChannels;
}

const Palette& PlotRenderer::palette() const {
    return src_.palette ? *src_.palette : standardPalette();
}

int PlotRenderer::decades() const {
    return bound() ? std::clamp<int>(setupRecord().logDecades, kMinDecades, kMaxDecades)
                   : kDefaultDecades;
}

bool PlotRenderer::autoScale() const {
    return bound() && setupRecord().autoScale == 1;
}
bool PlotRenderer::lineMode() const {
    return bound() && setupRecord().lineDisplay == '1';
}
bool PlotRenderer::verticalScrolling() const {
    return bound() && setupRecord().verticalScrollBar == '1';
}

QRgb PlotRenderer::colour(ColourRole role) const {
    const QRgb fallback = standardPalette()[defaultColourIndex(src_.slot, role)];
    if (!src_.record) return fallback;
    return paletteColour(palette(), colourIndex(*src_.record, src_.slot, role), fallback);
}

void PlotRenderer::clampView() {
    SlotView& v = *src_.view;
    const int n = channels();
    v.width = std::clamp(v.width, 1, n);
    v.start = std::clamp(v.start, 0, n - v.width);
    if (v.divisions < 1) v.divisions = kLinearDivisions;
}

void PlotRenderer::computeScale() {
    const SlotView& v = *src_.view;
    verticalUnit_ = v.linear ? fullScaleValue(step_) : static_cast<float>(decades());
    pixelsPerUnit_ = static_cast<float>(height() - 2) / verticalUnit_;
    xScale_ = static_cast<float>(width() - 3) / static_cast<float>(v.width);
    if (!(xScale_ > 0.0f)) xScale_ = 1.0f;
    channelsPerPixel_ = std::max(1.0f, 1.0f / xScale_);
    endChannel_ = v.start + v.width - 1;
}

void PlotRenderer::fill(QRgb colour) {
    image_.fill(colour);
    afterQtDrawing();
    cursorTick_.valid = false;
    textBoxes_.fill(QRect());
}

void PlotRenderer::recomputeLayout() {
    clampView();
    computeScale();
    dirty_ = false;
    const QRgb bg = colour(ColourRole::Background);
    if (host_) host_->layoutRecomputed(bg, textColourOn(bg));
    fill(bg);
    for (int kind : {0, 2, 4, 5, 7, 8, 9}) updateLabels(kind);
    drawCursor();
    updateLabels(1);
}

int PlotRenderer::logRowOfOne() const {
    const int h = height();
    const int g = h / decades();
    const int t = (10 * h - 3 * g) / 10; // trunc(H - 0.3 g)
    return h - (h - t) / 2;
}

int64_t PlotRenderer::row(int32_t count, bool minusOne) const {
    const int h = height();
    const SlotView& v = *src_.view;
    if (v.linear) {
        const int64_t fs = std::max<int32_t>(v.fullScale, 1);
        const int64_t num = (static_cast<int64_t>(count) - v.verticalOffset) * h;
        return h - num / fs - (minusOne ? 1 : 0);
    }
    if (count == 1) return logRowOfOne();
    if (count <= 0) return h;
    return h - truncToInt(std::log10(static_cast<double>(count)) * pixelsPerUnit_);
}

int PlotRenderer::markRow(int32_t count) const {
    return static_cast<int>(std::clamp<int64_t>(row(count, false), topLimit(), bottomLimit()));
}

int32_t PlotRenderer::countAt(std::span<const int32_t> counts, int64_t channel) const {
    if (channel < 0 || channel >= static_cast<int64_t>(counts.size())) return 0;
    return counts[static_cast<std::size_t>(channel)];
}

void PlotRenderer::setStepScale(int step) {
    step_ = std::clamp(step, 0, kLastStep);
    if (!bound()) return;
    SlotView& v = *src_.view;
    v.fullScale = fullScaleCount(step_);
    v.fullScaleF = fullScaleValue(step_);
    if (v.linear) verticalUnit_ = v.fullScaleF;
}

void PlotRenderer::setAutoScale(int16_t value, bool alsoRecord) {
    setupRecord().autoScale = value;
    if (alsoRecord) src_.record->autoScale = value;
}

RefreshResult PlotRenderer::refresh() {
    RefreshResult result;
    if (!bound()) {
        result.pass = PassResult::Abandoned;
        return result;
    }
    // A dirty layout is recomputed before the frame is drawn, so its fill does not wipe the grid.
    if (dirty_) recomputeLayout();
    fill(colour(ColourRole::Background));
    if (src_.view->linear)
        drawLinearGrid(kLinearDivisions);
    else
        drawLogGrid(decades());
    result.pass = drawSpectrum(false);
    if (result.pass == PassResult::Complete && !src_.overlap.empty())
        result.pass = drawSpectrum(true);
    if (result.pass != PassResult::Complete) return result;
    drawRoiFill();
    notifyLabels(6);
    if (src_.roiStartPending) drawPendingRoiStart();
    drawCursor();
    if (src_.markers)
        for (const Marker& m : *src_.markers)
            if (m.on) drawMarker(m.channel);
    for (int kind : {1, 2, 5}) updateLabels(kind);
    result.beep = setupRecord().beepOnRedraw == '1';
    return result;
}

PassResult PlotRenderer::drawSpectrum(bool overlap) {
    if (!bound()) return PassResult::Abandoned;
    if (dirty_) recomputeLayout();
    if (resized_) {
        resized_ = false;
        return PassResult::Abandoned;
    }
    const SlotView& v = *src_.view;
    const std::span<const int32_t> counts = overlap ? src_.overlap : src_.counts;
    const uint32_t c = colour(overlap ? ColourRole::Overlap : ColourRole::Spectrum);
    const bool steps = lineMode();
    const bool bigDots = v.width < 512;
    const bool linear = v.linear != 0;
    const bool raise = linear && autoScale() && step_ < kLastStep;
    const int top = topLimit();
    const int bottom = bottomLimit();
    const double xs = xScale_;
    const Raster r(image_);

    int xPrev = 0, yPrev = 0;
    for (int32_t i = 0; i < v.width; ++i) {
        const int x = truncToInt(i * xs + 1.0);
        int64_t y = row(countAt(counts, static_cast<int64_t>(v.start) + i), true);
        if (y < top) {
            if (raise) {
                setStepScale(step_ + 1);
                dirty_ = true;
                adjustVerticalScroll();
                return PassResult::ScaleRaised;
            }
            y = top;
        }
        if (y > bottom) y = bottom;
        const int yi = static_cast<int>(y);
        if (!steps) {
            r.pixel(x + 2, yi + 1, c);
            if (bigDots) {
                r.pixel(x + 2, yi + 2, c);
                r.pixel(x + 3, yi + 1, c);
                r.pixel(x + 3, yi + 2, c);
            }
        } else if (i == 0) {
            r.pixel(x + 2, yi + 1, c);
        } else {
            r.hline(xPrev + 2, x + 2, yPrev + 1, c);
            r.vline(x + 2, yPrev + 1, yi + 1, c);
        }
        xPrev = x;
        yPrev = yi;
    }
    return PassResult::Complete;
}

void PlotRenderer::drawLogGrid(int n) {
    n = std::clamp(n, kMinDecades, kMaxDecades);
    const Raster r(image_);
    const int h = r.h;
    const int g = h / n;
    const uint32_t c = colour(ColourRole::Frame);
    r.hline(0, r.w, h - 1, c);
    if (!src_.record || src_.record->frameDisplay != 1) return;
    for (int i = 0; i < n; ++i) {
        const int m = h - g * i;
        if (i > 0) r.dottedHline(0, r.w, m, c);
        for (int f : kLogTicks) r.dottedHline(0, 8, (m * 1000 - g * f) / 1000, c);
    }
}

void PlotRenderer::drawLinearGrid(int n) {
    n = std::max(n, 1);
    const Raster r(image_);
    const int h = r.h;
    const int b = h / n;
    const uint32_t c = colour(ColourRole::Frame);
    r.hline(0, r.w, h - 1, c);
    if (!src_.record || src_.record->frameDisplay != 1) return;
    for (int i = 0; i < n; ++i) {
        const int d = h - b * i;
        if (i > 0) r.dottedHline(0, r.w, d, c);
        for (int k = 1; k <= 9; ++k) r.dottedHline(0, 8, d - b * k / 10, c);
    }
}

void PlotRenderer::drawRoiFill() {
    if (!bound() || src_.record->roiDisplay != 1) return;
    const mca::McaStatus& rec = *src_.record;
    const SlotView& v = *src_.view;
    const Raster r(image_);
    const int last = channels() - 1;
    const double xs = xScale_;
    const int floor = r.h - 2;
    for (int n = 1; n < mca::kRoiTableSize; ++n) {
        if (rec.roiUpper[n] <= 0) continue;
        const int lo = std::max<int>(rec.roiLower[n], 0);
        const int hi = std::min<int>(rec.roiUpper[n], last);
        const QRgb fallback = standardPalette()[(n - 1) % 7];
        const uint32_t c = paletteColour(palette(), rec.roiColour[n], fallback);
        // With several channels per pixel the lines of one column differ only in their upper
        // end: each column is drawn once, from the highest row of its channels.
        int lineX = -1, lineY = 0;
        for (int j = lo; j <= hi; ++j) {
            const int x = truncToInt((j - v.start) * xs + 1.0);
            if (x < 0) continue;
            if (x + 2 >= r.w) break;
            const int y = markRow(countAt(src_.counts, j));
            if (xs > 1.0) {
                r.fillRect(x + 2, y + 2, truncToInt(x + 3 + xs), floor, c);
                continue;
            }
            if (x != lineX) {
                if (lineX >= 0) r.vline(lineX + 2, lineY + 2, r.h - 3, c);
                lineX = x;
                lineY = y;
            }
            lineY = std::min(lineY, y);
        }
        if (lineX >= 0) r.vline(lineX + 2, lineY + 2, r.h - 3, c);
    }
}

void PlotRenderer::drawPendingRoiStart() {
    if (!bound()) return;
    const mca::McaStatus& rec = *src_.record;
    const int sel = rec.selectedRoi;
    if (sel < 1 || sel >= mca::kRoiTableSize) return;
    const int ch = rec.roiLower[sel];
    if (ch <= 0 || ch >= channels()) return;
    const int x = truncToInt((ch - src_.view->start) * static_cast<double>(xScale_) + 1.0);
    const int y = markRow(countAt(src_.counts, ch));
    const uint32_t c = colour(ColourRole::Background) == kBlack ? kSilver : kGray;
    Raster(image_).vline(x + 2, y, height() - 3, c);
}

void PlotRenderer::drawTick(int32_t channel, QRgb colour, Tick* save) {
    const Raster r(image_);
    if (save && save->valid) {
        // Erase the previous tick by putting back what it covered.
        for (int y = save->top; y <= save->bottom; ++y)
            r.pixel(save->x, y, save->saved[static_cast<std::size_t>(y - save->top)]);
        save->valid = false;
    }
    const int x = truncToInt((static_cast<int64_t>(channel) - src_.view->start) *
                             static_cast<double>(xScale_)) +
                  3;
    const int y = markRow(countAt(src_.counts, channel));
    // From (x, y - 1) up to (x, y - 16), or from (x, 1) down to (x, 17): 15 or 16 pixels.
    const int top = y - 16 >= topLimit() ? y - 15 : 1;
    const int bottom = y - 16 >= topLimit() ? y - 1 : 16;
    if (save) {
        save->x = x;
        save->top = top;
        save->bottom = bottom;
        for (int yy = top; yy <= bottom; ++yy)
            save->saved[static_cast<std::size_t>(yy - top)] =
                r.inside(x, yy) ? *r.at(x, yy) : colour;
        save->valid = true;
    }
    r.vline(x, top, bottom + 1, colour);
}

void PlotRenderer::drawCursor() {
    if (!bound()) return;
    drawTick(src_.view->cursor, colour(ColourRole::Cursor), &cursorTick_);
}

void PlotRenderer::drawMarker(int32_t channel) {
    if (!bound() || channel < 0 || channel >= mca::kMaxChannels) return;
    drawTick(channel, colour(ColourRole::Overlap), nullptr);
}

void PlotRenderer::drawText(int slot, int x, int y, const QString& text, QRgb colour) {
    const QFontMetrics fm(font_);
    const QRect box(x, y, fm.horizontalAdvance(text), fm.height());
    const QRgb bg = this->colour(ColourRole::Background);
    const Raster r(image_);
    QRect& old = textBoxes_[static_cast<std::size_t>(slot)];
    if (!old.isNull()) r.fillRect(old.left(), old.top(), old.right() + 1, old.bottom() + 1, bg);
    old = box;
    if (text.isEmpty()) return;
    r.fillRect(box.left(), box.top(), box.right() + 1, box.bottom() + 1, bg);
    QPainter p(&image_);
    p.setFont(font_);
    p.setPen(QColor(colour));
    p.drawText(QPoint(x, y + fm.ascent()), text);
    p.end();
    afterQtDrawing();
}

void PlotRenderer::notifyLabels(int kind) {
    if (host_) host_->labelsUpdated(kind);
}

void PlotRenderer::updateLabels(int kind) {
    if (!bound()) return;
    const mca::McaStatus& rec = *src_.record;
    const SlotView& v = *src_.view;
    const QRgb bg = colour(ColourRole::Background);
    const bool dark = isDarkColour(bg);
    switch (kind) {
    case 0:
        labels_.startChannel = QString::number(v.start);
        labels_.endChannel = QString::number(static_cast<int64_t>(v.start) + v.width - 1);
        break;
    case 1: {
        const double ch = v.cursor;
        const double e = mca::EnergyCalibration::fromRecord(rec).energy(ch);
        labels_.channel = QString::number(v.cursor);
        labels_.count = QString::number(countAt(src_.counts, v.cursor)) + QStringLiteral(" Cnt");
        labels_.energy = QString::asprintf("%8.2f", e);
        break;
    }
    case 2: {
        QString t;
        if (!v.linear) {
            t = QStringLiteral("VFS : LOG");
        } else if (verticalScrolling()) {
            const double off = v.verticalOffset;
            t = QStringLiteral("VFS: ") + scaleNumberText(static_cast<int64_t>(v.fullScale)) +
                QStringLiteral(" (") + scaleNumberText(off) + QStringLiteral("-") +
                scaleNumberText(off + v.fullScale) + QStringLiteral(")");
        } else {
            t = QStringLiteral("VFS : ") + QString::fromLatin1(fullScaleLabel(step_));
            if (autoScale()) t += QStringLiteral("(AUTO)");
        }
        labels_.scale = t;
        drawText(kScaleText, 10, 8, t, textColourOn(bg));
        break;
    }
    case 4:
        labels_.unit = mca::fromCp932(mca::fieldText(setupRecord().unit));
        break;
    case 5: {
        const auto value = [](uint32_t n) { return QString::asprintf("%8u   ", n); };
        if (rec.mode == mca::kModePha) {
            labels_.timeCaption = {QStringLiteral("LT:"), QStringLiteral("RT:")};
            labels_.timeValue = {value(rec.liveTime), value(rec.realTime)};
            const bool live = rec.phaStopMode != 0;
            labels_.timeHighlighted = {live, !live};
        } else {
            labels_.timeCaption = {QStringLiteral("Swp:"), QString()};
            labels_.timeValue = {value(rec.liveTime), QString()};
            labels_.timeHighlighted = {true, false};
        }
        for (int i = 0; i < 2; ++i) {
            const QRgb c =
                labels_.timeHighlighted[i] ? (dark ? kYellow : kMaroon) : (dark ? kWhite : kBlack);
            const int y = 8 + 12 * i;
            drawText(kTimeCaption0 + 2 * i, timeX_, y, labels_.timeCaption[i], c);
            drawText(kTimeValue0 + 2 * i, timeX_ + 28, y, labels_.timeValue[i], c);
        }
        break;
    }
    case 7:
        if (rec.mode == mca::kModePha)
            labels_.mode = QStringLiteral("PHA");
        else if (rec.mode == mca::kModeMcs)
            labels_.mode = rec.mcsMode == '0' ? QStringLiteral("MCSS") : QStringLiteral("MCSR");
        else if (rec.mode == 3)
            labels_.mode = QStringLiteral("ROIMCS");
        break;
    case 8:
        labels_.memorySize = QString::number(rec.phaMemorySize);
        break;
    case 9:
        labels_.preset =
            QString::number(rec.mode == mca::kModePha ? rec.presetTime : rec.mcsPresetSweeps);
        break;
    default:
        break;
    }
    notifyLabels(kind);
}

void PlotRenderer::zoomIn() {
    if (!bound()) return;
    clampView();
    SlotView& v = *src_.view;
    if (v.width > kMinZoomWidth) v.width /= 2;
    v.start = std::min(std::max(v.cursor - v.width / 2, 0), channels() - v.width);
    setAutoScale(0, false);
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::zoomOut() {
    if (!bound()) return;
    clampView();
    SlotView& v = *src_.view;
    if (channels() >= 2 * v.width) v.width *= 2;
    v.start = std::min(std::max(v.cursor - v.width / 2, 0), channels() - v.width);
    setAutoScale(0, false);
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::fullScaleUp() {
    if (!bound()) return;
    setAutoScale(0, false);
    mca::McaStatus& setup = setupRecord();
    if (src_.view->linear) {
        if (step_ > kFirstStep) --step_;
    } else if (decades() > kMinDecades) {
        setup.logDecades = static_cast<int16_t>(decades() - 1);
    }
    setStepScale(step_);
    computeScale();
    adjustVerticalScroll();
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::fullScaleDown() {
    if (!bound()) return;
    setAutoScale(0, false);
    mca::McaStatus& setup = setupRecord();
    if (src_.view->linear) {
        if (step_ < kLastStep) ++step_;
    } else if (decades() < kMaxDecades) {
        setup.logDecades = static_cast<int16_t>(decades() + 1);
    }
    setStepScale(step_);
    computeScale();
    adjustVerticalScroll();
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::toggleLogLinear() {
    if (!bound()) return;
    SlotView& v = *src_.view;
    if (v.linear) {
        v.linear = 0;
        setupRecord().logDecades = kDefaultDecades;
        setAutoScale(0, false);
        scroll_.enabled = false;
        if (host_) host_->scrollBarAdjusted(scroll_);
    } else {
        v.linear = 1;
        setAutoScale(1, false);
        fitScale();
        adjustVerticalScroll();
    }
    computeScale();
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::toggleLinesDots() {
    if (!bound()) return;
    mca::McaStatus& setup = setupRecord();
    setup.lineDisplay = setup.lineDisplay == '1' ? '0' : '1';
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::fitFullScale() {
    if (!bound() || !src_.view->linear) return;
    fitScale();
    adjustVerticalScroll();
    dirty_ = true;
    drawSpectrum();
}

void PlotRenderer::fitScale() {
    clampView();
    SlotView& v = *src_.view;
    int64_t first = v.start;
    if (src_.record->mode == mca::kModePha) first = std::max<int64_t>(first, 2);
    const int64_t end = static_cast<int64_t>(v.start) + v.width; // exclusive
    int64_t best = std::numeric_limits<int64_t>::min();
    for (int64_t ch = first; ch < end; ++ch)
        best = std::max<int64_t>(best, countAt(src_.counts, ch));
    if (first >= end) best = 0;
    setStepScale(fitStep(best));
    v.verticalOffset = 0;
    fitted_ = v.fullScale;
}

void PlotRenderer::toggleFrame() {
    if (!bound()) return;
    const int16_t on = src_.record->frameDisplay == 1 ? 0 : 1;
    src_.record->frameDisplay = on;
    setupRecord().frameDisplay = on;
    dirty_ = true;
}

void PlotRenderer::resize(QSize size) {
    image_ = QImage(size.expandedTo(QSize(4, 4)), QImage::Format_RGB32);
    fill(colour(ColourRole::Background));
    dirty_ = true;
    resized_ = true;
}

void PlotRenderer::adjustVerticalScroll() {
    if (!bound()) return;
    SlotView& v = *src_.view;
    if (!v.linear) {
        v.verticalOffset = 0;
        scroll_.enabled = false;
    } else if (verticalScrolling()) {
        const int64_t s = v.fullScale / std::max(v.divisions, 1);
        scrollRange_ = s > 0 ? fitted_ / s : 0;
        scroll_.enabled = true;
        scroll_.maximum = static_cast<int32_t>(std::min<int64_t>(scrollRange_, 32000));
        int64_t off = v.verticalOffset;
        if (s > 0) off = off / s * s;
        off = std::clamp<int64_t>(off, 0, s * scrollRange_);
        v.verticalOffset = static_cast<int32_t>(off);
        const int64_t pos = s > 0 ? scrollRange_ - off / s : 0;
        scroll_.position = static_cast<int32_t>(std::clamp<int64_t>(pos, 0, scroll_.maximum));
    } else {
        return;
    }
    if (host_) host_->scrollBarAdjusted(scroll_);
}

void PlotRenderer::scrollTo(int position) {
    if (!bound() || !src_.view->linear || !scroll_.enabled) return;
    SlotView& v = *src_.view;
    const int64_t s = v.fullScale / std::max(v.divisions, 1);
    scroll_.position = std::clamp(position, 0, scroll_.maximum);
    const int64_t off = s * (scrollRange_ - scroll_.position);
    v.verticalOffset = static_cast<int32_t>(std::clamp<int64_t>(off, 0, INT32_MAX));
    setAutoScale(0, true);
    updateLabels(2);
    dirty_ = true;
    drawSpectrum();
}

} // namespace render
