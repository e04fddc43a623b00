// SPDX-License-Identifier: Apache-2.0
// Conversion between the code page 932 bytes of files and Qt text, at the file boundary.
// Uses the "windows-31j" converter (backslash stays a backslash, unlike glibc's SHIFT_JIS).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace mca {

// Invalid byte sequences become U+FFFD; a lone lead byte at the end is dropped.
QString fromCp932(std::string_view bytes);
// Characters without a code page 932 form become "?".
std::string toCp932(const QString& text);
// As toCp932, cut to at most maxBytes bytes between whole characters.
std::string toCp932(const QString& text, std::size_t maxBytes);

} // namespace mca
