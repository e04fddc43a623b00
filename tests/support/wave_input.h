// SPDX-License-Identifier: Apache-2.0
// Sound-card input for tests: generated waveforms of a Cs-137 source and raw sample files of them
// as ALSA's file plugin reads them.
#pragma once

#include "wavegen.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

// Cs-137 alone (no background) at `cps` pulses a second, 16-bit, as a sound card samples it.
inline tessmux::wavegen::Options cs137Wave(double cps, double seconds, double sampleRate,
                                           uint64_t seed) {
    tessmux::wavegen::Options o;
    o.module.source = {{"Cs-137", 1.0}};
    o.module.rate_cps = cps;
    o.module.background_cps = 0;
    o.module.seed = seed;
    o.duration = seconds;
    o.sample_rate = sampleRate;
    o.bits = 16;
    return o;
}

// Samples as little-endian integers of `bits` bits (16, 24 or 32).
inline void writeRaw(const std::string& path, const std::vector<int32_t>& samples, int bits) {
    std::ofstream f(path, std::ios::binary);
    for (int32_t v : samples) {
        const uint32_t u = uint32_t(v);
        const char b[4] = {char(u & 0xff), char(u >> 8 & 0xff), char(u >> 16 & 0xff),
                           char(u >> 24 & 0xff)};
        f.write(b, bits / 8);
    }
}

} // namespace testutil
