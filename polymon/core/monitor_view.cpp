// SPDX-License-Identifier: Apache-2.0
#include "core/monitor_view.h"

#include "common/cp932.h"
#include "common/paths.h"
#include "common/spectrum_file.h"
#include "common/text_fields.h"
#include "render/palette.h"
#include "render/scale.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace polymon {

namespace {

QString printf32(const char* format, uint32_t value) {
    // The record's 32-bit counters are printed as the signed 32-bit numbers of the file layout.
    return QString::asprintf(format, static_cast<int>(static_cast<int32_t>(value)));
}

} // namespace

QString monitorModeText(const mca::McaStatus& r, const QString& previous) {
    if (r.mode == mca::kModePha) return QStringLiteral("PHA");
    if (r.mode == 3) return QStringLiteral("RMCS");
    if (r.mode != mca::kModeMcs) return previous;
    switch (r.mcsMode) {
    case '0':
        return QStringLiteral("MCSS");
    case '1':
        return QStringLiteral("MCSR");
    case '2':
        return QStringLiteral("RMCS");
    default:
        return previous;
    }
}

QString monitorCopyText(const mca::McaStatus& r, std::span<const int32_t> counts, int module,
                        int low, int high, const mca::LocalDateTime& now) {
    const int last = std::min<int>(Controller::memorySize(r), static_cast<int>(counts.size())) - 1;
    low = std::clamp(low, 0, std::max(last, 0));
    high = std::clamp(high, low, std::max(last, 0));
    QString t;
    t += QString::asprintf("[ SPECTRUM DATA ],Report,%02d/%02d/%02d,%02d:%02d:%02d,", now.year,
                           now.month, now.day, now.hour, now.minute, now.second);
    t += QStringLiteral("QA4800 No.%1\n").arg(module);
    t += QStringLiteral("Comment,") + mca::fromCp932(mca::fieldText(r.comment)) + QChar('\n');
    t += QString::asprintf("Date,%02d/%02d/%02d,%02d:%02d:%02d\n", r.startYear, r.startMonth,
                           r.startDay, r.startHour, r.startMinute, r.startSecond);
    t += printf32("Live Time,%d,", r.liveTime) + printf32("Real Time,%d,", r.realTime) +
         printf32("Preset time,%d\n", r.presetTime);
    t += QString::asprintf("Spectrum Data,Lch,%d,Hch,%d\n", low, high);
    t += QStringLiteral(" Ch,0,1,2,3,4,5,6,7,8,9\n");
    for (int row = low - low % 10; row <= high; row += 10) {
        t += QString::number(row);
        for (int ch = row; ch < row + 10; ++ch) {
            if (ch < low || ch > high)
                t += QChar(',');
            else
                t += QStringLiteral(",%1").arg(counts[static_cast<std::size_t>(ch)]);
        }
        t += QChar('\n');
    }
    return t;
}

mca::SpectrumWrite writeModuleSpectrumFile(const std::string& name, mca::McaStatus record,
                                           std::span<const int32_t> counts) {
    const int16_t scale = record.savedVerticalScale;
    return mca::writeSpectrumFile(name, record, counts, scale);
}

std::string clipDataFilePath(const std::string& startupFolder) {
    return mca::joinPath(startupFolder, "cliptemp.dat");
}

QString clipDataFileText(const std::string& path) {
    return QStringLiteral("Nubo:CmuClip McaFile=") + QString::fromLocal8Bit(path.c_str()) +
           QStringLiteral("(MCA #01)");
}

MonitorView::MonitorView(Controller& controller, QSize plotSize)
    : controller_(controller), renderer_(plotSize), counts_(mca::kMaxChannels, 0) {
    font_ = QFont(QStringLiteral("DejaVu Sans"));
    font_.setPixelSize(12);
    renderer_.setHost(this);
    timeRight_ = plotSize.width() - 10;
    renderer_.setTimeTextX(timeRight_ - 50);
}

void MonitorView::setFont(const QFont& font) {
    font_ = font;
    renderer_.setFont(font);
}

void MonitorView::setTimeTextRight(int x) {
    timeRight_ = x;
    renderer_.setTimeTextX(x - 50);
}

void MonitorView::resize(QSize size) {
    renderer_.resize(size);
}

