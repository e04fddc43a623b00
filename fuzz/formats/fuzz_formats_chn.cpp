// SPDX-License-Identifier: Apache-2.0
// The ORTEC CHN binary reader: any bytes; what it reads goes through every writer.
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzzcheck::readAndCheck(bytes, formats::Format::Chn, 0);
    return 0;
}
