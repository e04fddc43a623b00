// SPDX-License-Identifier: Apache-2.0
// Peak search: filter, location, measurement, control entry and isotope lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "test_helpers.h"

namespace {

struct Gauss {
    double centre, height, sigma;
};

// Noise-free Gaussian peaks on a flat background.
std::vector<int32_t> peaks(int channels, int32_t background, const std::vector<Gauss>& g) {
    std::vector<int32_t> counts(channels, background);
    for (int ch = 0; ch < channels; ++ch) {
        double v = 0;
        for (const Gauss& p : g)
            v += p.height * std::exp(-0.5 * std::pow((ch - p.centre) / p.sigma, 2));
        counts[ch] += static_cast<int32_t>(std::lround(v));
    }
    return counts;
}

struct Found {
    int32_t n = 0;
    std::vector<int32_t> left = std::vector<int32_t>(NUMBRA_MAX_PEAKS, -7);
    std::vector<int32_t> right = std::vector<int32_t>(NUMBRA_MAX_PEAKS, -7);
    std::vector<float> channel = std::vector<float>(NUMBRA_MAX_PEAKS, -7.0f);
    std::vector<float> net = std::vector<float>(NUMBRA_MAX_PEAKS);
    std::vector<float> background = std::vector<float>(NUMBRA_MAX_PEAKS);
    std::vector<float> error = std::vector<float>(NUMBRA_MAX_PEAKS);
    std::vector<float> fwhm = std::vector<float>(NUMBRA_MAX_PEAKS);
    std::vector<int32_t> kind = std::vector<int32_t>(NUMBRA_MAX_PEAKS, -7);
};

Found find(const std::vector<int32_t>& counts, const NumbraPeakParam& p) {
    Found f;
    f.n = CalcPeakFind(counts.data(), &p, f.left.data(), f.right.data(), f.channel.data(),
                       f.net.data(), f.background.data(), f.error.data(), f.fwhm.data(),
                       f.kind.data());
    return f;
}

TEST(NumbraFilter, SlidesIncrementallyAndStopsAtTheLastWindow) {
    std::vector<int32_t> counts(NUMBRA_MAX_CHANNELS, 0);
    for (int ch = 0; ch < 64; ++ch) counts[ch] = ch * ch % 37;
    const int32_t w = 3;
    int32_t position = 5, s1 = 0, s2 = 0, s3 = 0, f = 0;
    CalcFilterInit(counts.data(), w, &position, &s1, &s2, &s3);
    EXPECT_EQ(position, 6);
    auto sum = [&](int from, int n) {
        int32_t t = 0;
        for (int k = 0; k < n; ++k) t += counts[from + k];
        return t;
    };
    EXPECT_EQ(s1, sum(5, w));
    EXPECT_EQ(s2, sum(5 + w, 2 * w));
    EXPECT_EQ(s3, sum(5 + 3 * w, w));
    for (int32_t start = 6; start <= 40; ++start) {
        ASSERT_EQ(CalcFilter(counts.data(), w, 40, &position, &s1, &s2, &s3, &f), 0);
        EXPECT_EQ(f, sum(start + w, 2 * w) - sum(start, w) - sum(start + 3 * w, w)) << start;
        EXPECT_EQ(position, start + 1);
    }
    const int32_t before[] = {position, s1, s2, s3, f};
    EXPECT_EQ(CalcFilter(counts.data(), w, 40, &position, &s1, &s2, &s3, &f), -1);
    const int32_t after[] = {position, s1, s2, s3, f};
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST(NumbraPeakSearch, FlatSpectrumHasNoPeak) {
    const std::vector<int32_t> counts(1024, 100);
    NumbraPeakParam p = testutil::defaultParams(1024);
    p.stopLimit = 1024 - 4 * p.filterWidth; // the scan stays inside the data
    EXPECT_EQ(find(counts, p).n, -1);
    NumbraPeakWork work{};
    work.param = p;
    EXPECT_EQ(CalcControlPeakFind(counts.data(), &work), -1);
}

// Channels at or beyond the channel count read as 0: a scan running past the end of a
// 300-channel array gives what the same data padded with zeros gives.
TEST(NumbraPeakSearch, ScanPastTheEndReadsZeros) {
    const std::vector<int32_t> counts = peaks(300, 40, {{150, 800, 2.5}, {285, 600, 2.5}});
    std::vector<int32_t> padded = counts;
    padded.resize(400, 0);
    NumbraPeakParam p = testutil::defaultParams(300);
    p.stopLimit = 330; // windows up to 330 + 4w - 1
    const Found exact = find(counts, p);
    p.channelCount = 400;
    const Found wide = find(padded, p);
    ASSERT_GE(exact.n, 2);
    EXPECT_EQ(exact.n, wide.n);
    EXPECT_EQ(exact.left, wide.left);
    EXPECT_EQ(exact.right, wide.right);
    EXPECT_EQ(exact.channel, wide.channel);
    // Areas away from the end agree too (near it the background takes the last channel).
    EXPECT_EQ(exact.net[0], wide.net[0]);
    EXPECT_EQ(exact.net[1], wide.net[1]);
}

TEST(NumbraPeakSearch, LocatesAtMostMaxPeaksMinusOne) {
    std::vector<Gauss> many;
    for (int k = 0; k < 150; ++k) many.push_back({100.0 + 50 * k, 500, 2.0});
    const std::vector<int32_t> counts = peaks(8192, 20, many);
    struct Case {
        int32_t maxPeaks, expected;
    } cases[] = {{100, 99}, {10, 9}, {2, 1}, {250, 99}};
    for (const Case& c : cases) {
        NumbraPeakParam p = testutil::defaultParams(8192);
        p.maxPeaks = c.maxPeaks;
        const Found f = find(counts, p);
        EXPECT_EQ(f.n, c.expected) << c.maxPeaks;
        EXPECT_EQ(f.left[0], c.expected);
        const int32_t used = std::min(c.maxPeaks, NUMBRA_MAX_PEAKS);
        for (int k = used; k < NUMBRA_MAX_PEAKS; ++k) EXPECT_EQ(f.left[k], -7) << c.maxPeaks;
    }
    // With one element there is no room for a peak beside the count.
    NumbraPeakParam p = testutil::defaultParams(8192);
    p.maxPeaks = 1;
    const Found f = find(counts, p);
    EXPECT_EQ(f.n, -1);
    EXPECT_EQ(f.left[0], 0);
    EXPECT_EQ(f.left[1], -7);
}

TEST(NumbraPeakSearch, FilterWidthZeroOrLessActsAsTwo) {
    const std::vector<int32_t> counts = peaks(1024, 30, {{300, 400, 2.0}, {600, 900, 3.0}});
    NumbraPeakParam p = testutil::defaultParams(1024);
    p.filterWidth = 2;
    const Found two = find(counts, p);
    ASSERT_EQ(two.n, 2);
    for (int32_t w : {0, -4}) {
        p.filterWidth = w;
        const Found f = find(counts, p);
        EXPECT_EQ(f.n, two.n);
        EXPECT_EQ(f.channel, two.channel);
        EXPECT_EQ(f.left, two.left);
    }
}

// A start channel below 2w starts the window at channel 0 while the channel counter starts at
// the start channel: everything found lies 2w - start channels lower.
TEST(NumbraPeakSearch, StartBelowTwiceTheFilterWidthShiftsResults) {
    const std::vector<int32_t> counts = peaks(512, 50, {{200, 1000, 2.5}});
    NumbraPeakParam p = testutil::defaultParams(512);
    p.stopLimit = 512 - 4 * p.filterWidth;
    const Found normal = find(counts, p);
    p.startChannel = 2; // 2w = 6: shift of 4
    const Found early = find(counts, p);
    ASSERT_EQ(normal.n, 1);
    ASSERT_EQ(early.n, 1);
    EXPECT_FLOAT_EQ(early.channel[0], normal.channel[0] - 4);
    EXPECT_EQ(early.left[1], normal.left[1] - 4);
    EXPECT_EQ(early.right[1], normal.right[1] - 4);
    EXPECT_NEAR(normal.channel[0], 200.5, 0.5); // centroids sit half a channel high
}

TEST(NumbraPeakSearch, CloseCentroidsFormAMultiplet) {
    // A well-measured single first, then two peaks 9 channels apart (<= 2 x FWHM 5).
    const std::vector<int32_t> counts =
        peaks(1024, 50, {{200, 3000, 2.5}, {500, 1500, 2.0}, {509, 700, 2.0}});
    NumbraPeakParam p = testutil::defaultParams(1024);
    p.stopLimit = 1024 - 4 * p.filterWidth;
    const Found f = find(counts, p);
    ASSERT_EQ(f.n, 3);
    EXPECT_EQ(f.kind[0], 0);
    EXPECT_EQ(f.kind[1], 1);
    EXPECT_EQ(f.kind[2], 2);
    EXPECT_EQ(f.error[1], 0.0f);
    EXPECT_EQ(f.error[2], 0.0f);
    // The group's net area and background are shared: net by height above background.
    float gross, net, bg;
    CalcAreaNet(counts.data(), f.left[2], f.right[3], &gross, &net, &bg);
    EXPECT_NEAR(f.net[1] + f.net[2], net, 1e-3 * net);
    EXPECT_FLOAT_EQ(f.background[1], bg / 2);
    const float perChannel = bg / static_cast<float>(f.right[3] - f.left[2] + 1);
    const float h1 = counts[static_cast<int>(f.channel[1])] - perChannel;
    const float h2 = counts[static_cast<int>(f.channel[2])] - perChannel;
    EXPECT_NEAR(f.net[1] / f.net[2], h1 / h2, 1e-4);
    // Members report the reference FWHM: that of the well-measured single before them.
    EXPECT_GT(f.fwhm[0], 0.0f);
    EXPECT_EQ(f.fwhm[1], f.fwhm[0]);
    EXPECT_EQ(f.fwhm[2], f.fwhm[0]);

    // Without a single before them the reference is the estimated FWHM.
    const std::vector<int32_t> alone = peaks(1024, 50, {{500, 1500, 2.0}, {509, 700, 2.0}});
    const Found g = find(alone, p);
    ASSERT_EQ(g.n, 2);
    EXPECT_EQ(g.fwhm[0], 5.0f);
    EXPECT_EQ(g.fwhm[1], 5.0f);
}

TEST(NumbraPeakSearch, ElevenInARowMakeTenAndOne) {
    std::vector<Gauss> row;
    for (int k = 0; k < 11; ++k) row.push_back({300.0 + 9 * k, 1200, 2.0});
    const std::vector<int32_t> counts = peaks(1024, 40, row);
    NumbraPeakParam p = testutil::defaultParams(1024);
    p.stopLimit = 1024 - 4 * p.filterWidth;
    const Found f = find(counts, p);
    ASSERT_EQ(f.n, 11);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(f.kind[k], k + 1);
    EXPECT_NE(f.kind[10], 11);
    EXPECT_LE(f.kind[10], 0);
}

// Measurement of hand-made boundaries over a flat spectrum: net 0 and heights summing to 0
// must not produce NaN or infinity.
TEST(NumbraPeakSearch, ZeroNetAndZeroHeightsStayFinite) {
    const std::vector<int32_t> counts(512, 100);
    NumbraPeakParam p = testutil::defaultParams(512);
    const float centroids[] = {105.0f, 300.0f, 302.0f};
    int32_t left[100] = {3, 100, 296, 300};
    int32_t right[100] = {0, 110, 299, 306};
    float ch[100], net[100], bg[100], err[100], fwhm[100];
    int32_t kind[100];
    ASSERT_EQ(CalcXpkf(counts.data(), &p, centroids, left, right, ch, net, bg, err, fwhm, kind), 3);
    EXPECT_EQ(net[0], 0.0f);
    EXPECT_EQ(err[0], 0.0f);
    EXPECT_EQ(kind[0], -1);
    EXPECT_EQ(kind[1], 1);
    EXPECT_EQ(kind[2], 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(net[k]) && std::isfinite(bg[k]) && std::isfinite(err[k])) << k;
    }
    EXPECT_EQ(net[1], net[2]); // equal shares
}

class NumbraControl : public ::testing::Test {
protected:
    void SetUp() override {
        iso_.write(testutil::isoTable({{50, "A-1"},
                                       {100, "B-2"},
                                       {150, "C-3"},
                                       {200, "D-4"},
                                       {250, "E-5"},
                                       {300, "F-6"},
                                       {350, "G-7"},
                                       {400, "H-8"},
                                       {450, "I-9"},
                                       {500, "J-10"}}));
    }
    NumbraPeakWork work(const NumbraPeakParam& p, float a, float b, float c) {
        NumbraPeakWork w{};
        std::memset(&w, 0x55, sizeof w); // outputs that are not written keep this
        w.param = p;
        std::memset(w.isoFileName, 0, sizeof w.isoFileName);
        std::memcpy(w.isoFileName, iso_.c_str(),
                    std::min(iso_.path().size(), sizeof w.isoFileName));
        w.energyCoef[0] = a;
        w.energyCoef[1] = b;
        w.energyCoef[2] = c;
        return w;
    }
    testutil::TempFile iso_{"isotope_lines_for_the_control_testsx.iso"};
};

TEST_F(NumbraControl, FillsTheWorkRecord) {
    // Peaks at channels 100, 300 (weak) and 500 with E = 1.0 * ch.
    std::vector<int32_t> counts = peaks(1024, 0, {{100, 1000, 2.0}, {500, 800, 2.5}});
    counts[299] = 2;
    counts[300] = 4;
    counts[301] = 2;
    NumbraPeakParam p = testutil::defaultParams(1024);
    p.sensitivity = 1.0f;
    ASSERT_EQ(std::strlen(iso_.c_str()), 64u); // the name fills its field without a NUL
    NumbraPeakWork w = work(p, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(CalcControlPeakFind(counts.data(), &w), 0);
    ASSERT_EQ(w.peakCount, 3);
    EXPECT_EQ(w.left[0], 3);
    EXPECT_EQ(w.right[0], 0);
    EXPECT_EQ(w.kind[1], -1);
    EXPECT_EQ(w.colour[0], 0x55555555); // element 0 is not written
    EXPECT_EQ(w.colour[1], 1);
    EXPECT_EQ(w.colour[2], 0); // weak peak
    EXPECT_EQ(w.colour[3], 1);
    for (int k = 4; k < 100; ++k) EXPECT_EQ(w.colour[k], 1);
    // Every peak, the weak one too, gets its isotope line; -1 after the last.
    EXPECT_EQ(w.isotope[0], 1); // 100 keV
    EXPECT_EQ(w.isotope[1], 5); // 300 keV
    EXPECT_EQ(w.isotope[2], 9); // 500 keV
    for (int k = 3; k < 100; ++k) EXPECT_EQ(w.isotope[k], -1);
    // The FWHM fit uses only the two non-weak peaks (FWHM in keV = B * channels).
    float fit[2];
    const float e[] = {w.channel[0], w.channel[2]}, fw[] = {w.fwhm[0], w.fwhm[2]};
    ASSERT_EQ(CalcFwhmFit(e, fw, 2, fit), 2);
    EXPECT_EQ(w.fwhmCoef[0], fit[0]);
    EXPECT_EQ(w.fwhmCoef[1], fit[1]);
}

TEST_F(NumbraControl, FailsWithoutTwoNonWeakPeaksOrIsotopeTable) {
    const std::vector<int32_t> one = peaks(1024, 10, {{400, 1000, 2.0}});
    NumbraPeakParam p = testutil::insideParams(1024);
    NumbraPeakWork w = work(p, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(CalcControlPeakFind(one.data(), &w), -1);
    EXPECT_EQ(w.fwhmCoef[0], w.fwhmCoef[1]); // untouched 0x55 pattern

    const std::vector<int32_t> two = peaks(1024, 10, {{400, 1000, 2.0}, {700, 900, 2.0}});
    w = work(p, 0.0f, 1.0f, 0.0f);
    std::strcpy(w.isoFileName, "/nonexistent/mca.iso");
    EXPECT_EQ(CalcControlPeakFind(two.data(), &w), -1);
    EXPECT_EQ(w.isotope[0], 0x55555555);
}

TEST_F(NumbraControl, UncalibratedSpectrumStillSucceeds) {
    const std::vector<int32_t> two = peaks(1024, 10, {{400, 1000, 2.0}, {700, 900, 2.0}});
    NumbraPeakWork w = work(testutil::insideParams(1024), 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(CalcControlPeakFind(two.data(), &w), 0);
    EXPECT_EQ(w.peakCount, 2);
    EXPECT_EQ(w.fwhmCoef[0], 0.0f);
    EXPECT_EQ(w.fwhmCoef[1], 0.0f);
    EXPECT_EQ(w.isotope[0], 0); // E = 0: the 50 keV line is nearest
}

TEST(NumbraIsoSort, NearestLineWithinTheWindow) {
    testutil::TempFile file("t.iso");
    std::vector<testutil::IsoLine> lines;
    static const char* names[] = {"L0", "L1", "L2",  "L3",  "L4",  "L5",  "L6",  "L7",
                                  "L8", "L9", "L10", "L11", "L12", "L13", "L14", "L15"};
    for (int k = 0; k < 16; ++k) lines.push_back({100.0f * (k + 1), names[k]});
    file.write(testutil::isoTable(lines));
    const float energies[] = {101.0f, 549.0f, 1600.0f, 1649.0f, 80.0f};
    int32_t idx[5] = {-9, -9, -9, -9, -9};
    EXPECT_EQ(CalcIsoSort(energies, 5, file.c_str(), idx), 5);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 4);
    EXPECT_EQ(idx[2], 15);
    EXPECT_EQ(idx[3], 15);
    EXPECT_EQ(idx[4], 0);
}

TEST(NumbraIsoSort, ThousandKeVLimit) {
    testutil::TempFile file("t.iso");
    file.write(testutil::isoTable({{2000, "a"},
                                   {2100, "b"},
                                   {2200, "c"},
                                   {2300, "d"},
                                   {2400, "e"},
                                   {2500, "f"},
                                   {2600, "g"},
                                   {2700, "h"}}));
    const float energies[] = {1001.0f, 1000.0f, 3699.5f};
    int32_t idx[3] = {-9, -9, -9};
    EXPECT_EQ(CalcIsoSort(energies, 3, file.c_str(), idx), 3);
    EXPECT_EQ(idx[0], 0);  // 999 keV away: still the nearest
    EXPECT_EQ(idx[1], -9); // 1000 keV: not written
    EXPECT_EQ(idx[2], 7);
}

TEST(NumbraIsoSort, SmallEmptyTruncatedAndMissingTables) {
    testutil::TempFile file("t.iso");
    const float energies[] = {10.0f, 200.0f, 900.0f};
    int32_t idx[3] = {-9, -9, -9};
    // Fewer than eight lines: all of them are compared.
    file.write(testutil::isoTable({{100, "x"}, {250, "y"}, {800, "z"}}));
    EXPECT_EQ(CalcIsoSort(energies, 3, file.c_str(), idx), 3);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 2);
    // No lines: the indices keep their values.
    int32_t kept[3] = {-9, -9, -9};
    file.write(testutil::isoTable({}));
    EXPECT_EQ(CalcIsoSort(energies, 3, file.c_str(), kept), 3);
    EXPECT_EQ(kept[0], -9);
    // A file that ends before its records, or a missing one: -1, indices unchanged.
    file.write(testutil::isoTable({{100, "x"}, {250, "y"}}, 10));
    EXPECT_EQ(CalcIsoSort(energies, 3, file.c_str(), kept), -1);
    EXPECT_EQ(kept[1], -9);
    file.write({0x05, 0x00, 'a'}); // ends inside the comment
    EXPECT_EQ(CalcIsoSort(energies, 3, file.c_str(), kept), -1);
    EXPECT_EQ(CalcIsoSort(energies, 3, "/nonexistent/x.iso", kept), -1);
    EXPECT_EQ(kept[2], -9);
}

} // namespace