void MonitorView::load() {
    const int m = std::clamp(controller_.currentModule, 0, kLastModule);
    mca::McaStatus r;
    acq::Counts c;
    if (m == 0) {
        r = controller_.record(0);
        c = controller_.counts(0);
    } else {
        const acq::Snapshot module = controller_.snapshot(m);
        r = module->record;
        c = module->counts;
    }
    const mca::McaStatus& shared = controller_.record(0);
    // The display settings of every module are record 0's.
    r.frameDisplay = shared.frameDisplay;
    std::copy_n(shared.colours, 5, r.colours);
    r.roiDisplay = 0;
    r.autoScale = shared.autoScale;
    record_ = r;
    std::copy(c.begin(), c.end(), counts_.begin());
    memorySize_ = Controller::memorySize(r);
    if (m != module_) {
        module_ = m;
        pullView();
        render::PlotSource src;
        src.slot = 1;
        src.counts = counts_;
        src.channels = memorySize_;
        src.record = &record_;
        src.setup = &controller_.record(0);
        src.view = &view_;
        src.markers = &markers_.table;
        renderer_.setSource(src);
        renderer_.setFullScaleStep(controller_.fullScaleStep);
    } else {
        pullView();
    }
    updateLabels();
}

void MonitorView::pullView() {
    ModuleView& mv = controller_.views[static_cast<std::size_t>(module_)];
    // A view that does not fit the memory (the mode or size changed) shows the whole memory.
    if (mv.width < 1 || mv.width > memorySize_ || mv.start < 0 || mv.start + mv.width > memorySize_)
        mv = ModuleView{0, memorySize_, memorySize_ / 2};
    if (mv.cursor < mv.start || mv.cursor >= mv.start + mv.width)
        mv.cursor = mv.start + mv.width / 2;
    view_.start = mv.start;
    view_.width = mv.width;
    view_.cursor = mv.cursor;
    view_.linear = controller_.linear ? 1 : 0;
    view_.verticalOffset = 0;
    view_.fullScale = render::fullScaleCount(controller_.fullScaleStep);
    view_.fullScaleF = render::fullScaleValue(controller_.fullScaleStep);
    if (renderer_.fullScaleStep() != controller_.fullScaleStep)
        renderer_.setFullScaleStep(controller_.fullScaleStep);
}

void MonitorView::pushView() {
    ModuleView& mv = controller_.views[static_cast<std::size_t>(module_)];
    mv.start = view_.start;
    mv.width = view_.width;
    mv.cursor = view_.cursor;
    controller_.linear = view_.linear != 0;
    controller_.fullScaleStep = renderer_.fullScaleStep();
    view_.verticalOffset = 0; // the monitor has no vertical scrolling
}

bool MonitorView::refresh() {
    load();
    const render::RefreshResult result = renderer_.refresh();
    pushView();
    if (result.pass == render::PassResult::ScaleRaised) controller_.fullRedraw = true;
    image_ = renderer_.image();
    if (result.pass == render::PassResult::Complete) drawTimes();
    return result.pass == render::PassResult::Complete;
}

void MonitorView::drawTimes() {
    if (record_.mode == mca::kModePha) return;
    // Other modes: the sweep channel and the sweeps, the row of the stop mode highlighted.
    const QRgb bg = renderer_.colour(render::ColourRole::Background);
    const bool dark = render::isDarkColour(bg);
    const bool first = record_.phaStopMode != 0;
    const QString captions[2] = {QStringLiteral("SCh:"), QStringLiteral("Swp:")};
    const uint32_t values[2] = {record_.realTime, record_.liveTime};
    QPainter p(&image_);
    p.setFont(font_);
    const QFontMetrics fm(font_);
    for (int i = 0; i < 2; ++i) {
        const bool hi = (i == 0) == first;
        const QColor c = hi ? (dark ? QColor(Qt::yellow) : QColor(128, 0, 0))
                            : (dark ? QColor(Qt::white) : QColor(Qt::black));
        const int y = 8 + 12 * i;
        const QString value = printf32("%8d   ", values[i]);
        const int x0 = timeRight_ - 50;
        const QRect box(x0, y, 50 + fm.horizontalAdvance(value), fm.height());
        p.fillRect(box, QColor::fromRgb(bg));
        p.setPen(c);
        p.drawText(QPoint(x0, y + fm.ascent()), captions[i]);
        p.drawText(QPoint(timeRight_ - 22, y + fm.ascent()), value);
    }
}

