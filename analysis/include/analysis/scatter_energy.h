// SPDX-License-Identifier: Apache-2.0
// Energies of a gamma line's scattered photons in a detector (keV): the Compton edge (the most a
// single scatter leaves behind) and the backscatter peak (photons scattered back at 180 degrees
// from the material behind the source). The electron's rest energy is also the annihilation line.
#pragma once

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

} // namespace analysis
