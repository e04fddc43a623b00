// SPDX-License-Identifier: Apache-2.0
// What a calibration matched, for the operator to judge before the new coefficients replace the
// old ones: each pair with its peak (channel, net area), the pair's energy under the old and the
// new coefficients, both sets of coefficients and the energy of any channel under both, and the
// warnings that tell when the pairs cannot vouch for the fit.
#pragma once

#include "common/energy_calibration.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace analysis {

// The calibrations here are those the status record holds: E(ch) = A ch² + B ch + C (keV by
// default) with A, B, C single-precision floats, made by mca::EnergyCalibration::fromRecord or
// fromRecordCoefficients.

// The record's default: 0.5 keV per channel from channel 0.
inline constexpr mca::EnergyCalibration kDefaultRecordCalibration =
    mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.5f, 0.0f);

// A, B, C of such a calibration as the record stores them; zeros for a polynomial the record
// cannot hold (the analysis makes none).
inline std::array<float, 3> recordABC(const mca::EnergyCalibration& c) {
    return c.recordCoefficients().value_or(std::array<float, 3>{});
}

// A net area is significant when it is at least this many standard uncertainties above 0.
inline constexpr double kSignificantSigmas = 3.0;

struct CalibrationPair {
    float channel = 0.0f;      // peak channel (or the channel typed for a manual point)
    float tableEnergy = 0.0f;  // energy of the table (or the one typed)
    double fittedEnergy = 0.0; // energy of the channel under the new coefficients
    double residual = 0.0;     // fittedEnergy - tableEnergy, keV
    double oldEnergy = 0.0;    // energy of the channel under the previous coefficients

    // The peak of the search behind the pair (automatic calibration only; a typed point has
    // none). netArea is the search's net area; for a member of a multiplet its share of the
    // group, and netUncertainty then the group's.
    bool fromPeak = false;
    double netArea = 0.0;
    double netUncertainty = 0.0; // standard uncertainty, counts
    int left = 0;                // region of the peak (of its group for a multiplet member)
    int right = 0;
    bool multiplet = false;
    // False when the net area is no measurement (a multiplet split into shares beyond its
    // group); netArea is then not shown.
    bool netMeasured = true;
    // Not a significant peak: netArea < kSignificantSigmas * netUncertainty, or not measured.
    bool weak = false;
    // The peak's region starts at the first channels with counts, where a lower-level cut makes
    // a step: the "peak" may be the step.
    bool atLowerEdge = false;
};

struct CalibrationCheck {
    mca::EnergyCalibration oldCoef = kDefaultRecordCalibration;
    mca::EnergyCalibration newCoef = kDefaultRecordCalibration;
    std::vector<CalibrationPair> pairs;
    // True when the pairs are exactly those the fit used (their fit gives newCoef bit for bit).
    bool pairsExact = false;
    // Free coefficients of the fit: 3 for the quadratic fits, 2 for a two-point line.
    int coefficients = 3;
    // First channel with counts (the lower-level edge), -1 when not known.
    int firstCountedChannel = -1;

    double oldEnergy(double ch) const { return oldCoef.energy(ch); }
    double newEnergy(double ch) const { return newCoef.energy(ch); }
    // Largest |residual| of the pairs (0 without pairs).
    double maxAbsResidual() const;
    // Root mean square of the residuals (0 without pairs).
    double rmsResidual() const;
    // Number of different channels among the pairs.
    int distinctChannels() const;
    // The residuals test the fit only with more different points than coefficients: through as
    // many points as coefficients the curve passes exactly, whatever the points are.
    bool residualsCheckFit() const;
    // Nothing to warn about: the residuals check the fit, and no pair sits on a weak peak or on
    // the lower-level edge.
    bool trustworthy() const { return warnings().empty(); }
    // The warnings, one plain sentence each (UTF-8), empty when there is none to give.
    std::vector<std::string> warnings() const;
};

// Pairs with their residuals under `fitted` (and the energy under `previous`).
std::vector<CalibrationPair>
pairsWithResiduals(std::span<const float> channels, std::span<const float> energies,
                   const mca::EnergyCalibration& fitted,
                   const mca::EnergyCalibration& previous = kDefaultRecordCalibration);

// The first channel of `counts` that starts three channels with counts, -1 when there is none.
int firstCountedChannel(std::span<const int32_t> counts);

} // namespace analysis
