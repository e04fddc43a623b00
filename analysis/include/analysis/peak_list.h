// SPDX-License-Identifier: Apache-2.0
// The peak search's results judged for the operator:
// - each net area with its standard uncertainty and whether it makes a peak (significant,
//   negative, or not measured at all: a multiplet split into shares beyond the group's counts);
// - where a search stopped when it reached its peak limit, and how to reach the channels above;
// - a search over the whole spectrum in consecutive passes, each within the library's limit.
#pragma once

#include "analysis/calibration_check.h"
#include "numbra/numbra.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace analysis {

enum class AreaStatus {
    Peak,           // net area at least kSignificantSigmas standard uncertainties
    NotSignificant, // 0 <= net area < kSignificantSigmas u
    Negative,       // net area below 0: the background is higher than the counts
    NotMeasured,    // no usable net area (see reason)
};

struct PeakArea {
    double net = 0.0;         // the search's net area; a multiplet member's share of its group
    double uncertainty = 0.0; // standard uncertainty (a member: its group's), counts
    int left = 0;             // the region measured (a member: its group's)
    int right = 0;
    bool multiplet = false;
    AreaStatus status = AreaStatus::NotMeasured;
    std::string reason; // why, for NotMeasured
    bool significant() const { return status == AreaStatus::Peak; }
};

// "peak", "not significant", "negative", "not measured".
const char* areaStatusText(AreaStatus s);

// The areas of the `peaks` peaks of one search: boundaries as the search gives them (element
// k + 1 for peak k), net areas and kinds as measured. `counts` holds the 8192 channels the
// search read (channels past its channel count 0). The uncertainty of a region L..R with gross
// G and background B (a straight line from three channels each side) is
// sqrt(G + B * (R - L + 1) / 6). A multiplet's members share the group's net area by their
// heights; a share larger in size than the group's gross counts is no measurement (the heights
// nearly cancel), and a group without net area leaves its members negative or not significant.
std::vector<PeakArea> peakAreas(std::span<const int32_t> counts, int32_t peaks, const int32_t* left,
                                const int32_t* right, const float* net, const int32_t* kind);

// Where a search stopped at its peak limit (maximum peaks - 1 located) before its stop limit.
struct PeakLimitStop {
    int located = 0;     // peaks located: the limit
    int lastChannel = 0; // the last channel the search examined
    int nextChannel = 0; // a search from here ("Low Ch") goes on where this one stopped
    int stopLimit = 0;   // the search's stop limit ("High Ch")
};
std::optional<PeakLimitStop> peakLimitStop(const NumbraPeakParam& params, const int32_t* left,
                                           const int32_t* right);
std::optional<PeakLimitStop> peakLimitStop(const NumbraPeakWork& work);

// The note the reports and windows add after the peak table, on one line.
std::string peakLimitNote(const PeakLimitStop& stop, const mca::EnergyCalibration& energy);

// One pass of a whole-spectrum search: its start channel and what it found.
struct SearchPass {
    int startChannel = 0;
    int located = 0;
    bool limitReached = false;
    int kept = 0; // peaks taken from this pass (a pass at its limit leaves its last group to the
                  // next pass, which starts where that group began)
};

struct ListedPeak {
    float channel = 0.0f;
    double energy = 0.0;
    int left = 0; // the peak's own boundaries as located
    int right = 0;
    float fwhm = 0.0f;
    float net = 0.0f;        // as the search measured it (a multiplet member: its share)
    float background = 0.0f; // likewise
    float error = 0.0f;      // the search's error, percent (0 for multiplet members)
    int32_t kind = 0;        // the search's kind: -1 weak, 0 single, k >= 1 member k of a multiplet
    int32_t isotope = -1;
    PeakArea area; // the net area judged
};

struct PeakList {
    std::vector<ListedPeak> peaks;
    std::vector<SearchPass> passes;
    int stopLimit = 0;
    // FWHM(keV) = fwhmA * sqrt(E) + fwhmB over the peaks that are not weak (as the search fits
    // it); fwhmFitted false with fewer than two such peaks.
    float fwhmA = 0.0f;
    float fwhmB = 0.0f;
    bool fwhmFitted = false;
    bool isotopesRead = false; // the isotope table could be read (else every isotope is -1)
};

// The search of `params` repeated in consecutive passes until the stop limit: each pass that
// reaches the peak limit drops its last group of peaks and the next pass starts at the channel
// where the scan stood before that group, so the passes locate and group the peaks as one
// search without a limit would. `counts` as for peakAreas. The isotope lines come from
// `isoFileName` (none when empty or unreadable).
PeakList searchWholeSpectrum(std::span<const int32_t> counts, const NumbraPeakParam& params,
                             const mca::EnergyCalibration& energy, const std::string& isoFileName);

} // namespace analysis
