// SPDX-License-Identifier: Apache-2.0
// Fitted peaks on spectra drawn from a known model: the net areas, centroids and widths the fit
// reports, the refit of one region, and spectra it cannot fit.
#include "analysis/peak_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace analysis;

namespace {

struct Line {
    double channel, area, fwhm;
};

// The expected counts of Gaussian lines in channel c.
double linesIn(int c, const std::vector<Line>& lines) {
    double mu = 0.0;
    for (const auto& l : lines) {
        const double s = l.fwhm / 2.3548200450309493;
        mu += l.area * 0.5 *
              (std::erf((c + 0.5 - l.channel) / (s * std::sqrt(2.0))) -
               std::erf((c - 0.5 - l.channel) / (s * std::sqrt(2.0))));
    }
    return mu;
}

// Poisson counts of a flat continuum of `level` per channel with Gaussian lines.
std::vector<int32_t> draw(int channels, double level, const std::vector<Line>& lines,
                          unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> out(channels, 0);
    for (int c = 2; c < channels; ++c)
        out[c] = std::poisson_distribution<int32_t>(level + linesIn(c, lines))(rng);
    return out;
}

// The fit of drawn counts with `keVPerChannel` keV a channel from zero.
PeakFitResult fitDrawn(const std::vector<int32_t>& counts, double keVPerChannel) {
    return fitPeaks(counts, static_cast<int>(counts.size()),
                    mca::EnergyCalibration::quadratic(0.0, keVPerChannel, 0.0));
}

const FittedPeak* near(const PeakFitResult& r, double ch) {
    for (const auto& p : r.peaks)
        if (std::abs(p.centroid - ch) < 2.0) return &p;
    return nullptr;
}

TEST(PeakFit, SinglesAndADoubletComeOutAsDrawn) {
    const std::vector<Line> lines = {{300, 20000, 6},   {700, 8000, 7},    {1100, 5000, 8},
                                     {1500, 4000, 8.5}, {1521, 3000, 8.5}, {1800, 800, 9}};
    const auto counts = draw(2048, 50.0, lines, 7);
    const PeakFitResult r = fitDrawn(counts, 0.5);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.fwhm.fitted);
    for (const auto& l : lines) {
        const FittedPeak* p = near(r, l.channel);
        ASSERT_NE(p, nullptr) << l.channel;
        EXPECT_NEAR(p->area, l.area, 3.5 * p->areaUnc) << l.channel;
        EXPECT_NEAR(p->centroid, l.channel, 3.5 * p->centroidUnc + 0.05) << l.channel;
        EXPECT_NEAR(p->energy, 0.5 * p->centroid, 1e-9);
        EXPECT_NEAR(p->fwhm, 0.5 * l.fwhm, 0.1 * 0.5 * l.fwhm) << l.channel;
        // A width fitted or held at the calibration (where the search put the line): with its u
        // either way.
        if (!p->fwhmFitted)
            EXPECT_NEAR(p->fwhmUnc, p->fwhm * r.fwhm.relativeUncertainty(p->energy),
                        0.01 * p->fwhmUnc)
                << l.channel;
        EXPECT_GT(p->fwhmUnc, 0.0) << l.channel;
        EXPECT_FALSE(p->poorFit) << l.channel;
        EXPECT_GE(p->significance, 3.0);
    }
    EXPECT_TRUE(near(r, 1500)->multiplet);
    EXPECT_EQ(near(r, 1500)->region, near(r, 1521)->region);
    // Anything else is at most a fluctuation of the continuum near the threshold (about one in
    // a thousand positions passes 3 u).
    int others = 0;
    for (const auto& p : r.peaks) {
        bool drawn = false;
        for (const auto& l : lines) drawn = drawn || std::abs(p.centroid - l.channel) < 2.0;
        if (drawn) continue;
        ++others;
        EXPECT_LT(p.significance, 4.5) << p.centroid;
    }
    EXPECT_LE(others, 2);
}

