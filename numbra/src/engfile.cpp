// SPDX-License-Identifier: Apache-2.0
// Energy table file: 20 little-endian floats, no header.
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {
constexpr size_t kItemBytes = 4;
}

extern "C" {

int32_t FileEngRead(const char* fileName, void* buffer, int32_t n) {
    if (!fileName) return -11;
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) return -11;
    const size_t items = n > 0 ? static_cast<size_t>(n) : 0;
    // A file known to be too short is refused before anything is allocated for it.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && static_cast<size_t>(size) < items * kItemBytes) {
            std::fclose(file);
            return -12;
        }
        std::rewind(file);
    }
    // Read into a scratch buffer so that a short file leaves the caller's buffer as it was.
    numbra::HeapArray<unsigned char> scratch(static_cast<int64_t>(items * kItemBytes));
    size_t got = 0;
    if (scratch && (items == 0 || buffer)) got = std::fread(scratch.get(), kItemBytes, items, file);
    std::fclose(file);
    if (!scratch || got < items || (items > 0 && !buffer)) return -12;
    if (items > 0) std::memcpy(buffer, scratch.get(), items * kItemBytes);
    return 0;
}

int32_t FileEngWrite(const char* fileName, const void* buffer, int32_t n) {
    if (!fileName) return -11;
    std::FILE* file = std::fopen(fileName, "wb");
    if (!file) return -11;
    const size_t items = n > 0 ? static_cast<size_t>(n) : 0;
    size_t put = 0;
    if (items > 0 && buffer) put = std::fwrite(buffer, kItemBytes, items, file);
    // A failed flush at close loses data as surely as a short write.
    const bool closed = std::fclose(file) == 0;
    if (put < items || !closed) return -13;
    return 0;
}

} // extern "C"
