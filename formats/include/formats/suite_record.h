// SPDX-License-Identifier: Apache-2.0
// The bridge between the exchange spectrum and the suite's status record with its 32-bit counts,
// shared by the .dat and ASCII files, the analysis commands, the plot and acquisition.
#pragma once

#include "common/status_record.h"
#include "formats/spectrum.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formats {

// Channels 0 and 1 of a PHA spectrum in the suite's files and slots hold the live and real
// time, not counts.
inline constexpr int kTimeChannels = 2;

struct SuiteSpectrum {
    bool ok = false;
    std::string error;
    mca::McaStatus record{};
    std::vector<int32_t> counts; // kMaxChannels entries; channels from `channels` on are 0
    int channels = 0;
    int combineFactor = 1; // channels of the spectrum added into one
    // The file's calibration over these channels when the record cannot hold it (a degree above
    // 2: the record keeps the quadratic fitted to it, which a note says).
    std::optional<Calibration> fullCalibration;
    std::vector<std::string> notes; // fitToSuite's notes and what the record cannot hold
};

// A PHA record (the default record with the spectrum's size, times, start, calibration, title
// and ROIs) and its counts; channels 0 and 1 are 0 (counts there are left out: they are the
// time channels of the suite's files, which the file writers fill). The spectrum is combined or
// padded to a suite size first (notes say so). Times are stored in 10 ms units while they fit, else
// in seconds or 10 s. Fails when a count exceeds 2147483647 after combining.
SuiteSpectrum toSuiteRecord(Spectrum spectrum);
// The energy calibration a fit of the spectrum's peaks takes: the file's own when the record holds
// only a quadratic fitted to it, else the record's.
Calibration peakFitCalibration(const SuiteSpectrum& suite);
// Whether every coefficient fits the record's 32-bit floats, and the note when one does not.
bool fitsFloats(const Calibration& calibration);
std::string calibrationFloatNote(const Calibration& calibration);
// The record holds E = A ch² + B ch + C: a calibration of a higher degree becomes the quadratic
// fitted to its energies over the spectrum's channels. The note says so and how far off it is
// (the largest deviation in keV and its channel); "" when the calibration fits as it is.
std::string fitCalibrationToRecord(Spectrum& spectrum);
// The note for counts in channels 0 and 1 that a suite record leaves out, "" when they hold none.
std::string timeChannelNote(const Spectrum& spectrum);

// Seconds of one unit of the record's time-unit index (0..7); 0 for the external clock (8) and
// indices outside the list.
double timeUnitSeconds(int index);

// The spectrum of a PHA or MCS record and its counts; in PHA mode channels 0 and 1 (the times)
// count as 0. `notes` receives what was assumed (an
// external clock's times are taken as seconds). Fails on a negative count.
struct FromSuite {
    bool ok = false;
    std::string error;
    Spectrum spectrum;
    std::vector<std::string> notes;
};
FromSuite fromSuiteRecord(const mca::McaStatus& record, std::span<const int32_t> counts,
                          int channels);

} // namespace formats
