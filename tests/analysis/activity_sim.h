// SPDX-License-Identifier: Apache-2.0
// The simulated module's sources in Bq for the activity tests: spectra of an HPGe module on its
// manual clock and the efficiency calibration from a certified mixed source.
#pragma once

#include "analysis/activity.h"
#include "spektola/sim_env.h"
#include "tessmux/tessmux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace activitysim {

using namespace analysis;

inline const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;
inline constexpr int kMemory = 8192; // 0.25 keV a channel
inline const mca::LocalDateTime kStart{2026, 6, 1, 10, 0, 0};

inline const NuclideLibrary& library() {
    static const NuclideLibraryRead r = readNuclideLibrary(kDataDir);
    EXPECT_TRUE(r.library) << r.error;
    static const NuclideLibrary empty;
    return r.library ? *r.library : empty;
}

struct Measured {
    mca::McaStatus record;
    std::vector<int32_t> counts; // 8192 channels
    AnalysisSpectrum spectrum;
};

// A PHA spectrum of `liveSeconds` from an HPGe module holding `activity` (nuclide:Bq list), its
// lower level at `lld` on the 0..4095 scale of 0.5 keV steps (60: 30 keV).
inline Measured measureSlot(const std::string& activity, uint32_t liveSeconds, int seed,
                            double backgroundCps = 30.0, int16_t lld = 60) {
    std::ostringstream config;
    config << "[module 0000]\nactivity = " << activity << "\nbackground = " << backgroundCps
           << "\ndetector = hpge\ndead_time_us = 5\nseed = " << seed << "\n";
    testutil::SimModules sim(config.str(), "manual");
    setenv("TESSMUX_SEED", std::to_string(seed).c_str(), 1); // the seed of a new module state
    const int16_t h = Mca_Open_Dll("0000");
    EXPECT_GE(h, 0);
    if (h < 0) return {mca::defaultStatus(), std::vector<int32_t>(mca::kMaxChannels, 0), {}};
    Adc_Lld_Dll(h, lld);
    Adc_Uld_Dll(h, 4095);
    EXPECT_EQ(Mca_Preset_Dll(h, kMemory, liveSeconds, 6, 1), 0);
    Mca_Clr_Dll(h);
    EXPECT_EQ(Mca_Start_Dll(h), 0);
    // The manual clock: the same seed gives the same counts. The preset stops the module.
    EXPECT_EQ(std::system((TESSMUXCTL " advance " + std::to_string(2 * liveSeconds)).c_str()), 0);
    int32_t live = 0, real = 0;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    std::vector<uint32_t> raw(mca::kMaxChannels, 0);
    EXPECT_EQ(Mca_Read_Dll(h, kMemory, raw.data()), 0);
    Mca_Close_Dll(h);

    mca::McaStatus r = mca::defaultStatus();
    r.mode = mca::kModePha;
    r.phaMemorySize = kMemory;
    r.phaTimeUnit = 6;
    r.liveTime = static_cast<uint32_t>(live);
    r.realTime = static_cast<uint32_t>(real);
    EXPECT_EQ(r.liveTime, liveSeconds);
    // Channel c holds 0.25 keV from 0.25 c: its centre is 0.25 c + 0.125.
    r.energyA = 0.0f;
    r.energyB = 0.25f;
    r.energyC = 0.125f;
    r.peakSearch.sensitivity = 10.0f;
    r.peakSearch.fwhm = 6;
    r.peakSearch.filterWidth = 3;
    r.peakSearch.startChannel = 150;
    r.peakSearch.stopLimit = kMemory - 6;
    mca::stampStartTime(r, kStart);
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    for (int c = 0; c < kMemory; ++c)
        counts[c] = static_cast<int32_t>(std::min<uint32_t>(raw[c], 2147483647u));
    AnalysisSpectrumRead s = analysisSpectrum(r, counts);
    EXPECT_TRUE(s.spectrum) << s.error;
    return {r, counts, s.spectrum.value_or(AnalysisSpectrum{})};
}

inline AnalysisSpectrum measure(const std::string& activity, uint32_t liveSeconds, int seed,
                                double backgroundCps = 30.0) {
    return measureSlot(activity, liveSeconds, seed, backgroundCps).spectrum;
}

// The certificate of a source that holds `bq` now: certified a year and a half before the
// measurement, so the activities on it are higher by the decay since.
inline std::vector<CertifiedActivity>
certificateFor(const std::vector<std::pair<std::string, double>>& bq) {
    const mca::LocalDateTime reference{2024, 12, 1, 10, 0, 0};
    const double since = secondsSinceEpoch(kStart) - secondsSinceEpoch(reference);
    std::vector<CertifiedActivity> out;
    for (const auto& [name, now] : bq) {
        const Nuclide* n = library().find(name);
        EXPECT_NE(n, nullptr) << name;
        out.push_back(
            {name, n ? now * std::exp(n->decayConstant() * since) : now, reference, 0.01});
    }
    return out;
}

inline std::string activityText(const std::vector<std::pair<std::string, double>>& bq) {
    std::string out;
    for (const auto& [name, a] : bq)
        out += (out.empty() ? "" : ", ") + name + ":" + std::to_string(a);
    return out;
}

inline EfficiencyCurve calibrate(int seed, double certificateRelUnc = 0.01) {
    const std::vector<std::pair<std::string, double>> mix = {
        {"Eu-152", 30000.0}, {"Am-241", 20000.0}, {"Cs-137", 8000.0}, {"Co-60", 8000.0}};
    const AnalysisSpectrum s = measure(activityText(mix), 2000, seed);
    auto certificate = certificateFor(mix);
    for (auto& c : certificate) c.relativeUncertainty = certificateRelUnc;
    const EfficiencyCalibration cal =
        calibrateEfficiency(s, certificate, library(), kDefaultEfficiencyOrder, "HPGe (simulated)",
                            "point source", kStart);
    EXPECT_TRUE(cal.fit.curve) << cal.error;
    int used = 0;
    for (const auto& l : cal.lines) used += l.used;
    EXPECT_GE(used, 10) << "calibration points";
    return cal.fit.curve.value_or(EfficiencyCurve{});
}

} // namespace activitysim
