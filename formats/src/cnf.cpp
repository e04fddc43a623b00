// SPDX-License-Identifier: Apache-2.0
// Canberra CNF (binary, read only): a list of 48-byte section headers from byte 0x70, each with
// the section's kind (uint32 at 0) and its place in the file (uint32 at 0x0a); a section repeats
// its header and its data follows 0x30 bytes after its start. Sections read:
//
//   0x12000 parameters: channel count (uint32 at 0x30 + 0x89); at 0x30 + uint16[0x24] the times
//           (uint64 at +0x01 the start, 100 ns units from 17 Nov 1858; at +0x09 the real and at
//           +0x11 the live time, 100 ns units, stored inverted); at 0x30 + uint16[0x22] the
//           energy calibration, PDP-11 floats A0..A3 at +0x44, E = A0 + A1 ch + A2 ch² + A3 ch³
//   0x12001 texts: the sample's name (64 bytes at 0x30)
//   0x12005 counts: uint32 each from 0x200
#include "binary_util.h"
#include "formats_impl.h"
#include "text_util.h"

#include <cmath>

namespace formats::detail {

namespace {

constexpr std::size_t kSectionList = 0x70;
constexpr std::size_t kSectionHeader = 0x30;
constexpr std::size_t kMaxSections = 256;
constexpr uint32_t kParameters = 0x12000;
constexpr uint32_t kTexts = 0x12001;
constexpr uint32_t kCounts = 0x12005;

// 100 ns units from 1858-11-17 (the modified Julian day 0) to the calendar date and time.
DateTime fromModifiedJulian(uint64_t ticks) {
    const uint64_t seconds = ticks / 10000000u;
    // Days from 1970-01-01 of the civil calendar (proleptic Gregorian), then the inverse of the
    // days-from-civil count.
    const int64_t days = int64_t(seconds / 86400) - 40587;
    const int64_t secs = int64_t(seconds % 86400);
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    DateTime t;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2));
    t.hour = int(secs / 3600);
    t.minute = int(secs / 60 % 60);
    t.second = int(secs % 60);
    return t;
}

// A duration stored inverted (all bits flipped), in 100 ns units; 0 stands for none given.
std::optional<double> duration(uint64_t stored) {
    if (stored == 0) return 0.0;
    const double seconds = double(~stored) * 1e-7;
    if (!(seconds <= 1e10)) return std::nullopt; // some 300 years: not a time
    return seconds;
}

} // namespace

ReadResult parseCnf(std::string_view b) {
    const auto fits = [&b](std::size_t at, std::size_t n) {
        return at <= b.size() && n <= b.size() - at;
    };
    std::size_t parameters = 0, texts = 0, counts = 0;
    for (std::size_t i = 0;; ++i) {
        const std::size_t at = kSectionList + i * kSectionHeader;
        if (i == kMaxSections || !fits(at, 14))
            return failure(Format::Cnf, "the list of sections is truncated or has no end");
        const uint32_t kind = le32(b, at);
        if (kind == 0) break;
        const std::size_t place = le32(b, at + 0x0a);
        std::size_t* target = kind == kParameters ? &parameters
                              : kind == kTexts    ? &texts
                              : kind == kCounts   ? &counts
                                                  : nullptr;
        if (!target || *target) continue; // the first of each kind is read
        if (place == 0 || !fits(place, kSectionHeader) || le32(b, place) != kind)
            return failure(Format::Cnf, "section " + std::to_string(i + 1) +
                                            " does not lie where the list says (byte " +
                                            std::to_string(place) + ")");
        *target = place;
    }
    if (!parameters) return failure(Format::Cnf, "no parameter section: not a spectrum");
    if (!counts) return failure(Format::Cnf, "no channel data section: not a spectrum");
    if (!fits(parameters, 0x30 + 0x89 + 4))
        return failure(Format::Cnf, "the parameter section is truncated");
    ReadResult out;
    out.format = Format::Cnf;
    Spectrum& s = out.spectrum;
    const uint32_t n = le32(b, parameters + 0x30 + 0x89);
    if (n == 0 || n > kMaxReadChannels)
        return failure(Format::Cnf, "the channel count " + std::to_string(n) + " is not one of " +
                                        "1.." + std::to_string(kMaxReadChannels));
    if (!fits(counts + 0x200, 4 * std::size_t(n)))
        return failure(Format::Cnf,
                       std::to_string(n) + " channels declared; the channel data is truncated");
    s.counts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s.counts.push_back(le32(b, counts + 0x200 + 4 * i));

    const std::size_t times = parameters + 0x30 + le16(b, parameters + 0x24);
    if (!fits(times, 0x19)) return failure(Format::Cnf, "the times lie beyond the file's end");
    const auto real = duration(le64(b, times + 0x09));
    const auto live = duration(le64(b, times + 0x11));
    if (!real || !live) return failure(Format::Cnf, "the live or real time is not a duration");
    s.realTime = *real;
    s.liveTime = *live;
    if (const uint64_t start = le64(b, times + 0x01); start != 0) {
        s.start = fromModifiedJulian(start);
        if (!isValid(*s.start)) {
            s.start.reset();
            out.notes.push_back("the start time is not a date; the spectrum is read without one");
        }
    }

    const std::size_t cal = parameters + 0x30 + le16(b, parameters + 0x22);
    if (fits(cal, 0x54)) {
        double k[4];
        for (int i = 0; i < 4; ++i) k[i] = pdp11Float(b, cal + 0x44 + 4 * std::size_t(i));
        if (!std::isfinite(k[0]) || !std::isfinite(k[1]) || !std::isfinite(k[2]) ||
            !std::isfinite(k[3])) {
            out.notes.push_back("the energy calibration is not a set of finite numbers; the "
                                "counts are read without it");
        } else if (k[1] != 0) { // no slope: the file has no calibration
            s.calibration = Calibration::ascending({k[0], k[1], k[2], k[3]});
        }
    } else {
        out.notes.push_back("the energy calibration lies beyond the file's end; none read");
    }
    if (texts && fits(texts, 0x30 + 0x40))
        s.title = std::string(trim(latin1(cString(b.substr(texts + 0x30, 0x40)))));
    out.entries.push_back(singleEntry(n));
    out.ok = true;
    return out;
}

} // namespace formats::detail
