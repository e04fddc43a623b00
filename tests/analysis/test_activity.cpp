// SPDX-License-Identifier: Apache-2.0
// The activity analysis without a module: textbook cases worked by hand, the efficiency fit,
// the certificate and efficiency files and the nuclide library.
#include "analysis/activity.h"
#include "analysis/detection_limit.h"
#include "analysis/efficiency.h"
#include "analysis/nuclide_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace analysis;

namespace {

const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;

// 8192 channels of `level` counts with `peak` added from channel `first` on.
std::vector<int32_t> flatWithPeak(int32_t level, int first, std::vector<int32_t> peak) {
    std::vector<int32_t> c(8192, level);
    for (std::size_t i = 0; i < peak.size(); ++i) c[first + i] += peak[i];
    return c;
}

// Every value below was worked out by hand (calculator), not by the code under test.
TEST(ActivityTextbook, HandWorkedCases) {
    // A nuclide of half-life 1 d, certified 2 d before the start, measured for 1 d real time:
    // D = 2^-2 * (1 - 2^-1) / ln 2 = 0.180336880.
    Nuclide oneDay{"X-1", 86400.0, 0.0, {}};
    const DecayFactor d = decayFactor(oneDay, 2 * 86400.0, 86400.0);
    // Cs-137 over 2014-01-01 .. 2024-01-01 (3652 days), half-life 30.018(22) y: D = 0.79383559,
    // u_rel(D) = λ Δt u(T)/T = 0.00016921.
    Nuclide cs137{"Cs-137", 947296036.8, 947296036.8 * 0.022 / 30.018, {}};
    const double tenYears =
        secondsSinceEpoch({2024, 1, 1, 0, 0, 0}) - secondsSinceEpoch({2014, 1, 1, 0, 0, 0});
    const DecayFactor dCs = decayFactor(cs137, tenYears, 0.0);
    // Efficiency point: N = 9016.844 (u² = 10000), t_l = 1000 s, A = 1000 Bq (2 %), P = 0.5(5):
    // ε = N / (t A D P) = 0.1000, u = 0.1 * sqrt(0.011090² + 0.02² + 0.01²) = 0.0024960.
    const ValueUnc eff = efficiencyFromNet(9016.844, 10000.0, 1000.0, 1000.0, 0.02, d, 0.5, 0.005);
    // Activity: N = 5000 (u² = 6400), t_l = 2000 s, D = 1, P ε = 0.8499 * 0.01 with u_rel² =
    // 0.02² + (0.002/0.8499)² = 4.0553764e-4: w = 0.058830451 Bq per count, A = 294.15225 Bq,
    // u = sqrt(w² 6400 + A² 4.0553764e-4) = 7.5657059 Bq.
    RegionArea area;
    area.net = 5000.0;
    area.varianceNet = 6400.0;
    area.varianceZero = 1200.0;
    const ActivityValue act = activityFromNet(area, 2000.0, DecayFactor{1.0, 0.0}, 0.008499,
                                              4.0553763507624444e-4, 1.0, kQuantile95, kQuantile95);
    // ISO 11929 with B = 400 counts under a 12-channel region (u0² = 400 (1 + 12/6) = 1200),
    // w = 0.01 Bq per count (5 %), k = 1.6449: y* = k w u0 = 0.56979 Bq,
    // y# = (2 y* + k² w) / (1 - k² 0.05²) = 1.1745882 Bq.
    const DetectionLimits lim = detectionLimits(std::sqrt(1200.0), 0.01, 0.05);
    // Net area: 100 counts a channel plus a peak of 3120 counts in channels 100..111:
    // gross 4320, background 1200, u²(N) = 4320 + 1200 * 12 / 6 = 6720, u0² = 1200 * 3 = 3600.
    const auto sampleCounts =
        flatWithPeak(100, 100, {0, 10, 50, 200, 500, 800, 800, 500, 200, 50, 10, 0});
    const RegionArea sample = regionArea(sampleCounts, 100, 111);
    // Background spectrum, half the live time: 50 a channel and a 150-count peak, so N_b = 150
    // (u² = 750 + 600 * 2 = 1950). r = 2: N = 3120 - 300 = 2820, u² = 6720 + 4 * 1950 = 14520,
    // u0² = 3600 + 2 * 150 + 4 * 1950 = 11700.
    const auto backgroundCounts = flatWithPeak(50, 104, {25, 50, 50, 25});
    const RegionArea net = subtractBackground(sample, regionArea(backgroundCounts, 100, 111), 2.0);

    struct Case {
        const char* what;
        double got;
        double expected;
        double relTol;
    } cases[] = {
        {"decay factor, 1 d real time after 2 d", d.value, 0.18033688011, 1e-9},
        {"Cs-137 decay over ten calendar years", dCs.value, 0.79383559057, 1e-9},
        {"Cs-137 half-life part of u_rel(D)", dCs.relativeUnc, 1.6920967e-4, 1e-5},
        {"efficiency point", eff.value, 0.1, 1e-8},
        {"efficiency point u", eff.uncertainty, 0.0024959887, 1e-7},
        {"activity per count", act.perCount, 0.058830450641, 1e-9},
        {"activity", act.activity, 294.15225321, 1e-9},
        {"activity u (k=1)", act.uncertainty, 7.5657059447, 1e-9},
        {"decision threshold", lim.threshold, 0.56979401058, 1e-9},
        {"detection limit", lim.limit, 1.1745882043, 1e-9},
        {"region gross", sample.gross, 4320.0, 0.0},
        {"region background", sample.background, 1200.0, 0.0},
        {"region net", sample.net, 3120.0, 0.0},
        {"region u²(net)", sample.varianceNet, 6720.0, 1e-12},
        {"region u0²", sample.varianceZero, 3600.0, 1e-12},
        {"background subtracted net", net.net, 2820.0, 1e-12},
        {"background subtracted u²(net)", net.varianceNet, 14520.0, 1e-12},
        {"background subtracted u0²", net.varianceZero, 11700.0, 1e-12},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.expected, std::abs(c.expected) * c.relTol + 1e-15) << c.what;
}

TEST(ActivityTextbook, DetectionLimitSolvesItsEquationAndCanBeMissing) {
    // kα ≠ kβ: no closed form; the limit must satisfy y# = y* + kβ ũ(y#).
    const double u0 = 30.0, w = 0.02, ur = 0.08, ka = 2.326, kb = 1.282;
    const DetectionLimits d = detectionLimits(u0, w, ur, ka, kb);
    const double u = std::sqrt(w * w * u0 * u0 + w * d.limit + d.limit * d.limit * ur * ur);
    EXPECT_NEAR(d.limit, d.threshold + kb * u, 1e-9);
    EXPECT_NEAR(d.threshold, ka * w * u0, 1e-12);
    // A conversion factor uncertain by 1/k or more has no detection limit.
    EXPECT_FALSE(detectionLimits(u0, w, 0.7).limitExists);
    EXPECT_TRUE(std::isinf(detectionLimits(u0, w, 0.7).limit));
}

std::vector<EfficiencyPoint> pointsOf(const std::vector<double>& coef,
                                      const std::vector<double>& energies, double relUnc,
                                      const std::vector<double>& offsets = {}) {
    std::vector<EfficiencyPoint> out;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        double ln = 0.0;
        for (std::size_t k = 0; k < coef.size(); ++k)
            ln += coef[k] * std::pow(std::log(energies[i]), k);
        const double eff = std::exp(ln + (i < offsets.size() ? offsets[i] : 0.0));
        out.push_back({energies[i], eff, eff * relUnc, "X"});
    }
    return out;
}

