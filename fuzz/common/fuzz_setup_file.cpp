// SPDX-License-Identifier: Apache-2.0
// Setup file reader: any bytes, any length.
#include "common/setup_file.h"
#include "support/fuzz_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    mca::McaStatus r = mca::defaultStatus("/tmp");
    if (mca::loadSetupFile(file.path(), r) != mca::SetupLoadResult::Loaded) std::abort();
    // Whatever was read must store again as the same bytes.
    const mca::StatusBytes once = mca::encodeStatus(r);
    mca::McaStatus again{};
    mca::decodeStatus(once, again);
    if (mca::encodeStatus(again) != once) std::abort();
    return 0;
}
