// SPDX-License-Identifier: Apache-2.0
// Text printouts of Spektola drawn on printer pages (about 600 dpi): the data counts, the ROI
// information and the MCA status. No widgets: the pages are any QPagedPaintDevice (a printer or
// a PDF writer) with a painter already begun on it.
#pragma once

#include "common/status_record.h"

#include <QDateTime>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class QPagedPaintDevice;
class QPainter;

namespace spektola::print {

// The font of printed text: `family` at `pointSize`, set letter by letter without ligatures, so
// that the text of a printed PDF reads back as printed (a search for "Diff" finds it; with the
// "ff" ligature it would not).
QFont printFont(const QString& family, int pointSize, QFont::StyleHint hint = QFont::AnyStyle);
// "Courier New" where installed, otherwise the system's monospace font (checked with QFontInfo),
// as a print font.
QFont courierFont(int pointSize);
// The name of a font family the way `family` would be substituted: `family` itself when it is
// installed, else `fallback`.
QString installedFamily(const QString& family, const QString& fallback);

// The text printing state: lines at (356, n x line height) in device pixels, n from 1; a new page
// when the counter reaches the lines per page.
class TextPages {
public:
    static constexpr int kLeft = 356;
    static constexpr int kFontPoints = 8; // the printer canvas's default size

    TextPages(QPagedPaintDevice& device, QPainter& painter);

    int lineHeight() const { return lineHeight_; }
    int linesPerPage() const { return linesPerPage_; }
    int line() const { return line_; }
    int pages() const { return pages_; }
    bool pageFull() const { return line_ >= linesPerPage_; }

    // Draws `text` on the current line and moves to the next. Columns: one character at a time
    // at multiples of the width of "c" (the column header and data rows), else the whole text.
    void print(const QString& text, bool columns = false);
    void blank() { ++line_; }
    void newPage();

private:
    QPagedPaintDevice& device_;
    QPainter& painter_;
    int lineHeight_ = 1;
    int linesPerPage_ = 1;
    int charWidth_ = 1;
    int ascent_ = 0;
    int line_ = 1;
    int pages_ = 1;
};

// Printed name of a slot: "FDD", "Calc", "Mem" or "MCA#%2d".
QString slotPrintName(int slot);

// What a printout knows of the slot it prints.
struct SlotPrint {
    int slot = 1;
    const mca::McaStatus* record = nullptr;
    std::span<const int32_t> counts; // 8192 channels
    QString lastFile;                // the last file read
    uint32_t setupPreset = 0;        // the setup record's preset (ROI print header)
    // Gross and net counts of lower..upper (the ROI net area).
    std::function<std::pair<float, float>(int lower, int upper)> roiArea;
};

// Dead time in percent from channels 0 (live) and 1 (real); 0 when channel 1 holds 0 or the
// result is outside 0..100.
int32_t printedDeadTime(int32_t live, int32_t real);

// The data counts of channels lower..upper in rows of ten with a page header on every page.
void printDataCounts(TextPages& pages, const SlotPrint& s, int lower, int upper,
                     const QDateTime& now);

// Every ROI first..last whose lower channel is not 0, with its gross and net counts and rows
// of its channels. Returns false (nothing printed) when `last` is 100 or more: the caller beeps.
bool printRois(TextPages& pages, const SlotPrint& s, int first, int last);

// The measurement settings of the slot.
void printMcaStatus(TextPages& pages, const SlotPrint& s, const QDateTime& now);

} // namespace spektola::print