const std::vector<double> kEnergies = {59.5,  121.8, 244.7,  344.3,  661.7,
                                       778.9, 964.1, 1173.2, 1332.5, 1408.0};

TEST(EfficiencyFit, RecoversExactCurvesOfEveryOrder) {
    const std::vector<double> full = {-9.0, 3.1, -0.55, 0.031, 0.0004, -0.00002};
    for (int order = 1; order <= 5; ++order) {
        const std::vector<double> coef(full.begin(), full.begin() + order + 1);
        const EfficiencyFit fit = fitEfficiency(pointsOf(coef, kEnergies, 0.01), order);
        ASSERT_TRUE(fit.curve) << order << ": " << fit.error;
        for (double e : {70.0, 500.0, 1400.0}) {
            const double truth = pointsOf(coef, {e}, 0.01)[0].efficiency;
            EXPECT_NEAR(fit.curve->at(e), truth, truth * 1e-9) << "order " << order;
        }
        EXPECT_LT(fit.chi2, 1e-12);
        EXPECT_EQ(fit.degreesOfFreedom, int(kEnergies.size()) - order - 1);
        EXPECT_DOUBLE_EQ(fit.curve->lowestKeV, 59.5);
        EXPECT_DOUBLE_EQ(fit.curve->highestKeV, 1408.0);
    }
}

