// SPDX-License-Identifier: Apache-2.0
// Labels of the lines that are not a nuclide's own, and nuclide identification: on peaks set by
// hand and on spectra of the simulated HPGe module (sources in Bq, natural background).
#include "analysis/peak_identify.h"
#include "peak_fit_sim.h"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

using namespace analysis;
using namespace peakfitsim;

namespace {

// A fitted FWHM calibration sqrt(a + b E).
FwhmCalibration fwhmCurve(double a, double b) {
    FwhmCalibration c;
    c.a = a;
    c.b = b;
    c.points = 3;
    c.fitted = true;
    return c;
}

// A fit result of peaks at the given energies, areas and significances, 0.25 keV a channel, with
// the widths of `fwhm` (HPGe-like by default: 1.5-2.5 keV).
PeakFitResult peaksAt(const std::vector<std::array<double, 3>>& peaks,
                      const FwhmCalibration& fwhm = fwhmCurve(0.64, 0.00195)) {
    PeakFitResult r;
    r.energy = kScale;
    r.channels = kChannels;
    r.fwhm = fwhm;
    for (const auto& [e, area, sig] : peaks) {
        FittedPeak p;
        p.energy = e;
        p.centroid = *kScale.channel(e);
        p.area = area;
        p.areaUnc = area / sig;
        p.significance = sig;
        p.fwhm = r.fwhm.at(e);
        p.energyUnc = 0.02;
        p.region = static_cast<int>(r.regions.size());
        r.regions.push_back({});
        r.peaks.push_back(p);
    }
    return r;
}

TEST(PeakLabels, LinesThatAreNotANuclidesOwnAreNamed) {
    PeakFitResult r = peaksAt({{74.97, 300, 10}, // lead Kα1
                               {511.0, 800, 20}, // annihilation
                               {1173.23, 50000, 200},
                               {1332.49, 45000, 200},
                               {1592.5, 400, 12}, // double escape of 2614.5
                               {2103.5, 600, 15}, // single escape of 2614.5
                               {2505.7, 300, 10}, // sum of the Co-60 cascade
                               {2614.5, 20000, 120},
                               {1460.8, 500, 12}}); // K-40: its own line
    LabelOptions o;
    o.library = &library();
    labelPeaks(r, o);
    const std::vector<std::pair<double, std::string>> expected = {
        {74.97, "lead X-ray"},
        {511.0, "annihilation 511 keV"},
        {1173.23, ""},
        {1332.49, ""},
        {1592.5, "double escape of 2614.5 keV"},
        {2103.5, "single escape of 2614.5 keV"},
        {2505.7, "sum of 1173.2 keV and 1332.5 keV"},
        {2614.5, ""},
        {1460.8, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.peaks[i].label, expected[i].second) << expected[i].first;
}

// On a scintillator a line near 511 keV or lead's X-rays is that line only within half its FWHM
// (or 3 u): Am-241's 59.5 keV and Tl-208's 583 keV are no X-ray and no annihilation, so Am-241
// is named in an Am-241 spectrum; a line at 518 keV (the scale a little off) is annihilation.
TEST(PeakLabels, AScintillatorsLinesAreLabelledWithinHalfTheirWidth) {
    PeakFitResult r = peaksAt({{59.7, 160000, 60}, {518.0, 8000, 30}, {583.5, 9000, 30}},
                              fwhmCurve(0.0, 5.36)); // 18 keV at 60 keV, 56 keV at 583 keV
    LabelOptions o;
    o.library = &library();
    labelPeaks(r, o);
    EXPECT_EQ(r.peaks[0].label, "");
    EXPECT_EQ(r.peaks[1].label, "annihilation 511 keV");
    EXPECT_EQ(r.peaks[2].label, "");
    std::set<std::string> named;
    for (const auto& n : identifyNuclides(r, library())) named.insert(n.name);
    EXPECT_TRUE(named.count("Am-241"));
}

// A peak at the sum energy of two strong lines is a sum peak only when true coincidence (a
// cascade of one nuclide) or random summing can put that many counts there. Y-88's 1836.1 keV
// line sits 1.2 keV from Cs-137 662 + Co-60 1173 keV, which are not in cascade: with the library
// it stays Y-88's own line and Y-88 is named; Co-60's own cascade sum is labelled.
TEST(PeakLabels, SumPeaksOnlyWhereCoincidenceOrPileUpCanMakeThem) {
    const std::vector<std::array<double, 3>> strong = {
        {661.657, 60000, 240}, {1173.228, 40000, 200}, {1332.492, 36000, 190}, {898.042, 5000, 60}};
    struct Case {
        const char* name;
        double energy, area, sig;
        bool withLibrary;
        double liveSeconds;
        std::string label;
    } cases[] = {
        {"Y-88 line, library", 1836.063, 5000, 60, true, 1000, ""},
        {"Y-88 line, library, no live time", 1836.063, 5000, 60, true, 0, ""},
        {"Y-88 line, no library", 1836.063, 5000, 60, false, 0, ""},
        {"small peak, no library", 1834.9, 400, 10, false, 0,
         "possibly sum of 661.7 keV and 1173.2 keV"},
        {"small peak, library, no live time", 1834.9, 400, 10, true, 0,
         "possibly sum of 661.7 keV and 1173.2 keV"},
        // Random summing at 1000 s and 2 us: 2 tau Na Nb / t = 9.6 counts.
        {"pile-up sized peak", 1834.9, 12, 3.1, true, 1000, "sum of 661.7 keV and 1173.2 keV"},
        {"far above pile-up", 1834.9, 400, 10, true, 1000, ""},
        // Co-60's cascade: up to 5 % of the smaller line.
        {"Co-60 cascade sum", 2505.72, 300, 10, true, 1000, "sum of 1173.2 keV and 1332.5 keV"},
        {"Co-60 cascade sum, no live time", 2505.72, 300, 10, true, 0,
         "sum of 1173.2 keV and 1332.5 keV"},
        {"too large for the cascade", 2505.72, 9000, 90, true, 1000, ""},
        // Where the energies add up: within a fraction of the width (2.35 keV here) and the
        // centroids' uncertainty, not anywhere under the peak.
        {"1.1 keV beside the cascade sum", 2506.8, 300, 10, true, 1000,
         "sum of 1173.2 keV and 1332.5 keV"},
        {"2.8 keV beside the cascade sum", 2508.52, 300, 10, true, 1000, ""},
    };
    for (const Case& c : cases) {
        auto peaks = strong;
        peaks.push_back({c.energy, c.area, c.sig});
        PeakFitResult r = peaksAt(peaks);
        LabelOptions o;
        o.library = c.withLibrary ? &library() : nullptr;
        o.liveSeconds = c.liveSeconds;
        labelPeaks(r, o);
        EXPECT_EQ(r.peaks.back().label, c.label) << c.name;
        for (std::size_t i = 0; i < strong.size(); ++i) EXPECT_EQ(r.peaks[i].label, "") << c.name;
    }
    // The Y-88 line with its 898 keV partner names Y-88.
    auto peaks = strong;
    peaks.push_back({1836.063, 5000, 60});
    PeakFitResult r = peaksAt(peaks);
    LabelOptions o;
    o.library = &library();
    o.liveSeconds = 1000;
    labelPeaks(r, o);
    std::set<std::string> names;
    for (const auto& n : identifyNuclides(r, library())) names.insert(n.name);
    EXPECT_TRUE(names.count("Y-88"));
    EXPECT_TRUE(names.count("Cs-137"));
    EXPECT_TRUE(names.count("Co-60"));
}

TEST(PeakIdentify, AnnihilationAndEscapesSupportNoNuclide) {
    // 511 keV alone: not Na-22 (whose own line 1274.5 keV is missing), nor Zn-65.
    PeakFitResult r = peaksAt({{511.0, 5000, 60}, {1460.8, 800, 15}});
    labelPeaks(r);
    IdentifyOptions o;
    const auto ids = identifyNuclides(r, library(), o);
    std::set<std::string> names;
    for (const auto& n : ids) names.insert(n.name);
    EXPECT_FALSE(names.count("Na-22"));
    EXPECT_FALSE(names.count("Zn-65"));
    ASSERT_TRUE(names.count("K-40"));
    EXPECT_EQ(naturalOrigin("K-40"), "natural background (K-40)");
}

TEST(PeakIdentify, ANuclideWhoseStrongestLineIsMissingIsNotNamed) {
    // Eu-152's 344 and 1408 keV without its 121.8 keV line (the strongest expected).
    PeakFitResult r = peaksAt({{344.28, 3000, 40}, {1408.0, 1200, 25}, {964.1, 800, 20}});
    for (const auto& n : identifyNuclides(r, library())) EXPECT_NE(n.name, "Eu-152");
    // Ac-228's 338.3 and 209.3 keV lines without 911.2 keV: the generic efficiency ranks 338.3
    // keV first, but 911.2 keV is expected within what that efficiency knows (named at 0.58 on
    // a simulated spectrum of Cs-137 and Co-60 before).
    r = peaksAt({{338.32, 1500, 8}, {209.25, 700, 4}, {328.0, 500, 3.5}});
    for (const auto& n : identifyNuclides(r, library())) EXPECT_NE(n.name, "Ac-228");
}

// A nuclide of one line (Mn-54 834.8 keV, Cs-137 661.7 keV) is named from that line alone only
// when it stands 5 u or more: a peak just over the reporting threshold falls on some library
// line often enough by chance.
TEST(PeakIdentify, ASingleLineNamesItsNuclideOnlyWhenItIsSignificant) {
    const struct {
        double energy, sigma;
        const char* nuclide;
        bool named;
    } cases[] = {
        {834.85, 3.1, "Mn-54", false},  {834.85, 4.9, "Mn-54", false}, {834.85, 5.5, "Mn-54", true},
        {661.66, 3.5, "Cs-137", false}, {661.66, 9.0, "Cs-137", true},
    };
    for (const auto& c : cases) {
        const PeakFitResult r = peaksAt({{c.energy, 40.0 * c.sigma, c.sigma}});
        bool named = false;
        for (const auto& n : identifyNuclides(r, library())) named = named || n.name == c.nuclide;
        EXPECT_EQ(named, c.named) << c.nuclide << " at " << c.sigma << " u";
    }
}

// A lesser peak of a multiplet names its nuclide only when the fit follows the counts or a line
// elsewhere bears it out: in a poor fit the lesser peaks' areas are where the model puts what it
// cannot place (on a real NaI Cs-137 spectrum bumps at 121 and 132 keV of one area named Eu-152
// and Co-57). The strongest peak of a poor multiplet holds most of its counts and still names it
// (I-131's 364 keV line on NaI). Co-57: 122.1 keV (85.6 %) beside a stronger peak at 100 keV, and
// 136.5 keV (10.7 %) in the same region or in a region of its own.
TEST(PeakIdentify, ALesserPeakOfAPoorFitNamesNothingWithoutSupportElsewhere) {
    const struct {
        double area122, area136;
        bool poor, apart;
        bool named;
    } cases[] = {
        {1000, 0, true, false, false},    // its top line alone
        {1000, 0, false, false, true},    // the same in a good fit
        {8000, 0, true, false, true},     // the strongest peak of the region
        {1000, 1000, true, false, false}, // 136.5 keV as strong, beside it: no support
        {1000, 110, true, true, true},    // 136.5 keV as expected, in a region of its own
    };
    for (const auto& c : cases) {
        std::vector<std::array<double, 3>> peaks = {{100.0, 4000, 40}, {122.06, c.area122, 8}};
        if (c.area136 > 0) peaks.push_back({136.47, c.area136, c.area136 > 500 ? 8.0 : 5.0});
        PeakFitResult r = peaksAt(peaks);
        r.regions.assign(c.apart ? 2 : 1, {});
        for (std::size_t k = 0; k < r.peaks.size(); ++k) {
            const bool own = c.apart && k == 2;
            auto& p = r.peaks[k];
            p.region = own ? 1 : 0;
            p.multiplet = !own;
            p.poorFit = c.poor && !own;
            r.regions[p.region].peaks.push_back(static_cast<int>(k));
            r.regions[p.region].poorFit = p.poorFit;
        }
        bool named = false;
        for (const auto& n : identifyNuclides(r, library())) named = named || n.name == "Co-57";
        EXPECT_EQ(named, c.named) << "122.1 keV " << c.area122 << ", 136.5 keV " << c.area136
                                  << (c.poor ? ", poor fit" : "") << (c.apart ? ", apart" : "");
    }
}

// On a scintillator a weak line a little nearer a wide peak does not take it from a strong one:
// a NaI peak (FWHM 52 keV) at 666.8 keV is Cs-137's 661.7 keV line, not Bi-214's 665.4 keV (1.5 %;
// a real identiFINDER spectrum named nothing from its 22 u peak there).
TEST(PeakIdentify, AWeakLineALittleNearerDoesNotTakeAWidePeak) {
    const PeakFitResult r = peaksAt({{666.8, 47000, 22}}, fwhmCurve(0.0, 4.0));
    std::set<std::string> names;
    for (const auto& n : identifyNuclides(r, library())) names.insert(n.name);
    EXPECT_TRUE(names.count("Cs-137"));
    EXPECT_FALSE(names.count("Bi-214"));
}

// Eu-152's 121.8 keV line is 0.3 keV from Co-57's 122.1 keV: without Co-57's 136.5 keV line
// (expected at 5 u and more beside it) the peak names Eu-152 alone.
TEST(PeakIdentify, ALineNearAnotherNuclidesTopLineDoesNotNameIt) {
    PeakFitResult r = peaksAt({{121.876, 13000, 47},
                               {244.70, 2400, 25},
                               {344.30, 7250, 57},
                               {778.90, 1800, 36},
                               {964.10, 2250, 42},
                               {1112.05, 1560, 34},
                               {1408.02, 2200, 44}});
    std::set<std::string> names;
    for (const auto& n : identifyNuclides(r, library())) names.insert(n.name);
    EXPECT_TRUE(names.count("Eu-152"));
    EXPECT_FALSE(names.count("Co-57"));
}

// Strong background lines shifted by a gain 0.1 % too high and 0.3 keV of offset: the fitted
// correction brings every line back within 0.05 keV; with two lines it is not applied.
TEST(PeakIdentify, EnergyCalibrationFromStrongLines) {
    const std::vector<double> lines = {238.632, 351.932, 609.316, 911.204, 1460.822, 2614.511};
    std::vector<std::array<double, 3>> shifted;
    for (double e : lines) shifted.push_back({0.3 + 1.001 * e, 5000, 50});
    PeakFitResult r = peaksAt(shifted);
    // A FWHM curve with a covariance: after the new energies it gives the same width (times the
    // gain) and the same relative uncertainty at the same peak.
    r.fwhm = FwhmCalibration{};
    r.fwhm.a = 0.64;
    r.fwhm.b = 0.002;
    r.fwhm.c = 1e-7;
    r.fwhm.cov = {1e-3, -1e-7, 1e-11, -1e-7, 4e-10, -1e-14, 1e-11, -1e-14, 1e-16};
    r.fwhm.fitted = true;
    const FwhmCalibration before = r.fwhm;
    const double e0 = r.peaks[3].energy;
    const EnergyRecalibration cal = recalibrateEnergy(r, library());
    ASSERT_TRUE(cal.applied);
    EXPECT_GE(cal.lines, 4); // 238.6 keV has Pb-214 241.997 within reach: not taken
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(r.peaks[i].energy, lines[i], 0.05);
    EXPECT_NEAR(r.energy.energy(r.peaks[0].centroid), r.peaks[0].energy, 1e-6);
    EXPECT_NEAR(r.fwhm.at(r.peaks[3].energy), cal.gain * before.at(e0), 1e-9);
    EXPECT_GT(before.relativeUncertainty(e0), 0.0);
    EXPECT_NEAR(r.fwhm.relativeUncertainty(r.peaks[3].energy), before.relativeUncertainty(e0),
                1e-6 * before.relativeUncertainty(e0));

    // A file's cubic scale keeps its degree: the corrected one gives each corrected energy at
    // its peak's centroid (the correction of a quadratic's three terms dropped the fourth).
    PeakFitResult cubic = peaksAt(shifted);
    cubic.energy = mca::EnergyCalibration::ascending({0.125, 0.25, 0.0, 1e-12});
    for (auto& p : cubic.peaks) p.centroid = *cubic.energy.channel(p.energy);
    ASSERT_TRUE(recalibrateEnergy(cubic, library()).applied);
    EXPECT_EQ(cubic.energy.degree(), 3);
    for (const auto& p : cubic.peaks) EXPECT_NEAR(cubic.energy.energy(p.centroid), p.energy, 1e-6);

    PeakFitResult two =
        peaksAt({{0.3 + 1.001 * 609.316, 5000, 50}, {0.3 + 1.001 * 1460.822, 5000, 50}});
    EXPECT_FALSE(recalibrateEnergy(two, library()).applied);
    EXPECT_NEAR(two.peaks[0].energy, 0.3 + 1.001 * 609.316, 1e-9);
}

// The corrected energies carry the correction's uncertainty: on a straight scale (lines shifted by
// gain and offset alone) little more than their own u; on a scale that bends between the lines
// (by up to 0.15 keV, as a real detector's does) the scatter of the lines about the straight line,
// so that each line's library energy lies within 2.5 u of its corrected one (up to 0.22 keV off,
// where the u said 0.02 keV before), and a peak below every line of the correction has it too.
TEST(PeakIdentify, CorrectedEnergiesCarryTheCorrectionsUncertainty) {
    const std::vector<double> lines = {238.632, 351.932, 609.316, 911.204, 1460.822, 2614.511};
    for (const double bend : {0.0, 0.15}) {
        auto shifted = [&](double e) {
            return 0.3 + 1.001 * e + bend * std::sin(2 * std::numbers::pi * e / 1200.0);
        };
        std::vector<std::array<double, 3>> peaks = {{shifted(80.0), 3000, 30}};
        for (double e : lines) peaks.push_back({shifted(e), 5000, 50});
        PeakFitResult r = peaksAt(peaks);
        const EnergyRecalibration cal = recalibrateEnergy(r, library());
        ASSERT_TRUE(cal.applied) << bend;
        if (bend == 0.0) {
            EXPECT_LT(cal.scatterKeV, 1e-6);
            for (const auto& p : r.peaks) EXPECT_LT(p.energyUnc, 0.03) << p.energy;
            continue;
        }
        EXPECT_GT(cal.scatterKeV, 0.05);
        EXPECT_GT(r.peaks[0].energyUnc, cal.scatterKeV);
        EXPECT_NEAR(r.peaks[0].energy, 80.0, 2.5 * r.peaks[0].energyUnc);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_GE(r.peaks[i + 1].energyUnc, cal.scatterKeV);
            EXPECT_NEAR(r.peaks[i + 1].energy, lines[i], 2.5 * r.peaks[i + 1].energyUnc);
        }
    }
}

// Simulated spectra: what is in the source is named, with natural background named as such, and
// no artificial nuclide that is not there.
TEST(PeakIdentify, SimulatedSpectraNameWhatIsThere) {
    struct Case {
        const char* activity;
        std::set<std::string> present;
    } cases[] = {
        {"Cs-137:3000, Co-60:3000", {"Cs-137", "Co-60"}},
        {"Na-22:2000", {"Na-22"}},
        {"Eu-152:5000", {"Eu-152"}},
        {"Cs-137:0.000001", {}}, // background only
    };
    const int n = seeds(3);
    for (const Case& c : cases)
        for (int seed = 0; seed < n; ++seed) {
            const auto counts = measure(true, c.activity, 1000, 900 + seed, 30.0);
            PeakFitResult r = fitPeaks(counts, kChannels, kScale);
            labelPeaks(r);
            std::set<std::string> named;
            for (const auto& id : identifyNuclides(r, library())) {
                named.insert(id.name);
                if (!id.natural)
                    EXPECT_TRUE(c.present.count(id.name))
                        << c.activity << " seed " << seed << ": " << id.name << " named at "
                        << id.confidence;
                else
                    EXPECT_FALSE(naturalOrigin(id.name).empty());
            }
            for (const auto& p : c.present)
                EXPECT_TRUE(named.count(p)) << c.activity << " seed " << seed << ": " << p;
        }
}

} // namespace
