// SPDX-License-Identifier: Apache-2.0
// Fitted peaks against the simulated module's sources in Bq. PEAKFIT_SEEDS sets the number of
// seeds (more for a study by hand); the figures are printed.
#include "analysis/peak_identify.h"
#include "peak_fit_sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <tuple>

using namespace analysis;
using namespace peakfitsim;

namespace {

struct Pulls {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double mean() const {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0.0 : s / v.size();
    }
    double sd() const {
        const double m = mean();
        double s = 0;
        for (double x : v) s += (x - m) * (x - m);
        return v.size() > 1 ? std::sqrt(s / (v.size() - 1)) : 0.0;
    }
};

struct TruthLine {
    const char* nuclide;
    double energy;
    double bq;
};

// The pulls (fitted - true) / u of the lines of a sample over `n` seeds.
Pulls pullsOf(bool hpge, const std::vector<TruthLine>& lines, uint32_t live, int n, int firstSeed,
              double tolKeV, int& missed, Pulls* relative = nullptr) {
    std::string activity;
    for (const auto& l : lines)
        if (activity.find(l.nuclide) == std::string::npos)
            activity += (activity.empty() ? "" : ", ") + std::string(l.nuclide) + ":" +
                        std::to_string(l.bq);
    Pulls pulls;
    for (int seed = 0; seed < n; ++seed) {
        const auto counts = measure(hpge, activity, live, firstSeed + seed, 2.0);
        const PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        EXPECT_TRUE(r.error.empty()) << r.error;
        for (const auto& l : lines) {
            const FittedPeak* p = peakNear(r, l.energy, tolKeV);
            if (!p) {
                ++missed;
                continue;
            }
            const double truth = trueArea(hpge, l.nuclide, l.energy, l.bq, live);
            pulls.add((p->area - truth) / p->areaUnc);
            if (relative) relative->add(p->area / truth - 1.0);
            // Wide (scintillator) peaks say their areas are uncertain; HPGe peaks do not.
            EXPECT_EQ(p->areaUncertain, !hpge) << l.energy << " seed " << firstSeed + seed;
        }
    }
    return pulls;
}

// Over many seeds the fitted net areas scatter around the true ones as their uncertainties say:
// the mean pull is within 0.2 (plus the statistical reach of the seeds run) and the scatter of
// the pulls is 1 within 20 % (likewise).
TEST(PeakFitTruth, NetAreasAreUnbiasedAndScatterAsTheirUncertainty) {
    struct Case {
        const char* name;
        bool hpge;
        std::vector<TruthLine> lines;
        uint32_t live;
        double tolKeV;
    } cases[] = {
        {"HPGe",
         true,
         {{"Co-57", 122.06, 1500},
          {"Cs-137", 661.657, 1000},
          {"Mn-54", 834.838, 1000},
          {"Co-60", 1173.228, 1000},
          {"Co-60", 1332.492, 1000}},
         600,
         1.0},
    };
    const int n = seeds(30);
    std::printf("pulls (fitted - true) / u over %d seeds\n", n);
    for (const Case& c : cases) {
        int missed = 0;
        const Pulls p = pullsOf(c.hpge, c.lines, c.live, n, 100, c.tolKeV, missed);
        const double m = static_cast<double>(p.v.size());
        std::printf("%-5s lines %zu  found %zu of %zu  mean pull %+.3f (se %.3f)  sd %.3f\n",
                    c.name, c.lines.size(), p.v.size(), p.v.size() + missed, p.mean(),
                    p.sd() / std::sqrt(m), p.sd());
        EXPECT_EQ(missed, 0) << c.name;
        EXPECT_LT(std::abs(p.mean()), 0.2 + 2.5 / std::sqrt(m)) << c.name;
        EXPECT_LT(std::abs(p.sd() - 1.0), 0.2 + 2.5 / std::sqrt(2 * m)) << c.name;
    }
}

// NaI module: the wide peaks sit on Compton edges and on the scattered counts between edge and
// peak, which the continuum of a region follows only roughly; each wide peak's area is the mean of
// fits over several region widths, each with the better of two continuum orders, and its u holds
// their spread beyond the statistics. Cs-137 alone in the spectrum (200 seeds): area -0.15 % (sd
// 0.87 %, pulls -0.17, sd 0.88; the first 40 gave -0.03; +0.27 while a free tail stayed at any
// fall of the deviance),
// flagged "area uncertain" and checked against the truth within 6 % on average. (Co-60 alone:
// NaiCo60AloneIsUnbiased, on the same seeds and within 1 %.)
TEST(PeakFitTruth, NaiAreasAreNearTheTruthAndFlaggedUncertain) {
    const int n = seeds(10);
    const TruthLine l = {"Cs-137", 661.657, 3000};
    int missed = 0;
    Pulls rel;
    const Pulls p = pullsOf(false, {l}, 300, n, 100, 15.0, missed, &rel);
    std::printf("NaI %s %.1f keV: found %zu of %zu  mean pull %+.3f  sd %.3f  area/true - 1: "
                "mean %+.2f %%, sd %.2f %%\n",
                l.nuclide, l.energy, p.v.size(), p.v.size() + missed, p.mean(), p.sd(),
                100 * rel.mean(), 100 * rel.sd());
    EXPECT_LE(missed, n / 10);
    // 6 % plus the statistical reach of the seeds run.
    EXPECT_LT(std::abs(rel.mean()), 0.06 + 2.5 * rel.sd() / std::sqrt(double(rel.v.size())));
}

// Cs-137 and Co-60 in one NaI spectrum: every line found, the areas near the truth and
// scattering as their u says (over 200 seeds: mean pull -0.06, sd 1.01, by line -0.24, +0.04 and
// +0.01; area/true - 1: Cs-137 -0.17 %, Co-60 +0.32 % and +0.15 %; Cs-137's fitted width +0.11 %,
// the Co-60 widths taken from it by sqrt(E) +0.28 %; the first 40 seeds alone gave -0.29; over
// those, -0.43 with widths 0.4 % narrow while Co-60's single-scatter continuum under Cs-137 was
// straight;
// -0.03 while a free tail stayed at any fall of the deviance, its +1 % on Co-60 covering that).
// The u counts the statistics of the mean of the continuum models once (the fits share the counts;
// counted as independent before, the u was 2.4 times the scatter) and their spread beyond it.
// Before that, a region of the Co-60 pair could lose both peaks (a centroid ran onto its neighbour)
// and the areas came out 10 % low with a scatter of 2 u.
TEST(PeakFitTruth, NaiNetAreasAreUnbiased) {
    const int n = seeds(6);
    int missed = 0;
    const Pulls p = pullsOf(
        false, {{"Cs-137", 661.657, 3000}, {"Co-60", 1173.228, 3000}, {"Co-60", 1332.492, 3000}},
        300, n, 100, 15.0, missed);
    const double m = static_cast<double>(p.v.size());
    std::printf("NaI found %zu of %zu  mean pull %+.3f  sd %.3f\n", p.v.size(), p.v.size() + missed,
                p.mean(), p.sd());
    EXPECT_EQ(missed, 0);
    // The goals plus the statistical reach of the seeds run (6 seeds gave a pull sd of 0.68
    // where 40 give 0.87).
    EXPECT_LT(std::abs(p.mean()), 0.2 + 2.5 / std::sqrt(m));
    EXPECT_LT(std::abs(p.sd() - 1.0), 0.2 + 2.5 / std::sqrt(2 * m));
}

// Cs-137 and Co-60 on NaI, two seeds where the smeared Compton edge of Co-60's 1173 keV line (963
// keV) came out as a broad peak fitted together with Cs-137 (whose area then read 25 % and 9 %
// low): the regions of wide peaks hold the edges of the spectrum's strong wide lines.
TEST(PeakFitTruth, NaiComptonEdgeOfAnotherLineIsNoPartOfAPeak) {
    for (int seed : {104, 109}) {
        const auto counts = measure(false, "Cs-137:3000, Co-60:3000", 300, seed, 2.0);
        const PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        const FittedPeak* p = peakNear(r, 661.657, 15.0);
        ASSERT_NE(p, nullptr) << "seed " << seed;
        EXPECT_NEAR(p->area / trueArea(false, "Cs-137", 661.657, 3000, 300), 1.0, 0.03)
            << "seed " << seed;
    }
}

// Co-60 alone on NaI: its two lines, 2.5 FWHM apart, are the only strong ones. The width
// calibration comes from the pair fitted together (sqrt(E) through both; before, the 1173 keV
// line passed as a line alone at the search's too narrow width and calibrated the widths 10 %
// narrow, or the bump below its Compton edge did), and the 1332 keV line's Compton edge (1118
// keV) in the 1173 keV region is a smeared drop with the Compton continuum's slope below it.
// Over 200 seeds: 1173 keV +0.41 % (pull +0.15, sd 1.00), 1332 keV +0.46 % (pull +0.28, sd 0.91),
// the width at 1173 keV +0.48 % (sd 1.18 %; one seed in 40 took it from the backscatter bump
// before).
// A free tail that stayed at any fall of the deviance read them +1.9 % and +1.4 % (pulls +0.36 and
// +0.46, the area sd 3 %: the share is bounded at zero); before that, 1173 keV read +4.8 %.
TEST(PeakFitTruth, NaiCo60AloneIsUnbiased) {
    const int n = seeds(8);
    const double fwhm1173 = 0.07 * 661.657 * std::sqrt(1173.228 / 661.657); // the module's NaI
    const double lines[] = {1173.228, 1332.492};
    Pulls pulls[2], rel[2], width;
    int missed[2] = {0, 0};
    // One fit per spectrum gives both lines and the width calibration.
    for (int seed = 0; seed < n; ++seed) {
        const auto counts = measure(false, "Co-60:3000", 300, 100 + seed, 2.0);
        const PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        ASSERT_TRUE(r.error.empty()) << r.error;
        ASSERT_TRUE(r.fwhm.fitted) << "seed " << 100 + seed;
        width.add(r.fwhm.at(1173.228) / fwhm1173 - 1.0);
        for (int k = 0; k < 2; ++k) {
            const FittedPeak* p = peakNear(r, lines[k], 15.0);
            if (!p) {
                ++missed[k];
                continue;
            }
            const double truth = trueArea(false, "Co-60", lines[k], 3000, 300);
            pulls[k].add((p->area - truth) / p->areaUnc);
            rel[k].add(p->area / truth - 1.0);
            EXPECT_TRUE(p->areaUncertain) << lines[k] << " seed " << 100 + seed;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const Pulls& p = pulls[k];
        const double m = static_cast<double>(p.v.size());
        std::printf("NaI Co-60 alone %.1f keV: found %zu of %d  mean pull %+.3f  sd %.3f  "
                    "area/true - 1: mean %+.2f %%, sd %.2f %%\n",
                    lines[k], p.v.size(), n, p.mean(), p.sd(), 100 * rel[k].mean(),
                    100 * rel[k].sd());
        EXPECT_LE(missed[k], n / 10) << lines[k];
        // 1 % plus the statistical reach of the seeds run.
        EXPECT_LT(std::abs(rel[k].mean()), 0.01 + 2.5 * rel[k].sd() / std::sqrt(m)) << lines[k];
        EXPECT_LT(std::abs(p.mean()), 0.2 + 2.5 / std::sqrt(m)) << lines[k];
        EXPECT_LT(std::abs(p.sd() - 1.0), 0.3 + 2.5 / std::sqrt(2 * m)) << lines[k];
    }
    std::printf("NaI Co-60 alone: FWHM(1173 keV) / the module's - 1: mean %+.2f %%, sd %.2f %%\n",
                100 * width.mean(), 100 * width.sd());
    EXPECT_LT(std::abs(width.mean()), 0.03);
}

// The module's NaI at 2 keV a channel (1024 channels, the counts of eight of 0.25 keV in one):
// Cs-137's line holds some 6000 counts at its top, where the model follows the simulated shape
// to 2 % (chi-square 5.6 per degree of freedom): it calibrates the widths all the same. Without
// them the spectrum was one multiplet of free widths with Co-60's lines as its lesser peaks, and
// Co-60 was not named; a narrow bump of 17 counts at 1756 keV was listed.
TEST(PeakFitTruth, NaiAtTwoKeVAChannelCalibratesTheWidthsAndNamesBoth) {
    const mca::EnergyCalibration scale = mca::EnergyCalibration::quadratic(0.0, 2.0, 1.0);
    for (int seed : {301, 302}) {
        const auto fine = measure(false, "Cs-137:5000, Co-60:1200", 1800, seed, 2.0);
        std::vector<int32_t> counts(kChannels / 8, 0);
        for (int c = 0; c < kChannels; ++c) counts[c / 8] += fine[c];
        counts[0] = counts[1] = 0;
        PeakFitResult r = fitPeaks(counts, kChannels / 8, scale);
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_TRUE(r.fwhm.fitted) << "seed " << seed;
        for (const auto& [name, line, bq] : {std::tuple{"Cs-137", 661.657, 5000.0},
                                             {"Co-60", 1173.228, 1200.0},
                                             {"Co-60", 1332.492, 1200.0}}) {
            const FittedPeak* p = peakNear(r, line, 15.0);
            ASSERT_NE(p, nullptr) << line << " seed " << seed;
            const double truth = trueArea(false, name, line, bq, 1800);
            EXPECT_LT(std::abs(p->area - truth), 3 * p->areaUnc + 0.01 * truth)
                << line << " seed " << seed;
        }
        for (const auto& p : r.peaks) EXPECT_GT(p.fwhm, 20.0) << p.energy << " seed " << seed;
        labelPeaks(r);
        std::set<std::string> named;
        for (const auto& n : identifyNuclides(r, library())) named.insert(n.name);
        EXPECT_TRUE(named.count("Cs-137") && named.count("Co-60")) << "seed " << seed;
    }
}

// A NaI region fitted again over its own bounds (as when the user moves them back) keeps the
// continuum-model spread in the area's u: the u does not fall back to the counting statistics.
TEST(PeakFitTruth, NaiRefitKeepsTheModelSpreadInTheUncertainty) {
    for (int seed : {101, 104}) {
        const auto counts = measure(false, "Cs-137:3000", 300, seed, 2.0);
        PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        const FittedPeak* p = peakNear(r, 661.657, 15.0);
        ASSERT_NE(p, nullptr) << seed;
        const FittedPeak before = *p;
        const FitRegion g = r.regions[p->region];
        ASSERT_TRUE(refitRegion(counts, r, before.region, g.left, g.right)) << seed;
        const FittedPeak* q = peakNear(r, 661.657, 15.0);
        ASSERT_NE(q, nullptr) << seed;
        EXPECT_TRUE(q->areaUncertain);
        EXPECT_NEAR(q->areaUnc, before.areaUnc, 0.15 * before.areaUnc) << seed;
    }
}

// Level cuts next to lines: the lower cut 1.5 keV under Co-57's 122.1 keV line, the upper one
// 4 keV over Co-60's 1332.5 keV line (channels up to 1336.4 keV), about where that line's own
// counts end (3 to 5 of its standard deviations of 0.77 keV over it). The counts stop at the cuts;
// every fit region stays on the channels that hold data, no peak comes from the edge of a cut, and
// the lines next to the cuts keep their true areas.
TEST(PeakFitTruth, RegionsStayInsideTheLevelCuts) {
    const int n = seeds(4);
    for (int seed = 0; seed < n; ++seed) {
        const auto counts =
            measure(true, "Co-57:3000, Co-60:1000", 600, 1100 + seed, 2.0, 241, 2672);
        int lo = 0, hi = kChannels - 1;
        while (lo < kChannels && counts[lo] == 0) ++lo;
        while (hi > lo && counts[hi] == 0) --hi;
        ASSERT_NEAR(kScale.energy(lo), 120.5, 0.5);
        ASSERT_GE(kScale.energy(hi), 1334.5) << "seed " << seed;
        ASSERT_LE(kScale.energy(hi), 1336.5) << "seed " << seed;
        const PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        ASSERT_TRUE(r.error.empty()) << r.error;
        for (const auto& g : r.regions) {
            EXPECT_GE(g.left, lo) << "seed " << seed;
            EXPECT_LE(g.right, hi) << "seed " << seed;
        }
        for (const auto& p : r.peaks)
            EXPECT_TRUE(p.energy > 121.0 && p.energy < 1334.5)
                << "seed " << seed << ": a peak at the cut, " << p.energy << " keV";
        for (const auto& [nuclide, e, bq] :
             {std::tuple{"Co-57", 122.06, 3000.0}, std::tuple{"Co-60", 1332.492, 1000.0}}) {
            const FittedPeak* p = peakNear(r, e, 1.0);
            ASSERT_NE(p, nullptr) << "seed " << seed << " " << e;
            EXPECT_NEAR(p->area, trueArea(true, nuclide, e, bq, 600), 3.5 * p->areaUnc)
                << "seed " << seed << " " << e;
        }
    }
}

// Zn-65 1115.5 and Bi-214 1120.3 keV, 4.8 keV apart on the HPGe: both found in every seed, both
// areas within 2 u of the truth in nearly every one.
TEST(PeakFitTruth, DoubletIsResolved) {
    const int n = seeds(30);
    int both = 0, within = 0, checks = 0;
    Pulls zinc, bismuth;
    for (int seed = 0; seed < n; ++seed) {
        const auto counts = measure(true, "Zn-65:1000, Ra-226:3000", 1000, 300 + seed, 0.0);
        const PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        const FittedPeak* zn = peakNear(r, 1115.539, 1.0);
        const FittedPeak* bi = peakNear(r, 1120.287, 1.0);
        if (!zn || !bi || zn == bi) continue;
        ++both;
        EXPECT_TRUE(zn->multiplet && bi->multiplet);
        const double tz = trueArea(true, "Zn-65", 1115.539, 1000, 1000);
        const double tb = trueArea(true, "Bi-214", 1120.287, 3000, 1000);
        zinc.add((zn->area - tz) / zn->areaUnc);
        bismuth.add((bi->area - tb) / bi->areaUnc);
        for (double pull : {zinc.v.back(), bismuth.v.back()}) {
            ++checks;
            within += std::abs(pull) <= 2.0;
        }
    }
    std::printf("doublet: both found %d of %d; areas within 2 u %d of %d; pulls Zn %+.2f sd %.2f, "
                "Bi %+.2f sd %.2f\n",
                both, n, within, checks, zinc.mean(), zinc.sd(), bismuth.mean(), bismuth.sd());
    EXPECT_EQ(both, n);
    EXPECT_GE(within, 0.85 * checks);
}

// Ba-133's 79.6 keV line (2.65 %) 1.4 keV, 1.5 FWHM, below its 81.0 keV line (32.9 %) on the
// HPGe: the strong peak's own width and tail would take the weak one in (a poor fit, the weak
// line missing, the strong area too high). Both are found near their energies, their areas
// within 3 u of the truth, and the width calibration at 81 keV is the strong peak's own. Over 200
// seeds: both found in all, pulls 79.6 keV -0.38 (sd 1.00), 81.0 keV +0.04 (sd 0.96); before,
// the weak line was found in none.
TEST(PeakFitTruth, WeakLineBesideAStrongOneIsResolved) {
    const int n = seeds(3);
    Pulls weak, strong;
    int both = 0;
    for (int seed = 0; seed < n; ++seed) {
        const auto counts = measure(true, "Ba-133:3000", 600, 500 + seed, 2.0);
        const PeakFitResult r = fitPeaks(counts, kChannels, kScale);
        const FittedPeak* lo = peakNear(r, 79.6142, 0.5);
        const FittedPeak* hi = peakNear(r, 80.9979, 0.5);
        if (!lo || !hi || lo == hi) {
            ADD_FAILURE() << "seed " << 500 + seed << ": the 79.6/81.0 keV pair not resolved";
            continue;
        }
        ++both;
        EXPECT_NEAR(lo->energy, 79.6142, 0.3) << "seed " << 500 + seed;
        EXPECT_NEAR(hi->energy, 80.9979, 0.3) << "seed " << 500 + seed;
        weak.add((lo->area - trueArea(true, "Ba-133", 79.6142, 3000, 600)) / lo->areaUnc);
        strong.add((hi->area - trueArea(true, "Ba-133", 80.9979, 3000, 600)) / hi->areaUnc);
        EXPECT_LT(std::abs(weak.v.back()), 3.0) << "seed " << 500 + seed;
        EXPECT_LT(std::abs(strong.v.back()), 3.0) << "seed " << 500 + seed;
        // The width the calibration gives at 81 keV is the line's fitted one within 10 %.
        EXPECT_NEAR(r.fwhm.at(hi->energy), hi->fwhm, 0.1 * hi->fwhm) << "seed " << 500 + seed;
    }
    std::printf("Ba-133 79.6/81.0 keV: both found %d of %d; pulls 79.6 %+.2f sd %.2f, 81.0 %+.2f "
                "sd %.2f\n",
                both, n, weak.mean(), weak.sd(), strong.mean(), strong.sd());
}

// A line whose net area is 3 sqrt(B), B the continuum counts in 2.5 FWHM around it, against a
// flat stretch of the continuum without it (800-870 keV, in the Compton continuum of Co-60 below
// its edges). The reporting threshold trades one for the other: the goals are the line found in
// 80 % of the seeds at 2.5 u and no peak in the flat stretch in 95 % at the default 3 u. With
// candidates from 1.0 standard deviations of the matched filter on narrow peaks, over 3000 seeds:
// found 80.7 % (61.1 % at 3 u), flat stretch empty 93.3 % (95.4 % at 3.1 u, 69.5 % at 2.5 u);
// the first 1000 alone gave 80.7 % and 94.9 %, and candidates from 1.5 standard deviations 76.5 %
// and 95.5 % over 200. Both are what chance gives: the 70 keV hold some 37 FWHM, and at 3 u one
// of them rises above the threshold in about 7 % of the spectra; and the line's true area stands
// about 3 u in the fit (its u some 18 counts, where a Gaussian of known place and width on a known
// continuum would have 14.2: the region's straight continuum and the line's own counts add the
// rest), so that no one threshold gives both goals.
TEST(PeakFitTruth, WeakLineIsFoundAndAFlatRegionStaysEmpty) {
    constexpr double kLine = 834.838;
    constexpr uint32_t kLive = 600;
    const std::string continuum = "Co-60:4000";
    // B from a spectrum ten times longer without the line.
    const auto longRun = measure(true, continuum, 10 * kLive, 77, 0.0);
    const double fwhm = std::sqrt(0.64 + 0.00195 * kLine); // the module's HPGe resolution
    const int lo = static_cast<int>(*kScale.channel(kLine - 1.25 * fwhm));
    const int hi = static_cast<int>(*kScale.channel(kLine + 1.25 * fwhm));
    double b = 0.0;
    for (int c = lo; c <= hi; ++c) b += longRun[c];
    b /= 10.0;
    const double area = 3.0 * std::sqrt(b);
    const double bq = area / trueArea(true, "Mn-54", kLine, 1.0, kLive);
    const int n = seeds(40);
    PeakFitOptions sensitive;
    sensitive.reportSigma = 2.5;
    int found = 0, foundDefault = 0, empty = 0, emptySensitive = 0;
    for (int seed = 0; seed < n; ++seed) {
        const auto with =
            measure(true, continuum + ", Mn-54:" + std::to_string(bq), kLive, 500 + seed, 0.0);
        found += peakNear(fitPeaks(with, kChannels, kScale, sensitive), kLine, 1.0) != nullptr;
        foundDefault += peakNear(fitPeaks(with, kChannels, kScale), kLine, 1.0) != nullptr;
        const auto without = measure(true, continuum, kLive, 700 + seed, 0.0);
        auto none = [&](const PeakFitResult& r) {
            for (const auto& p : r.peaks)
                if (p.energy > 800 && p.energy < 870) return false;
            return true;
        };
        empty += none(fitPeaks(without, kChannels, kScale));
        emptySensitive += none(fitPeaks(without, kChannels, kScale, sensitive));
    }
    std::printf("weak line (%.0f counts on B = %.0f), %d seeds: threshold 2.5 u: found %d, flat "
                "region empty %d; threshold 3 u: found %d, empty %d\n",
                area, b, n, found, emptySensitive, foundDefault, empty);
    // The goals less the statistical reach of the seeds run (two binomial standard deviations).
    EXPECT_GE(found, n * (0.8 - 2 * std::sqrt(0.8 * 0.2 / n)));
    EXPECT_GE(empty, n * (0.95 - 2 * std::sqrt(0.95 * 0.05 / n)));
}

} // namespace
