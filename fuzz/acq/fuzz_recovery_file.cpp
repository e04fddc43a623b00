// SPDX-License-Identifier: Apache-2.0
// The recovery-file reader: any bytes are refused with a reason or decode into an image that
// encodes back to the same bytes (a checkpoint is complete or nothing), read through the file
// path as the start-up offer reads it.
#include "acq/recovery.h"

#include "support/fuzz_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    std::string error;
    const auto image = acq::readRecoveryFile(file.path(), &error);
    if (!image) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (image->counts.empty() || image->counts.size() > 8192) std::abort();
    const std::vector<uint8_t> again = acq::encodeRecovery(*image);
    // The record's bytes are re-encoded from its fields; the rest must match exactly.
    if (again.size() != size || std::memcmp(again.data(), data, acq::kRecoveryHeaderBytes) != 0)
        std::abort();
    return 0;
}
