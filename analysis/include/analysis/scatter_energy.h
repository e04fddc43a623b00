// SPDX-License-Identifier: Apache-2.0
// Energies of a gamma line's scattered photons in a detector (keV): the Compton edge (the most a
// single scatter leaves behind) and the backscatter peak (photons scattered back at 180 degrees
// from the material behind the source), and the single-scatter continuum below the edge. The
// electron's rest energy is also the annihilation line.
#pragma once

#include <algorithm>

namespace analysis {

inline constexpr double kElectronMassKeV = 510.999;

inline double backscatterKeV(double lineKeV) {
    const double alpha = lineKeV / kElectronMassKeV;
    return lineKeV / (1 + 2 * alpha);
}

inline double comptonEdgeKeV(double lineKeV) {
    const double alpha = lineKeV / kElectronMassKeV;
    return lineKeV * 2 * alpha / (1 + 2 * alpha);
}

// The Klein-Nishina distribution of the energy a single scatter of a line leaves in the detector,
// at `depositKeV` below the Compton edge, up to a constant factor (it rises to the edge).
inline double kleinNishinaShape(double lineKeV, double depositKeV) {
    const double alpha = lineKeV / kElectronMassKeV;
    const double s = std::clamp(depositKeV / lineKeV, 0.0, 0.999);
    return 2.0 + s * s / (alpha * alpha * (1 - s) * (1 - s)) + s / (1 - s) * (s - 2.0 / alpha);
}

} // namespace analysis