void MonitorView::updateLabels() {
    labels_.moduleNumber = QString::number(module_);
    labels_.mode = monitorModeText(record_, labels_.mode);
    labels_.memorySize = QString::number(memorySize_);
    labels_.preset = QString::number(record_.mode == mca::kModePha ? record_.presetTime
                                                                   : record_.mcsPresetSweeps);
    labels_.unit = mca::fromCp932(mca::fieldText(record_.unit));
}

void MonitorView::afterOperation() {
    pushView();
    controller_.fullRedraw = true;
    renderer_.markLayoutDirty();
    image_ = renderer_.image();
}

void MonitorView::toggleLogLinear() {
    load();
    mca::McaStatus& r0 = controller_.record(0);
    if (view_.linear) {
        view_.linear = 0;
        r0.logDecades = render::kDefaultDecades;
        r0.autoScale = 0;
    } else {
        // The step is kept: the automatic full scale raises it from there if the counts need it.
        view_.linear = 1;
        r0.autoScale = 1;
        renderer_.setFullScaleStep(controller_.fullScaleStep);
    }
    record_.autoScale = r0.autoScale;
    renderer_.markLayoutDirty();
    renderer_.drawSpectrum();
    afterOperation();
}

void MonitorView::fullScaleUp() {
    load();
    renderer_.fullScaleUp();
    afterOperation();
}

void MonitorView::fullScaleDown() {
    load();
    renderer_.fullScaleDown();
    afterOperation();
}

void MonitorView::zoomIn() {
    load();
    renderer_.zoomIn();
    afterOperation();
}

void MonitorView::zoomOut() {
    load();
    renderer_.zoomOut();
    afterOperation();
}

void MonitorView::toggleLinesDots() {
    load();
    renderer_.toggleLinesDots();
    afterOperation();
}

void MonitorView::toggleFrame() {
    mca::McaStatus& r0 = controller_.record(0);
    r0.frameDisplay = r0.frameDisplay == 1 ? 0 : 1;
    load();
    afterOperation();
}

void MonitorView::toggleAutoScale() {
    mca::McaStatus& r0 = controller_.record(0);
    r0.autoScale = r0.autoScale == 1 ? 0 : 1;
    load();
    afterOperation();
}

bool MonitorView::listUp() {
    load();
    mca::McaStatus& r0 = controller_.record(0);
    bool changed = false;
    if (view_.linear) {
        if (controller_.fullScaleStep >= render::kFirstStep + 1) {
            renderer_.setFullScaleStep(controller_.fullScaleStep - 1);
            changed = true;
        }
    } else if (r0.logDecades >= 2) {
        r0.logDecades = static_cast<int16_t>(std::min<int>(r0.logDecades, 11) - 1);
        changed = true;
    }
    if (changed) {
        renderer_.drawSpectrum();
        afterOperation();
    }
    return changed;
}

bool MonitorView::listDown() {
    load();
    mca::McaStatus& r0 = controller_.record(0);
    bool changed = false;
    if (view_.linear) {
        if (controller_.fullScaleStep <= render::kLastStep - 1) {
            renderer_.setFullScaleStep(controller_.fullScaleStep + 1);
            changed = true;
        }
    } else if (r0.logDecades <= 10) {
        r0.logDecades = static_cast<int16_t>(std::max<int>(r0.logDecades, 0) + 1);
        changed = true;
    }
    if (changed) {
        renderer_.drawSpectrum();
        afterOperation();
    }
    return changed;
}

void MonitorView::moveCursor(int64_t channel) {
    load();
    if (channel < view_.cursor)
        render::moveCursorLeft(view_, channel, memorySize_);
    else
        render::moveCursorRight(view_, channel, memorySize_);
    pushView();
    renderer_.markLayoutDirty();
}

bool MonitorView::cursorAtPixel(int x) {
    load();
    const std::optional<int32_t> ch =
        render::channelAtPixel(view_, x, renderer_.width(), memorySize_);
    if (!ch) return false;
    view_.cursor = *ch;
    pushView();
    return true;
}

bool MonitorView::addMarker() {
    load();
    return markers_.add(view_.cursor);
}

void MonitorView::clearMarkers() {
    markers_.clear();
}

void MonitorView::setColours(const std::array<uint8_t, 5>& indices) {
    std::copy(indices.begin(), indices.end(), controller_.record(0).colours);
    load();
    afterOperation();
}

QRgb MonitorView::background() const {
    return render::paletteColour(render::standardPalette(), controller_.record(0).colours[1],
                                 qRgb(0, 0, 0));
}

} // namespace polymon
