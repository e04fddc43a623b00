// SPDX-License-Identifier: Apache-2.0
// Splitting and reading the comma-separated texts of the suite (ASCII spectra, clipboard texts).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mca {

// Fields between any of the separator characters; an empty text gives one empty field.
inline std::vector<std::string_view> splitFields(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find_first_of(separators, start);
        out.push_back(s.substr(start, pos == s.npos ? s.npos : pos - start));
        if (pos == s.npos) return out;
        start = pos + 1;
    }
}

// A decimal number as "%ld" reads it: leading blanks, an optional sign, digits; the rest of the
// field is ignored. Out-of-range values saturate. Nothing when there are no digits.
inline std::optional<long long> leadingNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (p == s.data()) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        v = s.front() == '-' ? std::numeric_limits<long long>::min()
                             : std::numeric_limits<long long>::max();
    return v;
}

// A number limited to the range of the field it goes into.
template <typename T> T clampTo(long long v) {
    return static_cast<T>(
        std::clamp<long long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A JSON string literal: quotes and backslashes escaped, control characters as \u00XX; other
// bytes (UTF-8) as they are.
inline std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A JSON number: the shortest text that reads back as exactly `v`, or null for an infinity or a
// NaN (JSON has no such numbers). Every JSON output of the suite writes its numbers with it.
template <typename T>
requires std::is_floating_point_v<T> std::string jsonNumber(T v) {
    char buf[64];
    if (!std::isfinite(v)) return "null";
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("null");
}

} // namespace mca
