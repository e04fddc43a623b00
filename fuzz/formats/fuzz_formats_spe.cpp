// SPDX-License-Identifier: Apache-2.0
// The IAEA SPE text reader: any bytes.
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzzcheck::readAndCheck(text, formats::Format::Spe, size % 3);
    return 0;
}
