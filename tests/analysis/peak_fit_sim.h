// SPDX-License-Identifier: Apache-2.0
// Spectra of the simulated module for the peak-fit tests: HPGe or NaI, sources in Bq, 8192
// channels of 0.25 keV, and the true photopeak areas the module puts into them.
#pragma once

#include "analysis/nuclide_library.h"
#include "analysis/peak_fit.h"
#include "module_efficiency.h"
#include "spektola/sim_env.h"
#include "tessmux/tessmux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace peakfitsim {

inline const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;
inline constexpr int kChannels = 8192;
// Channel c holds energies from 0.25 c keV: its centre is 0.25 c + 0.125.
inline const mca::EnergyCalibration kScale = mca::EnergyCalibration::quadratic(0.0, 0.25, 0.125);

inline const analysis::NuclideLibrary& library() {
    static const analysis::NuclideLibraryRead r = analysis::readNuclideLibrary(kDataDir);
    EXPECT_TRUE(r.library) << r.error;
    static const analysis::NuclideLibrary empty;
    return r.library ? *r.library : empty;
}

// Seeds of a truth test: PEAKFIT_SEEDS for a study by hand.
inline int seeds(int fallback) {
    const char* e = std::getenv("PEAKFIT_SEEDS");
    return e && std::atoi(e) > 1 ? std::atoi(e) : fallback;
}

using modulesim::peakEfficiency;

// Counts the module puts into the photopeak of `nuclide`'s line nearest `energy`.
inline double trueArea(bool hpge, const std::string& nuclide, double energy, double bq,
                       double liveS) {
    const analysis::Nuclide* n = library().find(nuclide);
    EXPECT_NE(n, nullptr) << nuclide;
    if (!n) return 0.0;
    const analysis::GammaEmission* best = nullptr;
    for (const auto& l : n->lines)
        if (!best || std::abs(l.energyKeV - energy) < std::abs(best->energyKeV - energy)) best = &l;
    return best ? bq * best->probability * peakEfficiency(hpge, best->energyKeV) * liveS : 0.0;
}

// 8192 channels of `liveSeconds` from a module holding `activity` (nuclide:Bq list), with the
// lower and upper level cuts in ADC units of 4096 (channel 2 h of the spectrum).
inline std::vector<int32_t> measure(bool hpge, const std::string& activity, uint32_t liveSeconds,
                                    int seed, double backgroundCps, int16_t lld = 60,
                                    int16_t uld = 4095) {
    std::ostringstream config;
    config << "[module 0000]\nactivity = " << activity << "\nbackground = " << backgroundCps
           << "\ndetector = " << (hpge ? "hpge" : "nai") << "\ndead_time_us = 5\nseed = " << seed
           << "\n";
    testutil::SimModules sim(config.str(), "manual");
    setenv("TESSMUX_SEED", std::to_string(seed).c_str(), 1);
    std::vector<int32_t> counts(kChannels, 0);
    const int16_t h = Mca_Open_Dll("0000");
    EXPECT_GE(h, 0);
    if (h < 0) return counts;
    Adc_Lld_Dll(h, lld);
    Adc_Uld_Dll(h, uld);
    EXPECT_EQ(Mca_Preset_Dll(h, kChannels, liveSeconds, 6, 1), 0);
    Mca_Clr_Dll(h);
    EXPECT_EQ(Mca_Start_Dll(h), 0);
    EXPECT_EQ(std::system((TESSMUXCTL " advance " + std::to_string(2 * liveSeconds)).c_str()), 0);
    std::vector<uint32_t> raw(kChannels, 0);
    EXPECT_EQ(Mca_Read_Dll(h, kChannels, raw.data()), 0);
    Mca_Close_Dll(h);
    for (int c = 0; c < kChannels; ++c)
        counts[c] = static_cast<int32_t>(std::min<uint32_t>(raw[c], 2147483647u));
    return counts;
}

// The fitted peak nearest `energy` within `tolKeV`; nullptr when none.
inline const analysis::FittedPeak* peakNear(const analysis::PeakFitResult& r, double energy,
                                            double tolKeV) {
    const analysis::FittedPeak* best = nullptr;
    for (const auto& p : r.peaks)
        if (std::abs(p.energy - energy) <= tolKeV &&
            (!best || std::abs(p.energy - energy) < std::abs(best->energy - energy)))
            best = &p;
    return best;
}

} // namespace peakfitsim
