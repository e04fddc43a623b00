// SPDX-License-Identifier: Apache-2.0
// The checked export: write, read back and compare.
#pragma once

#include "formats/spectrum_io.h"

#include <string>
#include <vector>

namespace formats {

struct Comparison {
    bool equal = true;
    std::vector<std::string> differences; // one sentence each, the first few of each kind
    std::size_t channelsCompared = 0;
    std::size_t channelsDiffering = 0;
    uint64_t total = 0; // counts written (channels 0 and 1 of a suite file are times, not counts)
    double liveTimeDifference = 0.0; // seconds, read back - expected
    double realTimeDifference = 0.0;
    double energyDifference = 0.0; // largest |ΔE| over the channels compared, keV
};
// Compares `actual` with `expected` field by field: channel count, every channel, the total, and
// what the precision says the format holds: live and real time, start, calibration (the energy of
// the first, middle and last channel), title, ROIs.
Comparison compareSpectra(const Spectrum& expected, const Spectrum& actual, const Precision& p);

struct RoundTripResult {
    bool ok = false;   // written, read back and equal
    std::string error; // the write or the read-back failed: why
    Format format = Format::Csv;
    std::string path;
    std::vector<std::string> notes; // what the format could not hold (from prepareForFormat)
    Precision precision;            // what was compared, and how closely
    Comparison comparison;
    // "round trip: 4096 channels, live and real time, start, calibration equal" or the
    // differences; several lines.
    std::string summary() const;
};

// Writes `spectrum` to a new file beside `path` in `format`, reads it back and compares it with
// what the format holds of the spectrum, and only then renames it to `path` (a link there is
// replaced, not followed). A failed write, read-back or comparison is not ok and leaves `path`
// as it was, with no new file behind.
RoundTripResult exportChecked(const Spectrum& spectrum, const std::string& path, Format format);

} // namespace formats