TEST(EfficiencyFit, CovarianceOfAStraightLineAndItsInflationByTheScatter) {
    // Order 1 on exact data: the textbook weighted-line covariance, Δ = S Sxx - Sx².
    const std::vector<double> e = {100.0, 300.0, 1000.0};
    const std::vector<double> rel = {0.01, 0.02, 0.04};
    std::vector<EfficiencyPoint> pts;
    for (std::size_t i = 0; i < e.size(); ++i)
        pts.push_back({e[i], 0.05 * std::pow(e[i] / 100.0, -0.8),
                       0.05 * std::pow(e[i] / 100.0, -0.8) * rel[i], ""});
    double s = 0, sx = 0, sxx = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const double w = 1.0 / (rel[i] * rel[i]), x = std::log(e[i]);
        s += w;
        sx += w * x;
        sxx += w * x * x;
    }
    const double delta = s * sxx - sx * sx;
    const EfficiencyFit exact = fitEfficiency(pts, 1);
    ASSERT_TRUE(exact.curve);
    EXPECT_NEAR(exact.curve->covariance[0], sxx / delta, 1e-12 * sxx / delta);
    EXPECT_NEAR(exact.curve->covariance[1], -sx / delta, 1e-12 * sx / delta);
    EXPECT_NEAR(exact.curve->covariance[3], s / delta, 1e-12 * s / delta);
    // u(ε(E)) = ε sqrt(gᵀ C g).
    const double x = std::log(500.0);
    EXPECT_NEAR(exact.curve->uncertaintyAt(500.0),
                exact.curve->at(500.0) * std::sqrt((sxx - 2 * sx * x + s * x * x) / delta), 1e-15);

    // Points scattered beyond their uncertainties: the covariance grows by χ²/ν.
    const auto scattered =
        pointsOf({-1.0, -0.8}, kEnergies, 0.01,
                 {0.03, -0.02, 0.025, -0.03, 0.01, 0.02, -0.025, 0.015, -0.01, 0.0});
    const auto clean = pointsOf({-1.0, -0.8}, kEnergies, 0.01);
    const EfficiencyFit a = fitEfficiency(scattered, 1), b = fitEfficiency(clean, 1);
    ASSERT_TRUE(a.curve && b.curve);
    ASSERT_GT(a.chi2 / a.degreesOfFreedom, 1.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.curve->covariance[i], b.curve->covariance[i] * a.chi2 / a.degreesOfFreedom,
                    1e-9 * std::abs(b.curve->covariance[i]) * a.chi2);
}

