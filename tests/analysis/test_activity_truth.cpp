// SPDX-License-Identifier: Apache-2.0
// The activity analysis's decisions against the simulated module's sources in Bq: nuclides
// absent from a sample are detected no more often than the chosen error probability, results
// near the detection limit are unbiased with the scatter their uncertainty states, a
// certificate's uncertainty is not averaged away over many lines, and lines below the lower
// level are not measurable. ACTIVITY_SEEDS sets the number of seeds (more for a study by hand).
#include "activity_sim.h"
#include "module_efficiency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace analysis;
using namespace activitysim;

namespace {

int seeds(int fallback) {
    const char* e = std::getenv("ACTIVITY_SEEDS");
    return e && std::atoi(e) > 1 ? std::atoi(e) : fallback;
}

const EfficiencyCurve& curve() {
    static const EfficiencyCurve c = calibrate(901);
    return c;
}

const char* const kArtificial[] = {"Eu-152", "Ba-133", "Cs-134", "I-131", "Co-57", "Am-241",
                                   "Zn-65",  "Y-88",   "Na-22",  "Co-60", "Mn-54", "Cs-137"};

struct Series {
    double mean = 0.0, sd = 0.0, rmsU = 0.0, meanLimit = 0.0;
};

// Cs-137 of `bq` measured over `n` seeds.
Series caesiumSeries(double bq, int n, int firstSeed) {
    std::vector<double> a, u, dl;
    ActivityOptions o;
    o.nuclides = {"Cs-137"};
    for (int seed = 0; seed < n; ++seed) {
        const AnalysisSpectrum s =
            measure("Cs-137:" + std::to_string(std::max(bq, 1e-6)), 1000, firstSeed + seed);
        const ActivityReport r = analyseActivity(s, curve(), library(), o);
        EXPECT_TRUE(r.error.empty()) << r.error;
        const NuclideResult* cs = r.find("Cs-137");
        if (!cs || cs->lines.empty()) continue;
        a.push_back(cs->activity);
        u.push_back(cs->activityUnc);
        dl.push_back(cs->limits.limit);
    }
    Series out;
    const double k = double(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        out.mean += a[i] / k;
        out.rmsU += u[i] * u[i] / k;
        out.meanLimit += dl[i] / k;
    }
    for (double v : a) out.sd += (v - out.mean) * (v - out.mean) / (k - 1);
    out.sd = std::sqrt(out.sd);
    out.rmsU = std::sqrt(out.rmsU);
    return out;
}

// Zn-65 in a Na-22 + Mn-54 + Y-88 sample: its 1115.5 keV line is empty and its 511 keV line is
// annihilation radiation that Na-22 fills. Over such samples and over background-only spectra
// every artificial nuclide that is not there is detected in about 5 % of the decisions (k = 1.645)
// at most, and those that are there are detected.
TEST(ActivityTruth, AbsentNuclidesAreDetectedAtTheErrorProbabilityAtMost) {
    struct Case {
        const char* activity;
        std::vector<std::string> present;
    } cases[] = {{"Na-22:2000, Mn-54:1500, Y-88:1500", {"Na-22", "Mn-54", "Y-88"}},
                 {"Cs-137:0.000001", {}}};
    const int n = seeds(40);
    int decisions = 0, falseDetections = 0, zinc = 0;
    std::map<std::string, int> byNuclide;
    for (const Case& c : cases)
        for (int seed = 0; seed < n; ++seed) {
            const AnalysisSpectrum s = measure(c.activity, 1000, 300 + seed);
            const ActivityReport r = analyseActivity(s, curve(), library(), {});
            ASSERT_TRUE(r.error.empty()) << r.error;
            for (const std::string& name : c.present)
                EXPECT_TRUE(r.find(name)->detected) << name << "\n"
                                                    << activityReportText(r, "sim", "eff");
            for (const char* name : kArtificial) {
                if (std::find(c.present.begin(), c.present.end(), name) != c.present.end())
                    continue;
                const NuclideResult* x = r.find(name);
                ASSERT_NE(x, nullptr) << name;
                ++decisions;
                if (x->detected) {
                    ++falseDetections;
                    ++byNuclide[name];
                }
            }
            if (!c.present.empty()) {
                const NuclideResult* zn = r.find("Zn-65");
                zinc += zn->detected;
                for (const LineResult& l : zn->lines)
                    if (std::abs(l.energyKeV - 511.0) < 1.0)
                        EXPECT_TRUE(l.flags & kFlagAnnihilation) << flagText(l.flags);
            }
        }
    std::string detail;
    for (const auto& [name, count] : byNuclide) detail += " " + name + ":" + std::to_string(count);
    const double rate = double(falseDetections) / decisions;
    std::printf("false detections: %d of %d decisions (%.1f %%);%s; Zn-65 in %d of %d samples\n",
                falseDetections, decisions, 100.0 * rate, detail.c_str(), zinc, n);
    EXPECT_LE(rate, 0.05 + 3.0 * std::sqrt(0.05 * 0.95 / decisions)) << detail;
    EXPECT_LE(zinc, std::max(1, n / 10)) << "Zn-65 detected in " << zinc << " of " << n;
}

// Cs-137 in a background-only spectrum (Bi-214's 665.4 keV line beside it) and a Cs-137 source
// at the detection limit: over the seeds the mean is the truth within 0.3 u and the scatter is
// the stated uncertainty within 25 %.
TEST(ActivityTruth, NearTheDetectionLimitResultsAreUnbiasedWithTheStatedScatter) {
    const int n = seeds(50);
    const Series blank = caesiumSeries(0.0, n, 500);
    const double atLimit = blank.meanLimit;
    const Series source = caesiumSeries(atLimit, n, 700);
    for (const auto& [truth, s] : {std::pair{0.0, blank}, std::pair{atLimit, source}}) {
        std::printf("Cs-137 truth %.3f Bq: mean %.3f, scatter %.3f, stated u %.3f "
                    "(bias %.2f u, scatter/u %.2f) over %d seeds\n",
                    truth, s.mean, s.sd, s.rmsU, (s.mean - truth) / s.rmsU, s.sd / s.rmsU, n);
        EXPECT_LE(std::abs(s.mean - truth), 0.3 * s.rmsU) << truth;
        EXPECT_NEAR(s.sd / s.rmsU, 1.0, 0.25) << truth;
    }
}

// All lines of an Eu-152 source share its certificate's 5 %: the curve and an activity measured
// with it are uncertain by at least that, however many lines the fit has.
TEST(ActivityTruth, TheCertificatesUncertaintyIsNotAveragedAway) {
    const std::vector<std::pair<std::string, double>> europium = {{"Eu-152", 30000.0}};
    auto certificate = certificateFor(europium);
    certificate[0].relativeUncertainty = 0.05;
    const AnalysisSpectrum cal = measure(activityText(europium), 2000, 61);
    const EfficiencyCalibration c = calibrateEfficiency(
        cal, certificate, library(), kDefaultEfficiencyOrder, "HPGe", "point", kStart);
    ASSERT_TRUE(c.fit.curve) << c.error;
    int used = 0;
    for (const auto& l : c.lines) used += l.used;
    EXPECT_GE(used, 8);
    for (double e : {150.0, 344.0, 834.8, 1400.0})
        EXPECT_GE(c.fit.curve->uncertaintyAt(e) / c.fit.curve->at(e), 0.0499) << e;

    const AnalysisSpectrum s = measure("Mn-54:3000", 1000, 62);
    ActivityOptions o;
    o.nuclides = {"Mn-54"};
    const ActivityReport r = analyseActivity(s, *c.fit.curve, library(), o);
    const NuclideResult* mn = r.find("Mn-54");
    ASSERT_TRUE(mn && mn->detected) << activityReportText(r, "sim", "eff");
    EXPECT_GE(mn->activityUnc / mn->activity, 0.05);
    EXPECT_LT(std::abs(mn->activity - 3000.0), 2.5 * mn->activityUnc) << mn->activity;
}

// A lower level at 300 keV: Am-241 (59.5 keV) cannot be seen, so it has no limit either; Ba-133
// is measured on its lines above the level.
TEST(ActivityTruth, LinesBelowTheLowerLevelAreNotMeasurable) {
    const AnalysisSpectrum s =
        measureSlot("Am-241:5000, Ba-133:3000", 1000, 77, 30.0, 600).spectrum;
    ActivityOptions o;
    o.nuclides = {"Am-241", "Ba-133"};
    const ActivityReport r = analyseActivity(s, curve(), library(), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    const std::string text = activityReportText(r, "sim", "eff");
    const NuclideResult* am = r.find("Am-241");
    EXPECT_EQ(am->verdict, NuclideVerdict::NotMeasurable) << text;
    EXPECT_NE(text.find("Am-241\tmean\t\t\t\t\t-\t-\t-\t-\t-\tnot measurable"), std::string::npos)
        << text;
    for (const auto& line : am->lines) EXPECT_TRUE(line.flags & kFlagsUnmeasured) << text;
    const NuclideResult* ba = r.find("Ba-133");
    EXPECT_TRUE(ba->detected) << text;
    EXPECT_LT(std::abs(ba->activity - 3000.0), 3.0 * ba->activityUnc) << text;
    for (const auto& line : ba->lines)
        if (line.energyKeV < 299.0) EXPECT_TRUE(line.flags & kFlagCut) << line.energyKeV;
}

// At the default sensitivity the peak search of a mixed source stops at its limit of 99 peaks
// near 1200 keV: the analysis searches the whole spectrum, so Co-60 1332 keV and Eu-152 1408 keV
// still get their calibration points, and the curve is the module's.
TEST(ActivityTruth, EveryLineIsReachedPastThePeakSearchsLimit) {
    const std::vector<std::pair<std::string, double>> mix = {
        {"Eu-152", 30000.0}, {"Am-241", 20000.0}, {"Cs-137", 8000.0}, {"Co-60", 8000.0}};
    AnalysisSpectrum s = measure(activityText(mix), 2000, 5);
    s.peakSearch.sensitivity = 3.0f;
    const EfficiencyCalibration c = calibrateEfficiency(s, certificateFor(mix), library(),
                                                        kDefaultEfficiencyOrder, "", "", kStart);
    ASSERT_TRUE(c.fit.curve) << c.error;
    for (double e : {1332.492, 1408.013}) {
        bool used = false;
        for (const auto& l : c.lines)
            used = used || (std::abs(l.line.energyKeV - e) < 0.01 && l.used);
        EXPECT_TRUE(used) << e;
    }
    EXPECT_GE(c.fit.curve->highestKeV, 1408.0);
    // The curve is the module's efficiency (tessmux/README.md) within 2 % and its u.
    for (double e : {244.7, 661.657, 1173.228, 1332.492, 1408.013}) {
        const double truth = modulesim::peakEfficiency(true, e);
        EXPECT_LT(std::abs(c.fit.curve->at(e) / truth - 1.0),
                  0.02 + 2 * c.fit.curve->uncertaintyAt(e) / c.fit.curve->at(e))
            << e << " keV: " << c.fit.curve->at(e) << " against " << truth;
    }
}

} // namespace
