// SPDX-License-Identifier: Apache-2.0
#include "analysis/calibration_check.h"

#include "analysis/numeric_text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace analysis {

double CalibrationCheck::maxAbsResidual() const {
    double m = 0.0;
    for (const CalibrationPair& p : pairs) m = std::max(m, std::fabs(p.residual));
    return m;
}

double CalibrationCheck::rmsResidual() const {
    if (pairs.empty()) return 0.0;
    double sum = 0.0;
    for (const CalibrationPair& p : pairs) sum += p.residual * p.residual;
    return std::sqrt(sum / double(pairs.size()));
}

int CalibrationCheck::distinctChannels() const {
    std::set<float> channels;
    for (const CalibrationPair& p : pairs) channels.insert(p.channel);
    return static_cast<int>(channels.size());
}

bool CalibrationCheck::residualsCheckFit() const {
    return distinctChannels() > coefficients;
}

std::vector<std::string> CalibrationCheck::warnings() const {
    std::vector<std::string> out;
    if (pairs.empty()) {
        out.push_back("The matched pairs cannot be shown: nothing tells what the calibration "
                      "matched.");
        return out;
    }
    const bool peaks = std::any_of(pairs.begin(), pairs.end(),
                                   [](const CalibrationPair& p) { return p.fromPeak; });
    if (!residualsCheckFit()) {
        const int n = static_cast<int>(pairs.size());
        const int distinct = distinctChannels();
        std::string text =
            distinct == n
                ? format("The fit is not checked: %d pairs for %d coefficients.", n, coefficients)
                : format("The fit is not checked: %d pairs on %d different channels for %d "
                         "coefficients.",
                         n, distinct, coefficients);
        text += format(" A curve of %d coefficients passes through any %d points, so residuals "
                       "of 0 prove nothing.",
                       coefficients, coefficients);
        if (peaks)
            text += " Judge each pair by its peak and by its energy under the old calibration.";
        out.push_back(text);
    }
    for (const CalibrationPair& p : pairs) {
        if (p.atLowerEdge)
            out.push_back(format("Channel %.2f (table %.2f keV) is at the lower-level edge: the "
                                 "counts begin at channel %d, and the step a lower-level cut makes "
                                 "there is no peak.",
                                 double(p.channel), double(p.tableEnergy), firstCountedChannel));
        if (p.weak && !p.netMeasured)
            out.push_back(format("Channel %.2f (table %.2f keV) has no measured net area (a "
                                 "multiplet share beyond its group); it may be no peak.",
                                 double(p.channel), double(p.tableEnergy)));
        else if (p.weak)
            out.push_back(format("Channel %.2f (table %.2f keV) is a weak peak: net area %.0f "
                                 "+/- %.0f counts, less than %.0f standard uncertainties; it may "
                                 "be noise.",
                                 double(p.channel), double(p.tableEnergy), p.netArea,
                                 p.netUncertainty, kSignificantSigmas));
    }
    return out;
}

std::vector<CalibrationPair> pairsWithResiduals(std::span<const float> channels,
                                                std::span<const float> energies,
                                                const mca::EnergyCalibration& fitted,
                                                const mca::EnergyCalibration& previous) {
    std::vector<CalibrationPair> out;
    const std::size_t n = std::min(channels.size(), energies.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        CalibrationPair p;
        p.channel = channels[i];
        p.tableEnergy = energies[i];
        p.fittedEnergy = fitted.energy(channels[i]);
        p.residual = p.fittedEnergy - double(energies[i]);
        p.oldEnergy = previous.energy(channels[i]);
        out.push_back(p);
    }
    return out;
}

int firstCountedChannel(std::span<const int32_t> counts) {
    constexpr std::size_t kRun = 3;
    std::size_t run = 0;
    for (std::size_t ch = 0; ch < counts.size(); ++ch) {
        run = counts[ch] > 0 ? run + 1 : 0;
        if (run == kRun) return static_cast<int>(ch + 1 - kRun);
    }
    return -1;
}

} // namespace analysis
