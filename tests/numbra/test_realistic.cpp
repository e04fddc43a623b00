// SPDX-License-Identifier: Apache-2.0
// Whole-chain checks on realistic synthetic spectra with the default data files.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <string>

#include "synthetic_spectrum.h"
#include "test_helpers.h"

namespace {

struct Expected {
    double keV;
    const char* nuclide;
};

// Cs-137, Co-60 and K-40 on an 8192-channel spectrum: the peak search finds the four lines,
// converts them to energies and names them from mca.iso.
TEST(NumbraRealistic, PeakSearchNamesCsCoK) {
    const synth::Calibration cal{0.0, 0.25, 0.5};
    const std::vector<int32_t> counts = synth::spectrum(8192, cal, synth::csCoK(), 1234);
    NumbraPeakWork work{};
    work.param = testutil::defaultParams(8192);
    work.param.estimatedFwhm = 6;
    work.param.sensitivity = 10.0f; // above the noise of the continuum
    std::strncpy(work.isoFileName, NUMBRA_TEST_ISO, sizeof work.isoFileName);
    work.energyCoef[0] = static_cast<float>(cal.a);
    work.energyCoef[1] = static_cast<float>(cal.b);
    work.energyCoef[2] = static_cast<float>(cal.c);
    ASSERT_EQ(CalcControlPeakFind(counts.data(), &work), 0);

    const std::vector<std::string> names = testutil::isoNames(NUMBRA_TEST_ISO);
    ASSERT_FALSE(names.empty());
    const int n = work.peakCount;
    const Expected expected[] = {
        {661.657, "Cs-137"}, {1173.228, "Co-60"}, {1332.492, "Co-60"}, {1460.822, "K-40"}};
    for (const Expected& x : expected) {
        int found = -1;
        for (int k = 0; k < n; ++k)
            if (std::fabs(cal.energy(work.channel[k]) - x.keV) < 1.0) found = k;
        ASSERT_GE(found, 0) << x.keV << " keV not found";
        EXPECT_EQ(work.kind[found], 0);
        ASSERT_GE(work.isotope[found], 0);
        EXPECT_EQ(names.at(work.isotope[found]), x.nuclide) << x.keV;
        // The FWHM of the synthetic detector, in keV.
        EXPECT_NEAR(work.fwhm[found] * cal.b, synth::resolutionKeV(x.keV), 0.3) << x.keV;
    }
    // The fitted FWHM curve follows the detector's resolution.
    const float a = work.fwhmCoef[0], b = work.fwhmCoef[1];
    EXPECT_NEAR(a * std::sqrt(1000.0f) + b, synth::resolutionKeV(1000.0), 0.3);
    EXPECT_EQ(work.left[0], n);
    EXPECT_EQ(work.isotope[n], -1);
    EXPECT_EQ(work.colour[n + 1], 1);
}

struct CalibCase {
    const char* name;
    synth::Calibration truth;
    int32_t type;
    double knownKeV; // 0: no known peak
};

class NumbraRealisticCalib : public ::testing::TestWithParam<CalibCase> {};

// CalcEngCalib recovers the calibration of a standard-source spectrum from std_mix.eng: every
// table line lies within the tolerance of the true energy scale.
TEST_P(NumbraRealisticCalib, RecoversCalibration) {
    const CalibCase& c = GetParam();
    const std::vector<int32_t> counts = synth::spectrum(4096, c.truth, synth::standardMix(), 99);
    NumbraPeakParam p = testutil::defaultParams(4096);
    p.sensitivity = 10.0f; // as the main program runs the calibration
    p.calibrationType = c.type;
    p.knownPeakChannel =
        c.knownKeV > 0 ? static_cast<float>(std::round(c.truth.channel(c.knownKeV))) : 0.0f;
    p.knownEnergy = static_cast<float>(c.knownKeV);
    float coef[3] = {-7.0f, -7.0f, -7.0f};
    const int32_t pairs = CalcEngCalib(counts.data(), &p, NUMBRA_TEST_ENG, coef);
    ASSERT_GE(pairs, 7) << c.name; // at least 80 % of the 8 lines
    for (const synth::Line& l : synth::standardMix()) {
        const double ch = c.truth.channel(l.keV);
        const double e = coef[0] * ch * ch + coef[1] * ch + coef[2];
        EXPECT_NEAR(e, l.keV, p.energyTolerance) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, NumbraRealisticCalib,
    ::testing::Values(CalibCase{"type1_near_linear", {2e-7, 0.47, 1.0}, 1, 0.0},
                      CalibCase{"type2_curved", {5e-6, 0.45, 1.0}, 2, 0.0},
                      CalibCase{"type2_known_peak", {5e-6, 0.45, 1.0}, 2, 1332.49}),
    [](const auto& info) { return std::string(info.param.name); });

// A curved scale is beyond the straight lines of type 1.
TEST(NumbraRealistic, Type1CannotFollowStrongCurvature) {
    const synth::Calibration truth{5e-6, 0.45, 1.0};
    const std::vector<int32_t> counts = synth::spectrum(4096, truth, synth::standardMix(), 99);
    NumbraPeakParam p = testutil::defaultParams(4096);
    p.sensitivity = 10.0f;
    float coef[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(CalcEngCalib(counts.data(), &p, NUMBRA_TEST_ENG, coef), -1);
    EXPECT_EQ(coef[0], 1.0f);
    EXPECT_EQ(coef[2], 3.0f);
}

// Working memory is released by every call: the heap in use does not grow with the calls.
TEST(NumbraRealistic, HeapDoesNotGrowWithCalls) {
    const synth::Calibration cal{0.0, 0.25, 0.5};
    const std::vector<int32_t> counts = synth::spectrum(8192, cal, synth::csCoK(), 5);
    NumbraPeakWork work{};
    work.param = testutil::defaultParams(8192);
    std::strncpy(work.isoFileName, NUMBRA_TEST_ISO, sizeof work.isoFileName);
    work.energyCoef[1] = 0.25f;
    NumbraPeakParam p = testutil::defaultParams(8192);
    float coef[3];
    auto round = [&] {
        for (int k = 0; k < 20; ++k) {
            ASSERT_EQ(CalcControlPeakFind(counts.data(), &work), 0);
            CalcEngCalib(counts.data(), &p, NUMBRA_TEST_ENG, coef);
        }
    };
    round(); // settles the allocator's own bookkeeping
    const size_t before = mallinfo2().uordblks;
    round();
    round();
    EXPECT_EQ(mallinfo2().uordblks, before);
}

} // namespace
