// SPDX-License-Identifier: Apache-2.0
#include "formats/spectrum.h"

#include "text_util.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <limits>

namespace formats {

std::string shortestText(double v) {
    return detail::numberText(v);
}

std::string shortestText(float v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

bool isValid(const DateTime& t) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= kDays[t.month - 1] && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 60;
}

std::string isoText(const DateTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

namespace {

// Leading digits of s as an int (at most 4 digits); advances s.
std::optional<int> takeInt(std::string_view& s, std::size_t maxDigits) {
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && n < maxDigits && s[n] >= '0' && s[n] <= '9') v = v * 10 + (s[n++] - '0');
    if (n == 0) return std::nullopt;
    s.remove_prefix(n);
    return v;
}

bool take(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// A year written with two digits: 70..99 are 1970..1999, 00..69 are 2000..2069 (no spectrum file
// is older than 1970).
int fullYear(int y, std::size_t digits) {
    if (digits > 2) return y;
    return y < 70 ? 2000 + y : 1900 + y;
}

// "AM" or "PM" (any case, with or without dots) at the start of s; advances s.
std::optional<bool> takeMeridiem(std::string_view& s) {
    if (s.size() < 2) return std::nullopt;
    const char c0 = char(s[0] & ~0x20);
    std::size_t n = 1;
    if (n < s.size() && s[n] == '.') ++n;
    if (c0 != 'A' && c0 != 'P') return std::nullopt;
    if (n >= s.size() || char(s[n] & ~0x20) != 'M') return std::nullopt;
    ++n;
    if (n < s.size() && s[n] == '.') ++n;
    s.remove_prefix(n);
    return c0 == 'P';
}

} // namespace

std::optional<DateTime> parseDateTime(std::string_view text, std::string* dropped) {
    std::string_view s = detail::trim(text);
    std::string lost;
    DateTime t;
    const std::size_t before = s.size();
    std::optional<int> first = takeInt(s, 4);
    if (!first) return std::nullopt;
    const std::size_t firstDigits = before - s.size();
    if (take(s, '-')) { // YYYY-MM-DD
        const auto m = takeInt(s, 2);
        if (!m || !take(s, '-')) return std::nullopt;
        const auto d = takeInt(s, 2);
        if (!d) return std::nullopt;
        t.year = *first, t.month = *m, t.day = *d;
    } else if (take(s, '/')) {
        const auto second = takeInt(s, 2);
        if (!second || !take(s, '/')) return std::nullopt;
        const std::size_t left = s.size();
        const auto third = takeInt(s, 4);
        if (!third) return std::nullopt;
        if (firstDigits == 4) // YYYY/MM/DD
            t.year = *first, t.month = *second, t.day = *third;
        else // MM/DD/YYYY or MM/DD/YY
            t.year = fullYear(*third, left - s.size()), t.month = *first, t.day = *second;
    } else if (take(s, '.')) { // DD.MM.YYYY or DD.MM.YY
        if (firstDigits > 2) return std::nullopt;
        const auto m = takeInt(s, 2);
        if (!m || !take(s, '.')) return std::nullopt;
        const std::size_t left = s.size();
        const auto y = takeInt(s, 4);
        if (!y) return std::nullopt;
        t.year = fullYear(*y, left - s.size()), t.month = *m, t.day = *first;
    } else {
        return std::nullopt;
    }
    if (!s.empty()) {
        if (!take(s, 'T') && !take(s, ' ')) return std::nullopt;
        while (take(s, ' ')) {
        }
        const auto h = takeInt(s, 2);
        if (!h || !take(s, ':')) return std::nullopt;
        const auto mi = takeInt(s, 2);
        if (!mi) return std::nullopt;
        t.hour = *h, t.minute = *mi;
        if (take(s, ':')) {
            const auto sec = takeInt(s, 2);
            if (!sec) return std::nullopt;
            t.second = *sec;
        }
        if (!s.empty() && (s.front() == '.' || s.front() == ',')) { // fraction of a second
            std::size_t n = 1;
            while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
            const std::string_view digits = s.substr(1, n - 1);
            if (digits.find_first_not_of('0') != std::string_view::npos)
                lost = "the fraction of a second (" + std::string(s.substr(0, n)) + ")";
            s.remove_prefix(n);
        }
        s = detail::trim(s);
        // A 12-hour clock: 12:xx AM is just after midnight, 12:xx PM just after noon.
        if (const auto pm = takeMeridiem(s)) {
            if (t.hour < 1 || t.hour > 12) return std::nullopt;
            t.hour = t.hour % 12 + (*pm ? 12 : 0);
            s = detail::trim(s);
        }
        // A zone: "Z", "+hh:mm", "-hhmm"; the local time as written is kept.
        if (!s.empty() && s != "Z" && s.front() != '+' && s.front() != '-') return std::nullopt;
        if (!s.empty())
            lost += (lost.empty() ? "" : " and ") + std::string("the zone ") + std::string(s);
    }
    if (!isValid(t)) return std::nullopt;
    if (dropped) *dropped = lost;
    return t;
}

std::string startTimeNote(const std::string& dropped) {
    if (dropped.empty()) return {};
    return "start time: " + dropped + " not kept (the suite keeps the local time to the second)";
}

bool combineChannels(Spectrum& s, int factor) {
    if (factor <= 1 || !std::has_single_bit(unsigned(factor))) return factor == 1;
    const std::size_t n = (s.counts.size() + std::size_t(factor) - 1) / std::size_t(factor);
    std::vector<uint64_t> out(n, 0);
    for (std::size_t i = 0; i < s.counts.size(); ++i) {
        uint64_t& sum = out[i / std::size_t(factor)];
        if (s.counts[i] > std::numeric_limits<uint64_t>::max() - sum) return false;
        sum += s.counts[i];
    }
    s.counts = std::move(out);
    if (s.calibration) s.calibration = combinedCalibration(*s.calibration, factor);
    for (Roi& r : s.rois) {
        r.first /= factor;
        r.last /= factor;
    }
    return true;
}

SuiteFit fitToSuite(Spectrum& s) {
    SuiteFit fit;
    const std::size_t n = s.counts.size();
    if (n == 0) {
        fit.ok = false;
        fit.error = "the spectrum has no channels";
        return fit;
    }
    int factor = 1;
    while (n > std::size_t(kSuiteMaxChannels) * std::size_t(factor)) factor *= 2;
    if (factor > 1) {
        if (!combineChannels(s, factor)) {
            fit.ok = false;
            fit.error = "combining channels would exceed 2^64-1 counts";
            return fit;
        }
        fit.combineFactor = factor;
        fit.notes.push_back(std::to_string(n) + " channels combined by " + std::to_string(factor) +
                            " into " + std::to_string(s.counts.size()) +
                            " (the suite holds at most 8192); calibration adjusted");
    }
    const std::size_t have = s.counts.size();
    const std::size_t size = std::max<std::size_t>(kSuiteMinChannels, std::bit_ceil(have));
    if (size != have) {
        s.counts.resize(size, 0);
        fit.paddedFrom = have;
        fit.notes.push_back(std::to_string(have) + " channels padded with zero channels to " +
                            std::to_string(size));
    }
    return fit;
}

} // namespace formats
