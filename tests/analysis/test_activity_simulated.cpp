// SPDX-License-Identifier: Apache-2.0
// Activities against the simulated module, whose sources are given in Bq: an efficiency
// calibration from a certified mixed source, then sources of known activity measured at two
// count rates over several seeds; an absent nuclide stays below its detection limit, which falls
// as the live time grows.
#include "activity_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace analysis;
using namespace activitysim;

namespace {

// Every nuclide mean within 2 u of the truth in about 95 % of the cases (4 seeds, three
// nuclides, two activities each: 24 results), and every result within 4 u.
TEST(ActivitySimulated, KnownActivitiesWithinTheirUncertainty) {
    struct Source {
        const char* nuclide;
        double bq;
    } sources[] = {{"Cs-137", 3000.0}, {"Cs-137", 400.0},  {"Co-60", 2500.0},
                   {"Co-60", 300.0},   {"Ba-133", 4000.0}, {"Ba-133", 500.0}};
    int inside = 0, total = 0;
    for (int seed = 1; seed <= 4; ++seed) {
        const EfficiencyCurve eff = calibrate(100 + seed);
        ASSERT_FALSE(eff.coefficients.empty());
        for (const Source& src : sources) {
            const AnalysisSpectrum s = measure(
                std::string(src.nuclide) + ":" + std::to_string(src.bq), 1000, seed * 10 + total);
            ActivityOptions o;
            o.nuclides = {src.nuclide};
            const ActivityReport r = analyseActivity(s, eff, library(), o);
            ASSERT_TRUE(r.error.empty()) << r.error;
            const NuclideResult* n = r.find(src.nuclide);
            ASSERT_NE(n, nullptr);
            EXPECT_TRUE(n->detected) << src.nuclide << " " << src.bq;
            const double z = (n->activity - src.bq) / n->activityUnc;
            ++total;
            inside += std::abs(z) <= 2.0;
            EXPECT_LT(std::abs(z), 4.0) << src.nuclide << " " << src.bq << " Bq: " << n->activity
                                        << " ± " << n->activityUnc << "\n"
                                        << activityReportText(r, "sim", "eff");
            EXPECT_LT(n->activityUnc / n->activity, 0.05) << src.nuclide << " " << src.bq;
        }
    }
    EXPECT_GE(inside, total - 3) << inside << " of " << total << " within 2 u";
}

// Co-57 (122 keV) is absent from a Cs-137 source: below its decision threshold, reported with
// a detection limit that falls about as 1/sqrt(t) on the Cs-137 Compton continuum; a background
// spectrum subtracted by live time leaves Cs-137 where it was.
TEST(ActivitySimulated, AbsentNuclideBelowItsDetectionLimitFallingWithLiveTime) {
    const EfficiencyCurve eff = calibrate(7);
    ASSERT_FALSE(eff.coefficients.empty());
    double limits[2] = {0, 0};
    const uint32_t times[2] = {500, 4000};
    for (int i = 0; i < 2; ++i) {
        const AnalysisSpectrum s = measure("Cs-137:2000", times[i], 40 + i);
        ActivityOptions o;
        o.nuclides = {"Co-57", "Cs-137"};
        const ActivityReport r = analyseActivity(s, eff, library(), o);
        ASSERT_TRUE(r.error.empty()) << r.error;
        const NuclideResult* co = r.find("Co-57");
        ASSERT_NE(co, nullptr);
        EXPECT_FALSE(co->detected) << activityReportText(r, "sim", "eff");
        EXPECT_GT(co->limits.limit, co->limits.threshold);
        limits[i] = co->limits.limit;
        const std::string text = activityReportText(r, "sim", "eff");
        EXPECT_NE(text.find("Co-57\tmean\t\t\t\t\t< "), std::string::npos) << text;
    }
    const double ratio = limits[0] / limits[1]; // sqrt(8) = 2.83 for a pure background term
    EXPECT_GT(ratio, 2.2) << limits[0] << " " << limits[1];
    EXPECT_LT(ratio, 3.6) << limits[0] << " " << limits[1];

    // Background subtraction: a source spectrum with a strong natural background less a
    // background spectrum of twice the live time.
    const AnalysisSpectrum sample = measure("Cs-137:300", 1000, 50, 400.0);
    const AnalysisSpectrum background = measure("Cs-137:0.000001", 2000, 51, 400.0);
    ActivityOptions o;
    o.nuclides = {"Cs-137", "K-40"};
    const ActivityReport plain = analyseActivity(sample, eff, library(), o);
    o.background = &background;
    const ActivityReport subtracted = analyseActivity(sample, eff, library(), o);
    ASSERT_TRUE(subtracted.error.empty()) << subtracted.error;
    const NuclideResult* cs = subtracted.find("Cs-137");
    ASSERT_NE(cs, nullptr);
    EXPECT_LT(std::abs(cs->activity - 300.0), 3.0 * cs->activityUnc)
        << activityReportText(subtracted, "sim", "eff");
    EXPECT_GT(cs->activityUnc, plain.find("Cs-137")->activityUnc); // both spectra count
    // K-40 of the natural background is there without subtraction and gone with it.
    EXPECT_TRUE(plain.find("K-40")->detected);
    EXPECT_FALSE(subtracted.find("K-40")->detected) << activityReportText(subtracted, "s", "e");
}

// A slot becomes the suite's one spectrum type with the record's FWHM fit and peak-search
// settings beside it: the times in channels 0 and 1 and negative counts are no counts.
TEST(ActivitySpectrum, TheSlotBecomesTheSpectrumWithItsRecordsSettings) {
    Measured m = measureSlot("Cs-137:3000", 300, 70);
    m.record.fwhmA = 0.03f;
    m.record.fwhmB = 1.1f;
    m.counts[0] = 300; // the times of a PHA file, not counts
    m.counts[1] = 301;
    m.counts[5] = -7; // a calculation slot's negative count
    const AnalysisSpectrumRead read = analysisSpectrum(m.record, m.counts);
    ASSERT_TRUE(read.spectrum) << read.error;
    const mca::Spectrum& s = read.spectrum->spectrum;
    ASSERT_EQ(s.counts.size(), std::size_t(kMemory));
    EXPECT_EQ(s.counts[0], 0u);
    EXPECT_EQ(s.counts[1], 0u);
    EXPECT_EQ(s.counts[5], 0u);
    for (std::size_t c = 6; c < s.counts.size(); ++c) ASSERT_EQ(s.counts[c], uint64_t(m.counts[c]));
    EXPECT_EQ(s.calibration, mca::EnergyCalibration::fromRecord(m.record));
    EXPECT_EQ(s.liveTime, 300.0);
    EXPECT_GE(s.realTime, s.liveTime);
    EXPECT_EQ(s.start, (mca::DateTime{2026, 6, 1, 10, 0, 0}));
    EXPECT_EQ(read.spectrum->fwhmA, double(0.03f));
    EXPECT_EQ(read.spectrum->fwhmB, double(1.1f));
    EXPECT_EQ(read.spectrum->peakSearch.startChannel, m.record.peakSearch.startChannel);
}

// A spectrum made by hand can lack what the record always has: the analysis says what is
// missing, for the spectrum and for the background, instead of measuring with zeros.
TEST(ActivitySpectrum, WhatTheAnalysisCannotTakeIsRefusedWithTheReason) {
    const AnalysisSpectrum good = measure("Cs-137:3000", 300, 71);
    struct Case {
        const char* what;
        std::function<void(mca::Spectrum&)> spoil;
        const char* error;
    };
    const Case cases[] = {
        {"no calibration", [](mca::Spectrum& s) { s.calibration.reset(); },
         "The spectrum has no energy calibration."},
        {"a cubic calibration",
         [](mca::Spectrum& s) {
             s.calibration = mca::EnergyCalibration::ascending({0.125, 0.25, 0.0, 1e-12});
         },
         "The activity analysis takes an energy calibration of at most the second degree."},
        {"no start", [](mca::Spectrum& s) { s.start.reset(); },
         "The spectrum has no valid start date."},
    };
    const EfficiencyCurve none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysisSpectrum bad = good;
        c.spoil(bad.spectrum);
        EXPECT_EQ(analyseActivity(bad, none, library(), {}).error, c.error);
        EXPECT_EQ(
            calibrateEfficiency(bad, {}, library(), kDefaultEfficiencyOrder, "", "", kStart).error,
            c.error);
        ActivityOptions o;
        o.background = &bad;
        EXPECT_EQ(analyseActivity(good, none, library(), o).error,
                  std::string("The background spectrum: ") + c.error);
    }
}

} // namespace
