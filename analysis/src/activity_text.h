// SPDX-License-Identifier: Apache-2.0
// Text helpers of the activity files (certificate, efficiency file, nuclide tables): CSV lines,
// numbers in the "C" locale, and quoting for the writers.
#pragma once

#include "csv_record.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

inline std::string trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

inline bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A finite number, the whole (trimmed) text, "C" locale; nothing otherwise.
inline std::optional<double> parseNumber(std::string_view text) {
    const std::string t = trimmed(text);
    if (t.empty() || t.size() > 64) return std::nullopt;
    const char* first = t.data();
    if (*first == '+') ++first;
    double v = 0.0;
    const auto r = std::from_chars(first, t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Shortest text that reads back as the same double.
inline std::string numberText(double v) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

struct CsvLine {
    int number = 0; // 1-based line number in the text
    std::vector<std::string> fields;
};

// The records of a CSV text: empty lines and lines starting with "#" are skipped.
inline std::vector<CsvLine> csvLines(std::string_view text) {
    std::vector<CsvLine> out;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::string t = trimmed(line);
        if (t.empty() || t.front() == '#') continue;
        out.push_back({number, gammadata::splitCsvRecord(line)});
    }
    return out;
}

// A field for a CSV record: quoted when it holds a comma, quote or line end, or starts with "#"
// (a record that starts with it would read as a comment).
inline std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos && trimmed(text) == text &&
        (text.empty() || text.front() != '#'))
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r' || c == '\n') c = ' '; // one record per line
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace analysis
