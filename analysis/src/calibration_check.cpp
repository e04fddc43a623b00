#include "analysis/calibration_check.h"

#include <algorithm>
#include <cmath>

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

std::vector<CalibrationPair> pairsWithResiduals(std::span<const float> channels,
                                                std::span<const float> energies,
                                                const EnergyCoefficients& fitted) {
    std::vector<CalibrationPair> out;
    const std::size_t n = std::min(channels.size(), energies.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        CalibrationPair p;
        p.channel = channels[i];
        p.tableEnergy = energies[i];
        p.fittedEnergy = fitted.energy(channels[i]);
        p.residual = p.fittedEnergy - double(energies[i]);
        out.push_back(p);
    }
    return out;
}

} // namespace analysis
