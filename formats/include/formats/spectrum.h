// SPDX-License-Identifier: Apache-2.0
// The exchange formats' view of the suite's one spectrum type (common/spectrum.h).
//
// Counts are 64-bit: SPE, N42 and CSV hold any count, while the suite's .dat and ASCII files hold
// 0..2147483647 per channel (the programs keep signed 32-bit counts) and at most 8192 channels of
// the sizes 16, 32, ..., 8192. fitToSuite() makes a spectrum fit those files and says what it
// changed; nothing is cut silently.
#pragma once

#include "common/energy_calibration.h"
#include "common/spectrum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace formats {

// The shortest decimal text that reads back as exactly `v` ("300.5", "1e-07").
std::string shortestText(double v);
std::string shortestText(float v); // shortest for the float ("0.1", not "0.10000000149011612")

// Local date and time of the measurement start, to the second.
using DateTime = mca::DateTime;
bool isValid(const DateTime& t);
// "2024-05-01T13:45:10"
std::string isoText(const DateTime& t);
// Reads "YYYY-MM-DDThh:mm:ss" (a space for "T"), "MM/DD/YYYY hh:mm:ss", "YYYY/MM/DD hh:mm:ss" and
// "DD.MM.YYYY hh:mm:ss", with one or two digits for month, day and hour, a two-digit year (00..69
// for 2000..2069, 70..99 for 1970..1999), seconds optional, and a 12-hour clock ("3:12:28 PM").
// The time may be left out (midnight). A fraction of a second
// and a zone suffix are not kept (the time is the local time as written, to the second); with
// `dropped`, it names what was given and not kept ("" when nothing). Nothing when the text is not
// such a date.
std::optional<DateTime> parseDateTime(std::string_view text, std::string* dropped = nullptr);
// The reader's note for a start time that lost part of its text, or "" when nothing was lost.
std::string startTimeNote(const std::string& dropped);

// The energy calibration as a file brings it: a polynomial of any degree (E(ch), keV, ch the
// channel number from 0).
using Calibration = mca::EnergyCalibration;

// The suite's one spectrum type (common/spectrum.h).
using Roi = mca::SpectrumRoi;
using Spectrum = mca::Spectrum;

// The suite's file sizes.
inline constexpr int kSuiteMaxChannels = 8192;
inline constexpr int kSuiteMinChannels = 16;
inline constexpr uint64_t kSuiteMaxCount = 2147483647;

// Adds each run of `factor` channels (a power of two) into one. The calibration follows: channel
// k of the result stands for the middle of channels factor·k .. factor·k + factor - 1, so
// E'(k) = E(factor·k + (factor - 1)/2). ROIs become the combined channels they cover. False,
// with `spectrum` unchanged, when a sum exceeds 2^64 - 1.
bool combineChannels(Spectrum& spectrum, int factor);

// combineChannels' adjustment of the calibration, E'(k) = E(factor·k + (factor - 1)/2), and its
// inverse (the calibration of the original channels for one found on combined channels).
using mca::combinedCalibration;
using mca::uncombinedCalibration;

// What fitToSuite did, for the operator.
struct SuiteFit {
    bool ok = true;
    std::string error;              // why the spectrum cannot be fitted (ok false)
    int combineFactor = 1;          // channels added into one
    std::size_t paddedFrom = 0;     // channel count before zeros were added (0: none)
    std::vector<std::string> notes; // one sentence per change
};
// Combines a spectrum of more than 8192 channels by the smallest power of two that fits and pads
// a channel count that is not one of 16, 32, ..., 8192 with zero channels up to the next one.
// Fails (spectrum unchanged) when the spectrum has no channels.
SuiteFit fitToSuite(Spectrum& spectrum);

} // namespace formats
