// SPDX-License-Identifier: Apache-2.0
// Random isotope table files into the report: a table is read whole or not at all, and the
// report of a search names only lines of the table.
#include "analysis/report.h"
#include "support/fuzz_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    const analysis::IsotopeTableRead r = analysis::readIsotopeTable(file.path());
    if (r.table.has_value() == r.error.has_value()) __builtin_trap();
    if (!r.table) return 0;
    if (size < 66 + 24 * r.table->lines.size()) __builtin_trap();
    NumbraPeakWork work{};
    work.peakCount = 100;
    for (int k = 0; k < 100; ++k) {
        work.isotope[k] = k * 700 - 3;
        work.channel[k] = static_cast<float>(k * 40);
        work.kind[k] = k % 3 - 1;
    }
    work.energyCoef[1] = 0.5f;
    work.param.isotopeTolerance = 1000.0f;
    analysis::ReportInput in;
    in.work = &work;
    (void)analysis::clipboardReportText(in, *r.table);
    return 0;
}
