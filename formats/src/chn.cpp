// SPDX-License-Identifier: Apache-2.0
// ORTEC CHN (binary, read only): a 32-byte header, 32-bit counts, and a trailer of 512 bytes.
//
//   header   0 int16 -1            2 MCA number        4 segment
//            6 "SS" start seconds  8 uint32 real time in 20 ms ticks   12 uint32 live time
//           16 "DDMMMYY" start date, 23 '1' for the years from 2000    24 "HH"  26 "MM"
//           28 uint16 first channel   30 uint16 channel count (0 for 65536)
//   counts  32 uint32 each, little-endian
//   trailer  0 int16 -101 (linear) or -102 (quadratic calibration)    4 float offset, slope,
//            quadratic term (keV)   256 length + 63 bytes detector text   320 length + 63 bytes
//            sample text
#include "binary_util.h"
#include "formats_impl.h"
#include "text_util.h"

#include <cmath>

namespace formats::detail {

namespace {

constexpr std::size_t kHeader = 32;

// "DDMMMYY" + century + "HH" "MM" and the seconds "SS"; nothing when the fields are not a date.
std::optional<DateTime> chnStart(std::string_view b) {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const auto two = [&b](std::size_t at) -> std::optional<int> {
        const char c0 = b[at], c1 = b[at + 1];
        if (c0 == ' ' && c1 >= '0' && c1 <= '9') return c1 - '0';
        if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return std::nullopt;
        return (c0 - '0') * 10 + (c1 - '0');
    };
    DateTime t;
    const auto day = two(16), year = two(21), hour = two(24), minute = two(26), second = two(6);
    if (!day || !year || !hour || !minute || !second) return std::nullopt;
    const std::string month = lower(b.substr(18, 3));
    for (int m = 0; m < 12; ++m)
        if (month == lower(kMonths[m])) t.month = m + 1;
    t.day = *day;
    t.year = (b[23] == '1' ? 2000 : 1900) + *year;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;
    if (!isValid(t)) return std::nullopt;
    return t;
}

} // namespace

ReadResult parseChn(std::string_view b) {
    if (b.size() < kHeader)
        return failure(Format::Chn, "the file has " + std::to_string(b.size()) +
                                        " bytes: the 32-byte CHN header is truncated");
    if (le16(b, 0) != 0xffff)
        return failure(Format::Chn, "not a CHN file: it does not begin with the value -1");
    ReadResult out;
    out.format = Format::Chn;
    Spectrum& s = out.spectrum;
    std::size_t n = le16(b, 30);
    // 65536 channels do not fit the 16-bit count, which is 0 then.
    if (n == 0 && b.size() >= kHeader + 4 * 65536) n = 65536;
    if (n == 0) return failure(Format::Chn, "the header gives no channel count");
    if (b.size() < kHeader + 4 * n)
        return failure(Format::Chn, "the header declares " + std::to_string(n) +
                                        " channels; the file holds " +
                                        std::to_string((b.size() - kHeader) / 4));
    s.counts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s.counts.push_back(le32(b, kHeader + 4 * i));
    if (const unsigned first = le16(b, 28); first != 0)
        out.notes.push_back("the file's first channel is " + std::to_string(first) +
                            "; channels are counted from it");
    s.realTime = le32(b, 8) * 0.02;
    s.liveTime = le32(b, 12) * 0.02;
    s.start = chnStart(b);
    if (!s.start) {
        const std::string_view date = b.substr(16, 8);
        if (date.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos)
            out.notes.push_back(unreadableStartNote(latin1(cString(b.substr(16, 12)))));
    }
    const std::string_view trailer = b.substr(kHeader + 4 * n);
    if (trailer.size() >= 16) {
        const int16_t kind = int16_t(le16(trailer, 0));
        if (kind == -101 || kind == -102) {
            const double c = leFloat(trailer, 4), k = leFloat(trailer, 8);
            const double a = kind == -102 ? leFloat(trailer, 12) : 0.0;
            if (!std::isfinite(a) || !std::isfinite(k) || !std::isfinite(c))
                out.notes.push_back("the energy calibration is not a set of finite numbers; "
                                    "the counts are read without it");
            else if (a != 0 || k != 0 || c != 0)
                s.calibration = Calibration::quadratic(a, k, c);
        } else {
            out.notes.push_back("the trailer is of an unknown kind (" + std::to_string(kind) +
                                "); no calibration read");
        }
    } else {
        out.notes.push_back("the file has no trailer: no calibration");
    }
    const auto text = [&trailer](std::size_t at) {
        if (trailer.size() < at + 64) return std::string();
        const std::size_t len = std::min<std::size_t>(uint8_t(trailer[at]), 63);
        return std::string(trim(latin1(cString(trailer.substr(at + 1, len)))));
    };
    const std::string detector = text(256);
    s.title = text(320);
    if (!detector.empty()) s.remarks = "Detector: " + detector;
    SpectrumEntry e = singleEntry(n);
    e.detector = detector;
    out.entries.push_back(e);
    out.ok = true;
    return out;
}

} // namespace formats::detail
