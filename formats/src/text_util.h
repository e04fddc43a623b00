// SPDX-License-Identifier: Apache-2.0
// Number and text helpers of the text readers and writers, all in the "C" locale.
#pragma once

#include "formats/spectrum.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats::detail {

std::string_view trim(std::string_view s);
std::string lower(std::string_view s);
// Lines without their CR LF, LF or CR ends.
std::vector<std::string_view> splitLines(std::string_view text);
// The lines of a text one at a time, without storing them (a file of a million empty lines
// costs nothing): while (lines.next(line)) ...
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : rest_(text) {}
    bool next(std::string_view& line);

private:
    std::string_view rest_;
    bool done_ = false;
};
// A word separator: space, tab, comma, or a line end (CR, LF), so that a list spread over several
// lines (as XML writers indent it) reads as one list.
constexpr bool isWordSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}
// Fields separated by any run of separators; at most `max` (the first ones).
std::vector<std::string_view> splitWords(std::string_view s, std::size_t max = SIZE_MAX);
// Calls `f(word)` for each word of splitWords without storing them; stops when `f` returns false.
template <typename F> bool forEachWord(std::string_view s, F&& f) {
    std::size_t i = 0;
    const auto sep = isWordSeparator;
    while (i < s.size()) {
        while (i < s.size() && sep(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !sep(s[i])) ++i;
        if (i > start && !f(s.substr(start, i - start))) return false;
    }
    return true;
}

// A whole decimal integer 0..2^64-1 (a leading "+" allowed); nothing for anything else.
std::optional<uint64_t> parseCount(std::string_view s);
// A decimal or exponent number, finite; nothing for anything else.
std::optional<double> parseNumber(std::string_view s);
// The shortest text that reads back as exactly `v`.
std::string numberText(double v);

// The reader's note for a start time it cannot read: the spectrum is read without one.
std::string unreadableStartNote(std::string_view text);

// ISO 8601 duration "PnDTnHnMnS" (fractions in the last part), and a plain number of seconds.
std::optional<double> parseDuration(std::string_view s);
// "PT300.5S"
std::string durationText(double seconds);

// Least-squares polynomial of degree 1 or 2 (fewer points lower the degree) through (ch, E).
std::optional<Calibration> fitCalibration(std::span<const double> channels,
                                          std::span<const double> energies);

// A deviation for a note: three significant digits, rounded up so that "at most" stays true.
std::string upperBoundText(double v);

// Files bring calibrations of degree 3 or 4; more terms than this are refused as not a
// calibration (and would make every energy cost their square).
inline constexpr std::size_t kMaxCalibrationTerms = 10;
// Calibration from coefficients in ascending powers (c, b, a, ...); fewer than two or more than
// kMaxCalibrationTerms are refused.
std::optional<Calibration> fromAscending(std::span<const double> coefficients);

} // namespace formats::detail
