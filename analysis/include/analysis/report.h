// SPDX-License-Identifier: Apache-2.0
// The peak-search report as clipboard text, and the isotope table it reads for the names.
#pragma once

#include "analysis/notice.h"
#include "common/date_time.h"
#include "numbra/numbra.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace analysis {

struct IsotopeLine {
    float energy = 0.0f; // keV
    std::string name;    // code page 932 bytes, at most 16
};

struct IsotopeTable {
    std::string comment; // code page 932 bytes, at most 64
    std::vector<IsotopeLine> lines;
};

// Reads an isotope table file (uint16 count, 64-byte comment, 24-byte records: float keV, 4
// unused bytes, 16-byte name). On failure the notice to show (titled "  ** Read ISO File **" or
// "  ** Read ISO table **", warning icon) and no table; a file that ends before the records its
// count promises counts as unreadable ("Can't read ISO table.").
struct IsotopeTableRead {
    std::optional<IsotopeTable> table;
    std::optional<Notice> error;
};
IsotopeTableRead readIsotopeTable(const std::string& path);

// Name of the isotope line found for a peak, or empty when the line does not match: the energy
// difference truncated toward zero and made positive must be below the tolerance. An index
// outside the table matches nothing.
std::string matchingNuclide(const IsotopeTable& table, int32_t index, double peakEnergy,
                            float tolerance);

struct ReportInput {
    const NumbraPeakWork* work = nullptr; // the search just run
    bool calibrationSwitch = false;       // the dialog's "Eng. Calib Sw"
    mca::LocalDateTime now;               // the report date
    // File names as the operator chose them (local 8-bit); empty: the work record's fields.
    std::string dataFileName;
    std::string isoFileName;
    std::string engFileName;
};

// The clipboard report in code page 932 bytes, every line ended by "\n". A search that stopped
// at its peak limit before its stop limit gets one more line after the peak table: "Note:\t"
// and peakLimitNote() (peak_list.h).
std::string clipboardReportBytes(const ReportInput& in, const IsotopeTable& table);
// The report's lines up to and including the peak table's column header.
std::string reportHeaderBytes(const ReportInput& in);
// The same as text for the clipboard.
QString clipboardReportText(const ReportInput& in, const IsotopeTable& table);

// The clipboard question before the report replaces what the clipboard holds.
Notice clipboardQuestion();

} // namespace analysis
