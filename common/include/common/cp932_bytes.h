// SPDX-License-Identifier: Apache-2.0
// Byte-level rules of code page 932 text that need no converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mca {

// True for a byte that starts a two-byte character.
constexpr bool isCp932LeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The longest prefix of `bytes` of at most `maxBytes` bytes that does not split a two-byte
// character.
std::size_t cp932CutLength(std::string_view bytes, std::size_t maxBytes);

} // namespace mca