// A line on the flank of one fifteen times stronger, 2.9 FWHM above it (a lead K-beta X-ray
// beside barium's 81 keV line on germanium): the first look at a candidate fits the stronger
// peak beside it, else the flank under a straight continuum makes the candidate look like noise
// and it is dropped.
TEST(PeakFit, ALineOnAStrongerOnesFlankIsFound) {
    const std::vector<Line> lines = {
        {300, 40000, 3.0}, {1000, 600000, 3.4}, {1010, 40000, 3.4}, {1700, 40000, 3.8}};
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto counts = draw(2048, 8000.0, lines, seed);
        const PeakFitResult r = fitDrawn(counts, 0.4);
        ASSERT_TRUE(r.error.empty()) << r.error;
        const FittedPeak* p = near(r, 1010);
        ASSERT_NE(p, nullptr) << "seed " << seed;
        EXPECT_NEAR(p->area, 40000, 3.5 * p->areaUnc) << "seed " << seed;
    }
}

// A line 1.05 FWHM below one twelve times stronger (barium's 79.6 keV beside 81.0 keV on
// germanium): fitted with a free tail share, the strong peak's tail takes the weak line in. A
// multiplet holds the tail share of the spectrum's strong single peaks (none here) and finds it.
TEST(PeakFit, AWeakLineJustBelowAStrongOneIsNotTakenForItsTail) {
    const std::vector<Line> lines = {{300, 60000, 3.0},
                                     {700, 60000, 3.2},
                                     {1100, 60000, 3.4},
                                     {1500, 600000, 3.4},
                                     {1500 - 3.6, 48000, 3.4}};
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto counts = draw(2048, 8000.0, lines, seed);
        const PeakFitResult r = fitDrawn(counts, 0.4);
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_GE(r.multipletTailShare, 0.0);
        EXPECT_LT(r.multipletTailShare, 0.05);
        const FittedPeak* weak = near(r, 1500 - 3.6);
        const FittedPeak* strong = near(r, 1500);
        ASSERT_NE(weak, nullptr) << "seed " << seed;
        ASSERT_NE(strong, nullptr) << "seed " << seed;
        ASSERT_NE(weak, strong) << "seed " << seed;
        EXPECT_NEAR(weak->area, 48000, 3.5 * weak->areaUnc) << "seed " << seed;
        EXPECT_NEAR(weak->centroid, 1500 - 3.6, 0.3) << "seed " << seed;
    }
}

// Co-60 on a scintillator: its two lines 2.5 FWHM apart are not alone, and the one strong bump
// alone is their backscatter peak near 210 keV, broader than a line. The width calibration comes
// from the pair, not from that bump (which made every width twice the true one).
TEST(PeakFit, ABackscatterBumpDoesNotCalibrateTheWidths) {
    const std::vector<Line> lines = {{1173.2, 12000, 61.7}, {1332.5, 11000, 65.7}, {210, 9000, 54}};
    for (unsigned seed : {1u, 2u}) {
        const auto counts = draw(2048, 30.0, lines, seed);
        const PeakFitResult r = fitDrawn(counts, 1.0);
        ASSERT_TRUE(r.error.empty()) << r.error;
        ASSERT_TRUE(r.fwhm.fitted);
        EXPECT_NEAR(r.fwhm.at(1173.2), 61.7, 0.1 * 61.7) << "seed " << seed;
    }
}

