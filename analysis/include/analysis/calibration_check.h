// What a calibration matched, for the operator to judge before the new coefficients replace the
// old ones: each pair with its residual under the new coefficients, both sets of coefficients
// and the energy of any channel under both.
#pragma once

#include <span>
#include <vector>

namespace analysis {

// E(ch) = a*ch^2 + b*ch + c, in the unit of the record (keV by default).
struct EnergyCoefficients {
    float a = 0.0f;
    float b = 0.5f;
    float c = 0.0f;
    double energy(double ch) const { return double(a) * ch * ch + double(b) * ch + double(c); }
    bool operator==(const EnergyCoefficients&) const = default;
};

struct CalibrationPair {
    float channel = 0.0f;      // peak channel (or the channel typed for a manual point)
    float tableEnergy = 0.0f;  // energy of the table (or the one typed)
    double fittedEnergy = 0.0; // energy of the channel under the new coefficients
    double residual = 0.0;     // fittedEnergy - tableEnergy, keV
};

struct CalibrationCheck {
    EnergyCoefficients oldCoef;
    EnergyCoefficients newCoef;
    std::vector<CalibrationPair> pairs;
    // True when the pairs are exactly those the fit used (their fit gives newCoef bit for bit).
    bool pairsExact = false;

    double oldEnergy(double ch) const { return oldCoef.energy(ch); }
    double newEnergy(double ch) const { return newCoef.energy(ch); }
    // Largest |residual| of the pairs (0 without pairs).
    double maxAbsResidual() const;
    // Root mean square of the residuals (0 without pairs).
    double rmsResidual() const;
};

// Pairs with their residuals under `fitted`.
std::vector<CalibrationPair> pairsWithResiduals(std::span<const float> channels,
                                                std::span<const float> energies,
                                                const EnergyCoefficients& fitted);

} // namespace analysis
