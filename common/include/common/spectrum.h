// SPDX-License-Identifier: Apache-2.0
// One spectrum as a value, below every program: the exchange formats read and write it, the
// command line and the analysis take it, and the renderer may. Independent of any file layout;
// the 1024-byte status record with its 32-bit counts stays what the suite's files and the peers
// store (formats/suite_record.h converts between the two).
//
// Counts are 64-bit: SPE, N42 and CSV hold any count.
#pragma once

#include "common/energy_calibration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mca {

// Local date and time of the measurement start, to the second.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTime&) const = default;
};

struct SpectrumRoi {
    int64_t first = 0; // channels, inclusive
    int64_t last = 0;
    bool operator==(const SpectrumRoi&) const = default;
};

struct Spectrum {
    std::vector<uint64_t> counts;
    double liveTime = 0.0; // seconds
    double realTime = 0.0; // seconds
    std::optional<DateTime> start;
    std::optional<EnergyCalibration> calibration; // a polynomial of any degree
    std::string title;                            // UTF-8, one line
    std::string remarks;                          // UTF-8, may hold several lines
    std::vector<SpectrumRoi> rois;

    uint64_t total() const; // saturates at 2^64 - 1
};

} // namespace mca