// The certificate's part of each point's uncertainty is shared by all points: ten points of 1 %
// counting and 5 % certificate leave the curve uncertain by about 5 % (independent points would
// average it to about 1.6 %); it moves the curve's level only, and the curve still passes through
// the points (a fit that let the shared part absorb its misfit put the curve above them all).
TEST(EfficiencyFit, SharedUncertaintiesAreNotAveragedAway) {
    auto pts = pointsOf({-1.0, -0.8}, kEnergies, std::sqrt(0.01 * 0.01 + 0.05 * 0.05));
    const auto independent = fitEfficiency(pts, 1);
    for (auto& p : pts) p.certificateRelUnc = 0.05;
    const EfficiencyFit shared = fitEfficiency(pts, 1);
    ASSERT_TRUE(shared.curve && independent.curve);
    for (double e : {60.0, 400.0, 1400.0}) {
        const double rel = shared.curve->uncertaintyAt(e) / shared.curve->at(e);
        EXPECT_GE(rel, 0.05) << e;
        EXPECT_LT(rel, 0.056) << e;
    }
    EXPECT_LT(independent.curve->uncertaintyAt(400.0) / independent.curve->at(400.0), 0.03);
    const auto counting = fitEfficiency(pointsOf({-1.0, -0.8}, kEnergies, 0.01), 1);
    EXPECT_NEAR(shared.curve->covariance[3], counting.curve->covariance[3],
                1e-9 * counting.curve->covariance[3]); // the slope only knows the counting
    EXPECT_NEAR(shared.curve->covariance[0], counting.curve->covariance[0] + 0.05 * 0.05, 1e-9);

    // Points scattered about a curve the order cannot follow, with certificates of 2 % and 1.5 %:
    // the weighted mean of the residuals stays at 0 (the curve does not float above the points).
    auto scattered = pointsOf({-1.0, -0.8}, kEnergies, 0.03,
                              {0.03, -0.02, 0.025, -0.03, 0.01, 0.02, -0.025, 0.015, -0.01, 0.0});
    for (std::size_t i = 0; i < scattered.size(); ++i)
        scattered[i].certificateRelUnc = i < 5 ? 0.02 : 0.015;
    const EfficiencyFit fit = fitEfficiency(scattered, 1);
    ASSERT_TRUE(fit.curve);
    double sum = 0.0, weights = 0.0;
    for (const auto& p : scattered) {
        const double own =
            std::pow(p.uncertainty / p.efficiency, 2) - p.certificateRelUnc * p.certificateRelUnc;
        sum += std::log(p.efficiency / fit.curve->at(p.energyKeV)) / own;
        weights += 1.0 / own;
    }
    EXPECT_NEAR(sum / weights, 0.0, 1e-9);
}

TEST(EfficiencyFit, RefusesWhatCannotDetermineTheCurve) {
    const auto pts = pointsOf({-1.0, -0.8}, {100.0, 200.0, 300.0}, 0.01);
    EXPECT_FALSE(fitEfficiency(pts, 3).curve); // 3 points, 4 coefficients
    EXPECT_FALSE(fitEfficiency(pts, 0).curve); // order out of range
    EXPECT_FALSE(fitEfficiency(pointsOf({-1.0, -0.8}, kEnergies, 0.01), 6).curve);
    auto same = pointsOf({-1.0, -0.8}, {100.0, 100.0, 100.0}, 0.01); // one energy only
    EXPECT_FALSE(fitEfficiency(same, 1).curve);
    auto bad = pts;
    bad[1].uncertainty = 0.0; // no weight: not a point
    EXPECT_FALSE(fitEfficiency(bad, 2).curve);
    EXPECT_TRUE(fitEfficiency(bad, 1).curve);
}

TEST(CertificateFile, ReadsWritesAndNamesTheBadLine) {
    const std::string good = "# calibration source 1234\n"
                             "nuclide,activity_Bq,reference,relative_uncertainty\n"
                             "Cs-137,37000,2024-01-15 12:00:00,0.015\n"
                             "\"Co-60\", 1.2e4 ,2024/01/15 12:00,0.02\n"
                             "\"#Eu-152\",500,2024-01-15 12:00:00,0.03\n"; // quoted: no comment
    const CertificateRead r = parseCertificate(good);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[1].nuclide, "Co-60");
    EXPECT_EQ(r.entries[2].nuclide, "#Eu-152");
    EXPECT_DOUBLE_EQ(r.entries[1].activityBq, 12000.0);
    EXPECT_EQ(r.entries[1].reference.minute, 0);
    // The writer quotes what the reader would split or take for a comment.
    const CertificateRead back = parseCertificate(certificateText(r.entries));
    ASSERT_EQ(back.entries.size(), 3u);
    EXPECT_EQ(back.entries[2].nuclide, "#Eu-152");
    EXPECT_EQ(formatDateTime(back.entries[0].reference), "2024-01-15 12:00:00");
    EXPECT_DOUBLE_EQ(back.entries[0].relativeUncertainty, 0.015);

    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "no certified nuclide"},
        {"nuclide,activity_Bq,reference,relative_uncertainty\n", "no certified nuclide"},
        {"Cs-137,37000,2024-01-15 12:00:00\n", "line 1: needs nuclide"},
        {"Cs-137,-5,2024-01-15 12:00:00,0.01\n", "line 1: activity"},
        {"Cs-137,1e999,2024-01-15 12:00:00,0.01\n", "line 1: activity"},
        {"Cs-137,100,2023-02-29 12:00:00,0.01\n", "line 1: reference"},
        {"Cs-137,100,2024-01-15 24:00:00,0.01\n", "line 1: reference"},
        {"Cs-137,100,2024-01-15 12:00:00,1.5\n", "line 1: relative uncertainty"},
        {"Cs-137,100,2024-01-15 12:00:00,0.01\n\ncs-137,5,2024-01-15 12:00:00,0.01\n",
         "line 3: nuclide listed twice"},
    };
    for (const Bad& b : bad) {
        const CertificateRead e = parseCertificate(b.text);
        EXPECT_TRUE(e.entries.empty()) << b.text;
        EXPECT_EQ(e.error.rfind(b.error, 0), 0u) << b.text << " -> " << e.error;
    }
}

