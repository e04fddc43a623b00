// SPDX-License-Identifier: Apache-2.0
// A job file of any content and size (25800 and 3400 bytes among them) through the job window's
// load path: the table is read, the grid shown from it, edited, converted back and saved; the
// controller's reader, which takes only exact sizes, reads the input and the saved file.
#include "jobs/job_grid.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/fuzz-job-load-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = folder + "/in.job";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // The controller's reader takes only the two exact sizes; whatever it reads is shown too.
    mca::JobTable byController{};
    if (mca::readJobFileBySize(path, byController) == mca::JobFileResult::Ok) {
        ::jobs::JobGrid shown;
        shown.showTable(byController);
        shown.convertTo(byController);
    }
    mca::JobTable table{};
    mca::clearJobTable(table);
    ::jobs::JobGrid grid;
    int editState = ::jobs::kEditEmpty;
    if (::jobs::loadJobFile(path, table, grid, editState) != mca::JobFileResult::Ok) return 0;
    // Every shown row converts back and saves as a whole table.
    grid.insert(grid.firstEndRow() > 0 ? grid.firstEndRow() : 1, QStringLiteral("WAIT"));
    grid.remove(1);
    const std::string out = folder + "/out.job";
    if (::jobs::saveJobFile(out, grid, table) == mca::JobFileResult::Ok) {
        mca::JobTable again{};
        if (mca::readJobFileBySize(out, again) != mca::JobFileResult::Ok) __builtin_trap();
    }
    return 0;
}
