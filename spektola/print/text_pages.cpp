// SPDX-License-Identifier: Apache-2.0
#include "text_pages.h"

#include "common/cp932.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace spektola::print {

namespace {

QString format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return mca::fromCp932(buf);
}

// Text fields of the status record hold code page 932 bytes, as the files store them.
QString fieldText(const char* field, std::size_t size) {
    return mca::fromCp932(std::string_view(field, strnlen(field, size)));
}

QString columnHeader() {
    return QStringLiteral(" Ch  -   0  - -   1  - -   2  - -   3  - -   4  - -   5  - -   6  -"
                          " -   7  - -   8  - -   9  -");
}

// Rows of ten channels from `lower` rounded down to a multiple of ten up to the row of `upper`;
// channels outside lower..upper print as blanks.
void printRows(TextPages& pages, std::span<const int32_t> counts, int lower, int upper,
               const std::function<void()>& header) {
    for (int row = lower - lower % 10; row <= upper; row += 10) {
        QString text = format("%4d", row);
        for (int ch = row; ch < row + 10 && ch <= upper; ++ch)
            text += ch < lower ? QString(9, u' ') : format(" %8d", counts[ch]);
        if (pages.pageFull()) {
            pages.newPage();
            header();
        }
        pages.print(text, true);
    }
}

const char* const kTimeUnits[] = {"1μs",   "10μs", "100μs", "1ms", "10ms",
                                  "100ms", "1sec", "10sec", "EXT"};

QString timeUnit(int index) {
    if (index < 0 || index > 8) return QStringLiteral("???");
    return QString::fromUtf8(kTimeUnits[index]);
}

} // namespace

QString installedFamily(const QString& family, const QString& fallback) {
    QFont font(family);
    if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0) return family;
    return fallback;
}

QFont printFont(const QString& family, int pointSize, QFont::StyleHint hint) {
    QFont font(family);
    // Without shaping, Latin text is set glyph by glyph from the character map: no ligatures.
    font.setStyleHint(hint, QFont::PreferNoShaping);
    font.setPointSize(pointSize);
    return font;
}

QFont courierFont(int pointSize) {
    return printFont(installedFamily(QStringLiteral("Courier New"),
                                     QFontDatabase::systemFont(QFontDatabase::FixedFont).family()),
                     pointSize, QFont::Monospace);
}

TextPages::TextPages(QPagedPaintDevice& device, QPainter& painter)
    : device_(device), painter_(painter) {
    const QFont font = courierFont(kFontPoints);
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    lineHeight_ = std::max(
        1, static_cast<int>(std::abs(kFontPoints * device.logicalDpiY() / 72.0)) * 14 / 10);
    linesPerPage_ = std::max(1, device.height() / lineHeight_ - 3);
    const QFontMetrics metrics(font, &device);
    charWidth_ = std::max(1, metrics.horizontalAdvance(u'c'));
    ascent_ = metrics.ascent();
}

void TextPages::print(const QString& text, bool columns) {
    // Line n's text stands below n x line height, as the printer canvas places text by its top.
    const int y = line_ * lineHeight_ + ascent_;
    if (columns) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] != u' ')
                painter_.drawText(kLeft + int(i) * charWidth_, y, QString(text[i]));
    } else {
        painter_.drawText(kLeft, y, text);
    }
    ++line_;
}

void TextPages::newPage() {
    device_.newPage();
    line_ = 1;
    ++pages_;
}

QString slotPrintName(int slot) {
    switch (slot) {
    case 0:
        return QStringLiteral("FDD");
    case 5:
        return QStringLiteral("Calc");
    case 6:
        return QStringLiteral("Mem");
    default:
        return format("MCA#%2d", slot);
    }
}

int32_t printedDeadTime(int32_t live, int32_t real) {
    if (real == 0) return 0;
    const double percent = std::trunc((double(real) - double(live)) * 100.0 / real);
    return percent < 0.0 || percent > 100.0 ? 0 : static_cast<int32_t>(percent);
}

void printDataCounts(TextPages& pages, const SlotPrint& s, int lower, int upper,
                     const QDateTime& now) {
    const mca::McaStatus& r = *s.record;
    const int32_t live = s.counts[0], real = s.counts[1];
    const QDate d = now.date();
    const QTime t = now.time();
    const auto header = [&] {
        pages.print(format("[ SPECTRUM DATA ]    Report  %02d/%02d/%02d %02d:%02d:%02d  %s",
                           d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                           slotPrintName(s.slot).toLatin1().constData()));
        pages.blank();
        pages.print(QStringLiteral("Data File : ") + s.lastFile);
        pages.blank();
        pages.print(QStringLiteral("Comment   : ") + fieldText(r.comment, sizeof r.comment) + u' ');
        pages.blank();
        pages.print(format("Date      : %02d/%02d/%02d %02d-%02d-%02d", r.startYear, r.startMonth,
                           r.startDay, r.startHour, r.startMinute, r.startSecond));
        pages.blank();
        pages.print(format("Live Time= %-8d  Real Time= %-8d  Preset time= %-8u  Dead Time= %-3d "
                           "(%%)",
                           live, real, r.presetTime, printedDeadTime(live, real)));
        pages.blank();
        pages.blank();
        pages.print(format("Spectrum Data:    Lch = %-4d    Hch = %-4d", lower, upper));
        pages.blank();
        pages.print(columnHeader(), true);
    };
    header();
    printRows(pages, s.counts, lower, upper, header);
}

