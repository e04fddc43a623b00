// SPDX-License-Identifier: Apache-2.0
// Small ORTEC CHN and Canberra CNF files written from a known spectrum, after the layouts that
// open readers of the field document (the suite reads these formats and never writes them).
#pragma once

#include "formats/spectrum.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace fixtures {

inline void put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
inline void put32(std::string& b, std::size_t at, uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
inline void put64(std::string& b, std::size_t at, uint64_t v) {
    put32(b, at, uint32_t(v));
    put32(b, at + 4, uint32_t(v >> 32));
}
inline void putText(std::string& b, std::size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

struct ChnSpec {
    std::vector<uint32_t> counts;
    uint32_t realTicks = 0, liveTicks = 0; // 20 ms
    std::string date = "12JAN141", hour = "15", minute = "12", second = "28";
    int16_t trailerKind = -102;
    float c = 0, b = 0, a = 0;
    std::string detector, sample;
    bool trailer = true;
};

inline std::string chnFile(const ChnSpec& s) {
    std::string f(32 + 4 * s.counts.size() + (s.trailer ? 512 : 0), '\0');
    put16(f, 0, 0xffff);
    put16(f, 2, 1);
    put16(f, 4, 1);
    putText(f, 6, s.second);
    put32(f, 8, s.realTicks);
    put32(f, 12, s.liveTicks);
    putText(f, 16, s.date);
    putText(f, 24, s.hour);
    putText(f, 26, s.minute);
    put16(f, 30, unsigned(s.counts.size() & 0xffff));
    for (std::size_t i = 0; i < s.counts.size(); ++i) put32(f, 32 + 4 * i, s.counts[i]);
    if (s.trailer) {
        const std::size_t t = 32 + 4 * s.counts.size();
        put16(f, t, uint16_t(s.trailerKind));
        put32(f, t + 4, std::bit_cast<uint32_t>(s.c));
        put32(f, t + 8, std::bit_cast<uint32_t>(s.b));
        put32(f, t + 12, std::bit_cast<uint32_t>(s.a));
        f[t + 256] = char(s.detector.size());
        putText(f, t + 257, s.detector);
        f[t + 320] = char(s.sample.size());
        putText(f, t + 321, s.sample);
    }
    return f;
}

// A PDP-11 single: the IEEE single of 4·v with its two 16-bit words swapped.
inline void putPdp11(std::string& b, std::size_t at, float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v * 4);
    put16(b, at, bits >> 16);
    put16(b, at + 2, bits & 0xffff);
}

// 100 ns units from 1858-11-17 of a calendar date and time.
inline uint64_t modifiedJulianTicks(const formats::DateTime& t) {
    const int y = t.year - (t.month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days1970 = int64_t(era) * 146097 + doe - 719468;
    const int64_t seconds = (days1970 + 40587) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return uint64_t(seconds) * 10000000u;
}

struct CnfSpec {
    std::vector<uint32_t> counts;
    double real = 0, live = 0; // seconds
    formats::DateTime start{2019, 7, 4, 23, 59, 58};
    float k[4] = {0, 0, 0, 0};
    std::string sample;
    uint32_t declaredChannels = 0; // 0: counts.size()
};

inline std::string cnfFile(const CnfSpec& s) {
    constexpr std::size_t kParam = 0x800, kTexts = 0x1000, kCounts = 0x1800;
    std::string f(kCounts + 0x200 + 4 * s.counts.size(), '\0');
    putText(f, 0x1e, "Associated");
    const uint32_t kinds[] = {0x12000, 0x12001, 0x12005};
    const std::size_t places[] = {kParam, kTexts, kCounts};
    for (std::size_t i = 0; i < 3; ++i) {
        put32(f, 0x70 + 0x30 * i, kinds[i]);
        put32(f, 0x70 + 0x30 * i + 0x0a, uint32_t(places[i]));
        put32(f, places[i], kinds[i]);
        put32(f, places[i] + 0x0a, uint32_t(places[i]));
    }
    put16(f, kParam + 0x22, 0x100); // calibration at 0x30 + 0x100
    put16(f, kParam + 0x24, 0x200); // times at 0x30 + 0x200
    put32(f, kParam + 0x30 + 0x89,
          s.declaredChannels ? s.declaredChannels : uint32_t(s.counts.size()));
    const std::size_t times = kParam + 0x30 + 0x200;
    put64(f, times + 0x01, modifiedJulianTicks(s.start));
    put64(f, times + 0x09, ~uint64_t(s.real * 1e7 + 0.5));
    put64(f, times + 0x11, ~uint64_t(s.live * 1e7 + 0.5));
    const std::size_t cal = kParam + 0x30 + 0x100;
    for (std::size_t i = 0; i < 4; ++i) putPdp11(f, cal + 0x44 + 4 * i, s.k[i]);
    putText(f, kTexts + 0x30, s.sample);
    for (std::size_t i = 0; i < s.counts.size(); ++i)
        put32(f, kCounts + 0x200 + 4 * i, s.counts[i]);
    return f;
}

} // namespace fixtures