TEST(EfficiencyFile, RoundTripsTheFitAndRefusesDamagedFiles) {
    EfficiencyFit fit = fitEfficiency(
        pointsOf({-9.0, 3.1, -0.55, 0.031}, kEnergies, 0.01, {0.01, -0.01, 0.0, 0.005}), 3);
    ASSERT_TRUE(fit.curve);
    fit.curve->detector = "HPGe, 30 %";
    fit.curve->geometry = "point source \"A\" at 10 cm";
    fit.curve->date = {2026, 12, 13, 5, 6, 7};
    const std::string text = efficiencyFileText(*fit.curve);
    const EfficiencyRead r = parseEfficiencyFile(text);
    ASSERT_TRUE(r.curve) << r.error << "\n" << text;
    EXPECT_EQ(r.curve->detector, fit.curve->detector);
    EXPECT_EQ(r.curve->geometry, fit.curve->geometry);
    EXPECT_EQ(r.curve->order, 3);
    EXPECT_EQ(r.curve->coefficients, fit.curve->coefficients); // shortest round-trip digits
    EXPECT_EQ(r.curve->covariance, fit.curve->covariance);
    EXPECT_EQ(r.curve->points.size(), kEnergies.size());
    EXPECT_DOUBLE_EQ(r.curve->highestKeV, 1408.0);

    const std::string head = "detector,d\ngeometry,g\ndate,2026-12-13 05:06:07\norder,1\n";
    struct Bad {
        std::string text;
        const char* error;
    } bad[] = {
        {head + "coefficients,1\ncovariance,1,0\ncovariance,0,1\n", "line 5: order + 1"},
        {head + "coefficients,1,2\ncovariance,1,0\n", "line 0: order + 1 covariance"},
        {head + "coefficients,1,2\ncovariance,1,0.5\ncovariance,0.4,1\nrange_keV,50,1500\n",
         "line 0: covariance is not symmetric"},
        {head + "coefficients,1,2\ncovariance,-1,0\ncovariance,0,1\nrange_keV,50,1500\n",
         "line 0: covariance has a negative"},
        {"order,6\n", "line 1: order must be 1 to 5"},
        {"order,1\ncoefficients,1,x\n", "line 2: order + 1 coefficients"},
        {"detector,d\ncolour,red\n", "line 2: unknown key 'colour'"},
        {"date,yesterday\n", "line 1: date"},
        {"order,1\ncoefficients,1,2\ncovariance,1,0\ncovariance,0,1\n", "line 0: order, "},
        {head + "coefficients,1,2\ncovariance,1,0\ncovariance,0,1\n", "line 0: no energy range"},
        {head + "coefficients,1,2\ncovariance,1,0\ncovariance,0,1\nenergy_keV,e\n100,-1,0\n",
         "line 9: a point needs positive"},
        // Files that read but cannot give an activity: a curve that overflows or leaves 0..1,
        // a covariance that is not positive definite or not finite.
        {head + "coefficients,-1,800\ncovariance,1,0\ncovariance,0,1\nrange_keV,50,1500\n",
         "line 0: the curve gives an efficiency of inf"},
        {head + "coefficients,1,0.1\ncovariance,1,0\ncovariance,0,1\nrange_keV,50,1500\n",
         "line 0: the curve gives an efficiency of"},
        {head + "coefficients,-1,-0.8\ncovariance,1,2\ncovariance,2,1\nrange_keV,50,1500\n",
         "line 0: the covariance is not positive definite"},
        {head + "coefficients,-1,-0.8\ncovariance,0,0\ncovariance,0,0\nrange_keV,50,1500\n",
         "line 0: the covariance is not positive definite"},
    };
    for (const Bad& b : bad) {
        const EfficiencyRead e = parseEfficiencyFile(b.text);
        EXPECT_FALSE(e.curve) << b.text;
        EXPECT_EQ(e.error.rfind(b.error, 0), 0u) << b.text << " -> " << e.error;
    }
}

