// SPDX-License-Identifier: Apache-2.0
// The controller's job file load: any bytes (25800 and 3400 bytes among them) over a table and a
// grid that already hold a job. A file of another size changes nothing; a read one shows only
// controller commands, END after them, converts back to the same codes, and saves as a table the
// controller reads again.
#include "core/job_control.h"
#include "support/fuzz_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/fuzz-polymon-job-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    const FuzzFile in(data, size);
    mca::JobTable table{};
    mca::clearJobTable(table);
    table[0].code = mca::kJobWait;
    table[0].setParameterText("5");
    table[1].code = mca::kJobEnd;
    ::jobs::JobGrid grid;
    grid.showTable(table);
    const mca::JobTable before = table;
    int editState = ::jobs::kEditEmpty;
    int shown = -1;
    const mca::JobFileResult r =
        polymon::polymonLoadJobFile(in.path(), table, grid, editState, &shown);
    if (r != mca::JobFileResult::Ok) {
        if (table[0].parameterText() != before[0].parameterText() ||
            editState != ::jobs::kEditEmpty || grid.row(1).command != QStringLiteral("WAIT"))
            std::abort();
        return 0;
    }
    if (size != mca::kJobFileBytes && size != mca::kOldJobFileBytes) std::abort();
    if (shown < 0 || shown > ::jobs::kGridRows) std::abort();
    for (int k = 0; k < shown; ++k) {
        const int16_t code = table[static_cast<std::size_t>(k)].code;
        if (code < 1 || code > polymon::kPolymonLastJobCode) std::abort();
    }
    if (shown < ::jobs::kGridRows && grid.row(shown + 1).command != QStringLiteral("END"))
        std::abort();
    mca::JobTable converted = table;
    if (grid.convertTo(converted) < shown) std::abort();
    for (int k = 0; k < shown; ++k)
        if (converted[static_cast<std::size_t>(k)].code != table[static_cast<std::size_t>(k)].code)
            std::abort();
    const std::string out = folder + "/out.JOB";
    if (::jobs::saveJobFile(out, grid, table) == mca::JobFileResult::Ok) {
        mca::JobTable again{};
        if (mca::readJobFileBySize(out, again) != mca::JobFileResult::Ok) std::abort();
    }
    return 0;
}
