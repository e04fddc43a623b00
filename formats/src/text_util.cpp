// SPDX-License-Identifier: Apache-2.0
#include "text_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace formats::detail {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

bool LineCursor::next(std::string_view& line) {
    if (rest_.empty()) return false;
    std::size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) end = rest_.size();
    line = rest_.substr(0, end);
    if (end < rest_.size() && rest_[end] == '\r' && end + 1 < rest_.size() &&
        rest_[end + 1] == '\n')
        ++end;
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    return true;
}

std::vector<std::string_view> splitWords(std::string_view s, std::size_t max) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    const auto sep = isWordSeparator;
    while (i < s.size() && words.size() < max) {
        while (i < s.size() && sep(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !sep(s[i])) ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

std::optional<uint64_t> parseCount(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parseNumber(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string numberText(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string unreadableStartNote(std::string_view text) {
    return "start time \"" + std::string(trim(text).substr(0, 40)) +
           "\" is not a date the reader knows; the spectrum is read without a start time";
}

std::optional<double> parseDuration(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    if (s.front() != 'P' && s.front() != 'p') {
        const auto v = parseNumber(s);
        if (!v || *v < 0) return std::nullopt;
        return v;
    }
    s.remove_prefix(1);
    double total = 0;
    bool inTime = false;
    bool any = false;
    while (!s.empty()) {
        if (s.front() == 'T' || s.front() == 't') {
            if (inTime) return std::nullopt;
            inTime = true;
            s.remove_prefix(1);
            continue;
        }
        std::size_t n = 0;
        while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
        if (n == 0 || n == s.size()) return std::nullopt;
        const auto v = parseNumber(s.substr(0, n));
        if (!v) return std::nullopt;
        const char unit = char(s[n] & ~0x20);
        double factor = 0;
        if (!inTime && unit == 'D')
            factor = 86400;
        else if (!inTime && unit == 'W')
            factor = 7 * 86400;
        else if (inTime && unit == 'H')
            factor = 3600;
        else if (inTime && unit == 'M')
            factor = 60;
        else if (inTime && unit == 'S')
            factor = 1;
        else
            return std::nullopt; // years and months have no fixed length
        total += *v * factor;
        any = true;
        s.remove_prefix(n + 1);
    }
    if (!any || !std::isfinite(total)) return std::nullopt;
    return total;
}

std::string durationText(double seconds) {
    // Without an exponent, which a duration has no place for: the shortest fixed-point text that
    // reads back as exactly `seconds` (long for very large or very small values, but exact).
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    return "PT" + (ec == std::errc() ? std::string(buf, end) : std::string("0")) + "S";
}

std::optional<Calibration> fitCalibration(std::span<const double> x, std::span<const double> y) {
    return mca::fitCalibration(x, y, std::min(x.size(), y.size()) >= 3 ? 2 : 1);
}

std::string upperBoundText(double v) {
    if (!(v > 0) || !std::isfinite(v)) return numberText(v);
    const double step = std::pow(10.0, std::floor(std::log10(v)) - 2);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3g", std::ceil(v / step * (1 - 1e-12)) * step);
    return buf;
}

std::optional<Calibration> fromAscending(std::span<const double> k) {
    if (k.size() < 2 || k.size() > kMaxCalibrationTerms) return std::nullopt;
    return Calibration::ascending(k);
}

} // namespace formats::detail
