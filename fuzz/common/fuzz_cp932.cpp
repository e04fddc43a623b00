// SPDX-License-Identifier: Apache-2.0
// Code page 932 decoding and the cut between whole characters.
#include "common/cp932.h"
#include "common/cp932_bytes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = mca::fromCp932(bytes);
    const std::string back = mca::toCp932(text, 63);
    if (back.size() > 63) std::abort();
    const std::size_t cut = mca::cp932CutLength(bytes, size / 2);
    if (cut > size / 2) std::abort();
    return 0;
}
