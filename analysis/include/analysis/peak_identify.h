// SPDX-License-Identifier: Apache-2.0
// What the fitted peaks are: lines that are not a nuclide's own (annihilation, escape and sum
// peaks, backscatter, Compton edges, lead X-rays) labelled, and the nuclides of the library
// whose lines the peaks show, with a confidence and the lines that support or contradict them.
//
// A nuclide is named only when its strongest expected line in the spectrum (by emission
// probability times efficiency) is among the peaks. Its other lines are expected at the strength
// the strongest one sets; a line expected at 5 u or more and absent, or found with an area more
// than 3 u (plus the spread of the efficiency shape) off its expected share, contradicts it. The
// confidence is the expected significance of the supporting lines over that of every line that
// should show (a nuclide of one line: from that line's significance). Lines at 511 keV are
// annihilation radiation first and support no nuclide.
#pragma once

#include "analysis/efficiency.h"
#include "analysis/nuclide_library.h"
#include "analysis/peak_fit.h"

#include <string>
#include <vector>

namespace analysis {

// The energy calibration fitted from the strong clean peaks: each peak of at least 20 u without
// a label matched to the nearest library line (1 % per decay or more) within 2 keV + 0.2 %, then
// a gain and offset correction E' = offset + gain E by weighted least squares, matches more than
// 3 u or 0.5 keV off dropped and the fit repeated. Applied to the result (peak energies, the
// scale and the FWHM calibration) when at least 3 lines over 300 keV or more agree. Each peak's
// energy u then holds the correction's as well: the straight line's uncertainty at the peak and
// the scatter of the lines about it beyond their u (a scale that is not straight bends by as much
// between the lines).
struct EnergyRecalibration {
    bool applied = false;
    int lines = 0;
    double offset = 0.0, gain = 1.0;
    double rmsKeV = 0.0;     // residual of the lines used
    double scatterKeV = 0.0; // their scatter about the line beyond their u
};
EnergyRecalibration recalibrateEnergy(PeakFitResult& result, const NuclideLibrary& library);

// What a sum peak of two strong lines a and b (areas Na, Nb) can hold:
// - true coincidence, only when a and b are lines of one nuclide (a cascade; the library tells):
//   at most min(Na, Nb) times the full-energy-peak efficiency of the other line, bounded by
//   `peakEfficiency`;
// - random summing, when the live time is known: 2 tau Na Nb / t.
// A peak at the sum energy is labelled "sum of ..." when its area is within 3 u of what these
// allow (or below); one far above them is a line of its own and keeps no label. Without the
// library, or when neither sum can be estimated, a small peak at a sum energy is only "possibly
// sum of ...", which leaves it to the nuclides.
struct LabelOptions {
    const NuclideLibrary* library = nullptr;
    double liveSeconds = 0.0;     // 0: not known
    double resolvingTimeUs = 2.0; // pulse-pair resolving time of the analyser
    double peakEfficiency = 0.05; // largest full-energy-peak efficiency of a line (close geometry)
};

// Labels peaks that are not a nuclide's own line (FittedPeak::label; empty for the others).
void labelPeaks(PeakFitResult& result, const LabelOptions& options = {});

struct LineEvidence {
    double energyKeV = 0.0;    // the library's line
    double probability = 0.0;  // per decay
    int peak = -1;             // index of the fitted peak; -1: not found
    double expectedArea = 0.0; // from the nuclide's strongest line
    double pull = 0.0;         // (area - expected) / u, for a found line
    bool supports = false;
    bool contradicts = false;
    std::string note; // why it contradicts
};

struct IdentifiedNuclide {
    std::string name;
    double confidence = 0.0; // 0..1
    bool natural = false;    // K-40 or a member of the U and Th chains
    std::vector<LineEvidence> lines;
    int supporting() const;
    int contradicting() const;
};

struct IdentifyOptions {
    const EfficiencyCurve* efficiency = nullptr; // the relative efficiency (none: 1/E shape)
    double minConfidence = 0.5;                  // named at or above
    double minProbability = 0.01;                // lines taken from 1 % per decay
    // A nuclide shown by its strongest line alone is named only when that line's net area is at
    // least this many standard uncertainties (a peak just over the reporting threshold is as
    // likely a fluctuation as a line among the many places a library's lines can fall).
    double minSingleLineSignificance = 5.0;
};

// Nuclides named in the fitted spectrum, by confidence. Natural ones are named as such.
std::vector<IdentifiedNuclide> identifyNuclides(const PeakFitResult& result,
                                                const NuclideLibrary& library,
                                                const IdentifyOptions& options = {});

// "natural background (U chain)" and the like for natural nuclides, "" for the others.
std::string naturalOrigin(const std::string& nuclide);

} // namespace analysis