bool printRois(TextPages& pages, const SlotPrint& s, int first, int last) {
    if (last >= mca::kRoiTableSize) return false;
    const mca::McaStatus& r = *s.record;
    const int32_t live = s.counts[0], real = s.counts[1];
    const auto header = [&] {
        pages.print(format("%s ROI Data  Measure Start:  %02d/%02d/%02d %02d:%02d:%02d",
                           slotPrintName(s.slot).toLatin1().constData(), r.startYear, r.startMonth,
                           r.startDay, r.startHour, r.startMinute, r.startSecond));
        pages.blank();
        pages.print(format("Preset time:%8u", s.setupPreset));
        pages.blank();
        pages.print(format("Live time:%8d    Real time:%8d    Dead time:%3d(%%)", live, real,
                           printedDeadTime(live, real)));
    };
    bool headed = false;
    for (int n = std::max(first, 1); n <= last; ++n) {
        const int lower = r.roiLower[n];
        const int upper = r.roiUpper[n];
        if (lower == 0) continue;
        if (!headed || pages.pageFull()) {
            if (headed) pages.newPage();
            header();
            headed = true;
        }
        const auto [gross, net] = s.roiArea(lower, upper);
        const auto whole = [](float v) {
            return static_cast<int32_t>(
                std::clamp(std::trunc(double(v)), -2147483648.0, 2147483647.0));
        };
        pages.blank();
        pages.print(format("ROI No.%2d    Lch:%4d    Hch:%4d    Gross:%8d    Net:%8d", n, lower,
                           upper, whole(gross), whole(net)));
        pages.blank();
        pages.print(columnHeader(), true);
        // Channels outside the counts (a damaged table) print as blanks rather than read past.
        const int lo = std::clamp(lower, 0, mca::kMaxChannels - 1);
        const int hi = std::clamp(upper, -1, mca::kMaxChannels - 1);
        printRows(pages, s.counts, lo, hi, [&] { header(); });
    }
    return true;
}

void printMcaStatus(TextPages& pages, const SlotPrint& s, const QDateTime& now) {
    const mca::McaStatus& r = *s.record;
    const QDate d = now.date();
    const QTime t = now.time();
    pages.print(format("[ MCA Setup Information ]    Report  %02d/%02d/%02d %02d:%02d:%02d",
                       d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
    pages.blank();
    pages.print(format("MCA No.               = #%2d", s.slot));
    const QString serial = fieldText(r.serial, sizeof r.serial);
    pages.print((serial.size() < 5 ? QStringLiteral("I/O Address          = ")
                                   : QStringLiteral("IP Address           = ")) +
                serial);
    pages.print(r.stopped ? QStringLiteral("MCA Acquire         =Stop")
                          : QStringLiteral("MCA Acquire         =Acquire"));
    switch (r.mode) {
    case 1:
        pages.print(format("MCA Mode            = %s", "PHA"));
        pages.print(format("PHA Setup Mode    = %s", r.phaStopMode ? "Live Time" : "Real Time"));
        pages.print(format("PHA Memory Size  = %d", r.phaMemorySize));
        pages.print(QStringLiteral("PHA Time Unit      = ") + timeUnit(r.phaTimeUnit));
        pages.print(format("PHA Preset Time   = %u", r.presetTime));
        break;
    case 2:
        pages.print(format("MCA Mode          = %s", "MCA"));
        pages.print(format("MCS Mode          = %s", r.mcsMode == '0' ? "MCSS" : "MCSR"));
        pages.print(format("MCS Memory Size   = %d", r.mcsMemorySize));
        pages.print(QStringLiteral("MCS Time Unit     = ") + timeUnit(r.mcsTimeUnit));
        pages.print(format("MCS Dwell Time    = %d", r.mcsDwellTime));
        pages.print(format("MCS Preset Sweep  = %u", r.mcsPresetSweeps));
        break;
    case 3:
        pages.print(format("MCA Mode          = %s", "ROIMCS"));
        break;
    default:
        pages.print(format("MCA Mode          = %s", "???"));
        break;
    }
}

} // namespace spektola::print
