// SPDX-License-Identifier: Apache-2.0
// The printed peak-search report: the same lines as the clipboard report, laid out in columns
// on printer pages (about 600 dpi).
#pragma once

#include "analysis/report.h"

class QPagedPaintDevice;
class QPainter;

namespace spektola::print {

// Draws the report for the search in `in` with the nuclide names of `table` (read before the
// print job starts). A full page starts a new one with the peak table's header again.
void printPeakReport(QPagedPaintDevice& device, QPainter& painter, const analysis::ReportInput& in,
                     const analysis::IsotopeTable& table);

} // namespace spektola::print
