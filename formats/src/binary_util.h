// SPDX-License-Identifier: Apache-2.0
// Little-endian fields of the binary spectrum files, and their texts. Callers check the bounds.
#pragma once

#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace formats::detail {

inline uint8_t byteAt(std::string_view b, std::size_t at) {
    return static_cast<uint8_t>(b[at]);
}
inline unsigned le16(std::string_view b, std::size_t at) {
    return unsigned(byteAt(b, at)) | unsigned(byteAt(b, at + 1)) << 8;
}
inline uint32_t le32(std::string_view b, std::size_t at) {
    return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16;
}
inline uint64_t le64(std::string_view b, std::size_t at) {
    return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32;
}
// An IEEE 754 single-precision number.
inline double leFloat(std::string_view b, std::size_t at) {
    return double(std::bit_cast<float>(le32(b, at)));
}
// A DEC PDP-11 single-precision number: sign, 8-bit exponent biased by 128 and a fraction
// 0.1fff... with its leading bit hidden, stored as two little-endian 16-bit words, the high word
// first. It is the IEEE number of the words swapped, divided by 4 (0 for a zero exponent).
inline double pdp11Float(std::string_view b, std::size_t at) {
    const uint32_t bits = uint32_t(le16(b, at)) << 16 | uint32_t(le16(b, at + 2));
    if (((bits >> 23) & 0xff) == 0) return 0.0;
    return double(std::bit_cast<float>(bits)) / 4;
}
// Bytes of an 8-bit code page as UTF-8 (each byte its Latin-1 character, so any bytes are text).
inline std::string latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size())).toStdString();
}
// The text up to its first NUL.
inline std::string_view cString(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

} // namespace formats::detail
