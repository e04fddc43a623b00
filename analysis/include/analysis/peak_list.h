// The peak search's results judged for the operator: each net area with its standard
// uncertainty and whether it makes a peak (significant, negative, or not measured at all: a
// multiplet split into shares beyond the group's counts).
#pragma once

#include "analysis/calibration_check.h"
#include "numbra/numbra.h"

#include <cstdint>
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

} // namespace analysis