// An ADC whose channels differ in width puts a fixed share more or less into each: on a long
// measurement that outgrows the counting statistics (6 % from channel to channel on a real
// RadiaCode spectrum of 26 million counts). The fit measures the spread and weighs the counts
// with it; before, every channel's excess read as narrow strong peaks, no line calibrated the
// widths, and the scintillator's lines were lost. Without the spread the fit measures none. The
// scale starts below zero (-11 keV), where no width is asked for.
TEST(PeakFit, AChannelSpreadBeyondCountingIsMeasuredAndWeighed) {
    const mca::EnergyCalibration scale = mca::EnergyCalibration::quadratic(0.0, 2.5, -11.0);
    std::vector<Line> lines;
    for (const auto& [e, area] : {std::pair{239.0, 1.0e6}, {583.0, 4.0e5}, {1460.0, 1.0e5}})
        lines.push_back({(e + 11.0) / 2.5, area, std::sqrt(5.36 * e) / 2.5});
    std::mt19937 rng(7);
    std::normal_distribution<double> dnl(0.0, 0.06);
    for (const bool spread : {true, false}) {
        std::vector<int32_t> counts(1024, 0);
        for (int c = 2; c < 1024; ++c) {
            const double mu = 20000.0 * std::exp(-c / 300.0) + 2000.0 + linesIn(c, lines);
            const double width = 1.0 + dnl(rng);
            counts[c] = std::poisson_distribution<int32_t>(mu * (spread ? width : 1.0))(rng);
        }
        const PeakFitResult r = fitPeaks(counts, 1024, scale);
        ASSERT_TRUE(r.error.empty()) << r.error;
        if (!spread) {
            EXPECT_EQ(r.channelSpread, 0.0);
            continue;
        }
        EXPECT_NEAR(r.channelSpread, 0.06, 0.015);
        ASSERT_TRUE(r.fwhm.fitted);
        for (const auto& l : lines) {
            const double e = scale.energy(l.channel);
            EXPECT_NEAR(r.fwhm.at(e), l.fwhm * 2.5, 0.1 * l.fwhm * 2.5) << e;
            const FittedPeak* p = near(r, l.channel);
            ASSERT_NE(p, nullptr) << e;
            EXPECT_NEAR(p->area, l.area, 0.05 * l.area) << e;
        }
        // No narrow peak from the channels' excess.
        for (const auto& p : r.peaks) EXPECT_GT(p.fwhm, 20.0) << p.energy;
    }
}

TEST(PeakFit, RefitOfAMovedRegionKeepsItsPeaks) {
    const auto counts = draw(1024, 20.0, {{400, 5000, 6}}, 3);
    PeakFitResult r = fitDrawn(counts, 1.0);
    ASSERT_EQ(r.peaks.size(), 1u);
    const double before = r.peaks[0].area;
    ASSERT_TRUE(refitRegion(counts, r, 0, 370, 440));
    EXPECT_EQ(r.regions[0].left, 370);
    EXPECT_EQ(r.regions[0].right, 440);
    EXPECT_NEAR(r.peaks[0].area, before, 2 * r.peaks[0].areaUnc);
    // Bounds that leave the peak outside, or an unknown region, change nothing.
    EXPECT_FALSE(refitRegion(counts, r, 0, 500, 600));
    EXPECT_FALSE(refitRegion(counts, r, 3, 370, 440));
    EXPECT_EQ(r.regions[0].left, 370);
}

TEST(PeakFit, SpectraItCannotFitSayWhy) {
    const std::vector<int32_t> empty(4096, 0), few(10, 5);
    struct Case {
        std::vector<int32_t> counts;
        int channels;
        mca::EnergyCalibration scale;
        bool error;
    } cases[] = {
        // no counts: no peaks, no error
        {empty, 4096, mca::EnergyCalibration::quadratic(0, 0.5, 0), false},
        // too few channels
        {few, 10, mca::EnergyCalibration::quadratic(0, 0.5, 0), true},
        // channel count beyond the counts given
        {few, 4096, mca::EnergyCalibration::quadratic(0, 0.5, 0), true},
        // decreasing energy scale
        {empty, 4096, mca::EnergyCalibration::quadratic(0, -0.5, 0), true},
        // turning over inside the spectrum
        {empty, 4096, mca::EnergyCalibration::quadratic(-1e-3, 0.5, 0), true},
        // a cubic rising at both ends that falls between channels 1000 and 3000
        {empty, 4096, mca::EnergyCalibration::ascending({0.0, 9e-2, -6e-5, 1e-8}), true},
    };
    for (const auto& c : cases) {
        const PeakFitResult r = fitPeaks(c.counts, c.channels, c.scale);
        EXPECT_EQ(!r.error.empty(), c.error) << c.channels << " " << c.scale.b();
        EXPECT_TRUE(r.peaks.empty());
    }
}

} // namespace
