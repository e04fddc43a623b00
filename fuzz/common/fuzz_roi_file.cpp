// SPDX-License-Identifier: Apache-2.0
// ROI file reader.
#include "common/roi_file.h"
#include "support/fuzz_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    mca::McaStatus r = mca::defaultStatus();
    const int16_t lld = r.lld;
    if (mca::readRoiFile(file.path(), r) != mca::RoiFileResult::Ok) std::abort();
    if (r.lld != lld) std::abort(); // only the ROI table may change
    return 0;
}
