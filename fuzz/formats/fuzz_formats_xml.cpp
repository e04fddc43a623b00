// SPDX-License-Identifier: Apache-2.0
// The XML readers: N42 2006 and 2011 and the pocket spectrometer XML, chosen by the root element
// as a file without a known extension is read (other text reaches the other readers).
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzzcheck::readAndCheck(text, std::nullopt, size % 3);
    return 0;
}
