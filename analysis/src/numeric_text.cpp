// SPDX-License-Identifier: Apache-2.0
#include "analysis/numeric_text.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace analysis {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

} // namespace

bool acceptsKey(char key, NumericField kind) {
    if (isDigit(key)) return true;
    return kind != NumericField::Digits && (key == '.' || key == '-');
}

bool isValidNumericText(std::string_view text, NumericField kind) {
    if (kind == NumericField::SignedDecimal && !text.empty() && text.front() == '-')
        text.remove_prefix(1);
    bool dot = false;
    for (char c : text) {
        if (isDigit(c)) continue;
        if (c == '.' && kind != NumericField::Digits && !dot) {
            dot = true;
            continue;
        }
        return false;
    }
    return true;
}

TypedChange typedChange(std::string_view lastValid, std::string_view typed, NumericField kind) {
    std::string text = trimmed(typed);
    if (isValidNumericText(text, kind)) return {text, 0};
    const int back = static_cast<int>(text.size()) - static_cast<int>(lastValid.size());
    return {std::string(lastValid), back};
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<int32_t> scanInt(std::string_view text) {
    std::string_view s = skipBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !isDigit(s.front())) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (!isDigit(c)) break;
        v = v * 10 + (c - '0');
        if (v > int64_t(1) << 32) v = int64_t(1) << 32; // saturated, well beyond 32 bits
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::optional<float> scanFloat(std::string_view text) {
    std::string_view s = skipBlanks(text);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt; // "+-" is no number
    }
    // Only decimal notation: "inf", "nan" and hexadecimal floats are no numbers of a dialog.
    std::string_view body = s;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    if (body.empty() || !(isDigit(body.front()) || body.front() == '.')) return std::nullopt;
    float v = 0.0f;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string format(const char* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, copy);
        out.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return out;
}

} // namespace analysis
