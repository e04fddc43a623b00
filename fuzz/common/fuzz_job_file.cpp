// SPDX-License-Identifier: Apache-2.0
// Job file readers: the main program's and the controller's (by size).
#include "common/job_file.h"
#include "support/fuzz_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    mca::JobTable table;
    if (mca::readJobFile(file.path(), table) != mca::JobFileResult::Ok) std::abort();
    for (const auto& e : table) {
        if (e.parameterText().size() > mca::kJobParameterBytes) std::abort();
        (void)mca::jobCommandName(e.code);
    }
    mca::clearJobTable(table);
    const auto result = mca::readJobFileBySize(file.path(), table);
    const bool sized = size == mca::kJobFileBytes || size == mca::kOldJobFileBytes;
    if ((result == mca::JobFileResult::Ok) != sized) std::abort();
    return 0;
}