TEST(NuclideLibrary, ReadsTheInstalledTablesAndRefusesADamagedOne) {
    const NuclideLibraryRead r = readNuclideLibrary(kDataDir);
    ASSERT_TRUE(r.library) << r.error;
    const Nuclide* cs = r.library->find("cs-137");
    ASSERT_NE(cs, nullptr);
    EXPECT_DOUBLE_EQ(cs->halfLifeS, 947296036.8);
    EXPECT_NEAR(cs->halfLifeUncS, 947296036.8 * 0.022 / 30.018, 1e-3);
    ASSERT_EQ(cs->lines.size(), 1u);
    EXPECT_DOUBLE_EQ(cs->lines[0].energyKeV, 661.657);
    EXPECT_DOUBLE_EQ(cs->lines[0].probability, 0.8499);
    EXPECT_DOUBLE_EQ(cs->lines[0].probabilityUnc, 0.002);
    ASSERT_NE(r.library->find("Eu-152"), nullptr);
    EXPECT_GE(r.library->find("Eu-152")->lines.size(), 10u);
    EXPECT_EQ(r.library->find("Xx-999"), nullptr);

    const std::string half = "nuclide,half_life,unit,half_life_unc,half_life_s\n"
                             "Cs-137,30.018,y,0.022,947296036.8\n";
    const std::string gammaHead = "nuclide,energy_keV,intensity_percent,source,energy_unc_keV,"
                                  "intensity_unc_percent\n";
    EXPECT_TRUE(
        parseNuclideLibrary(gammaHead + "Cs-137,661.657,84.99,x,0.003,0.2\n", half).library);
    const auto broken = parseNuclideLibrary(gammaHead + "Cs-137,661.657,84.99,x,0.003,0.2\n"
                                                        "Cs-137,abc,1,x,0,0\n",
                                            half);
    EXPECT_FALSE(broken.library);
    EXPECT_EQ(broken.error, "gamma_lines.csv line 3: a number is missing or out of range");
    EXPECT_FALSE(parseNuclideLibrary(gammaHead, "nuclide,half_life\n").library);

    // Rows given twice would change activities silently (a half-life taken from the last row,
    // a line counted twice): refused with both rows named.
    struct Duplicate {
        std::string gamma, half, error;
    } duplicates[] = {
        {gammaHead + "Cs-137,661.657,84.99,x,0.003,0.2\n", half + "cs-137,30.0,y,0.1,946728000\n",
         "half_lives.csv line 3: cs-137 has a half-life on line 2 already"},
        {gammaHead + "Cs-137,661.657,84.99,x,0.003,0.2\nCs-137,661.657,84.99,x,0.003,0.2\n", half,
         "gamma_lines.csv line 3: Cs-137 661.657 keV is on line 2 already"},
    };
    for (const Duplicate& d : duplicates) {
        const NuclideLibraryRead r = parseNuclideLibrary(d.gamma, d.half);
        EXPECT_FALSE(r.library) << d.error;
        EXPECT_EQ(r.error, d.error);
    }
}

} // namespace
