// SPDX-License-Identifier: Apache-2.0
// FWHM, net area and the FWHM fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numbra/numbra.h"

namespace {

struct FwhmCase {
    const char* name;
    std::vector<std::pair<int, int32_t>> counts; // channel, count; others 0
    int32_t left, right;
    float expected;
};

class NumbraFwhm : public ::testing::TestWithParam<FwhmCase> {};

TEST_P(NumbraFwhm, HalfLevelCrossings) {
    const FwhmCase& c = GetParam();
    std::vector<int32_t> counts(NUMBRA_MAX_CHANNELS, 0);
    for (auto [ch, v] : c.counts) counts[ch] = v;
    EXPECT_FLOAT_EQ(CalcFwhmCal(counts.data(), c.left, c.right), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumbraFwhm,
    ::testing::Values(
        FwhmCase{"triangle", {{11, 20}, {12, 40}, {13, 20}}, 9, 15, 2.0f},
        FwhmCase{"half_level_below_ten", {{11, 9}, {12, 18}, {13, 9}}, 9, 15, 0.0f},
        FwhmCase{"left_boundary_cancels", {{9, 20}, {11, 20}, {12, 40}, {13, 20}}, 9, 15, 2.0f},
        FwhmCase{"right_boundary_raises_half_level",
                 {{11, 20}, {12, 40}, {13, 20}, {15, 20}},
                 9,
                 15,
                 1.0f},
        FwhmCase{"no_falling_edge",
                 {{10, 10}, {11, 20}, {12, 30}, {13, 40}, {14, 50}, {15, 60}},
                 9,
                 15,
                 0.0f},
        FwhmCase{"nothing_above_zero", {}, 9, 15, 0.0f},
        // The region reaches the ends of the buffer: channels -1 and 8192 read as 0.
        FwhmCase{"peak_at_channel_zero", {{0, 40}, {1, 20}}, 0, 4, 1.5f},
        FwhmCase{"region_past_the_end", {{8190, 20}, {8191, 40}}, 8189, 8200, 1.5f}),
    [](const auto& info) { return std::string(info.param.name); });

struct Areas {
    float gross, net, background, result;
};

Areas areaOf(const std::vector<int32_t>& counts, int32_t l, int32_t r) {
    Areas a{};
    a.result = CalcAreaNet(counts.data(), l, r, &a.gross, &a.net, &a.background);
    return a;
}

TEST(NumbraAreaNet, FlatBackgroundUnderAPeak) {
    std::vector<int32_t> counts(NUMBRA_MAX_CHANNELS, 100);
    const int32_t peak[] = {100, 150, 300, 150, 100};
    for (int k = 0; k < 5; ++k) counts[50 + k] = peak[k];
    const Areas a = areaOf(counts, 50, 54);
    EXPECT_FLOAT_EQ(a.gross, 800.0f);
    EXPECT_FLOAT_EQ(a.background, 500.0f);
    EXPECT_FLOAT_EQ(a.net, 300.0f);
    EXPECT_FLOAT_EQ(a.result, 300.0f);
}

TEST(NumbraAreaNet, BackgroundLevelKeepsTheMeanOnlyWithinThreeSigma) {
    // Left side around counts[L-2] = 1000; the right side is 0, so background = left level *
    // 0.5 * width with a region of 2 channels: background = left level.
    struct Case {
        int32_t outer, inner;
        float level;
    } cases[] = {
        {1000, 1094, (1000.0f + 1000.0f + 1094.0f) / 3.0f}, // 94^2 = 8836 < 9000: mean
        {906, 1000, (906.0f + 1000.0f + 1000.0f) / 3.0f},
        {1000, 900, 1000.0f},  // 100^2 = 10000 >= 9000: the centre channel alone
        {1095, 1000, 1000.0f}, // 95^2 = 9025
    };
    for (const Case& c : cases) {
        std::vector<int32_t> counts(NUMBRA_MAX_CHANNELS, 0);
        counts[97] = c.outer;
        counts[98] = 1000;
        counts[99] = c.inner;
        const Areas a = areaOf(counts, 100, 101);
        EXPECT_FLOAT_EQ(a.background, c.level) << c.outer << " " << c.inner;
        EXPECT_FLOAT_EQ(a.net, -c.level);
    }
}

TEST(NumbraAreaNet, RegionsAtTheEndsUseTheNearestChannel) {
    std::vector<int32_t> counts(NUMBRA_MAX_CHANNELS, 0);
    counts[0] = 50;
    counts[1] = 80;
    counts[2] = 80;
    counts[3] = 50;
    counts[4] = 50;
    counts[5] = 50;
    counts[6] = 50;
    // L = 1: the left window L-3..L-1 is channel 0 three times.
    Areas a = areaOf(counts, 1, 2);
    EXPECT_FLOAT_EQ(a.gross, 160.0f);
    EXPECT_FLOAT_EQ(a.background, 100.0f);

    counts[8190] = 70;
    counts[8191] = 30;
    counts[8186] = counts[8185] = counts[8184] = 30;
    // R = 8190: R+1..R+3 is channel 8191 three times.
    a = areaOf(counts, 8187, 8190);
    EXPECT_FLOAT_EQ(a.gross, 70.0f);
    EXPECT_FLOAT_EQ(a.background, 30.0f * 4);
    EXPECT_FLOAT_EQ(a.net, -50.0f);
}

TEST(NumbraFwhmFit, SquareRootLine) {
    float coef[2] = {9.0f, 9.0f};
    const float e[] = {100.0f, 400.0f}, w[] = {1.0f, 2.0f};
    EXPECT_EQ(CalcFwhmFit(e, w, 1, coef), -1);
    EXPECT_EQ(coef[0], 9.0f);
    EXPECT_EQ(CalcFwhmFit(e, w, 2, coef), 2);
    EXPECT_NEAR(coef[0], 0.1f, 1e-6);
    EXPECT_NEAR(coef[1], 0.0f, 1e-5);
}

TEST(NumbraFwhmFit, OneEnergyGivesTheMeanWidthNotNaN) {
    // D = 0: all peaks at one energy (an uncalibrated spectrum has E = 0 everywhere).
    float coef[2] = {9.0f, 9.0f};
    const float e[] = {0.0f, 0.0f, 0.0f}, w[] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(CalcFwhmFit(e, w, 3, coef), 3);
    EXPECT_EQ(coef[0], 0.0f);
    EXPECT_EQ(coef[1], 0.0f);
    const float e2[] = {500.0f, 500.0f}, w2[] = {2.0f, 4.0f};
    EXPECT_EQ(CalcFwhmFit(e2, w2, 2, coef), 2);
    EXPECT_EQ(coef[0], 0.0f);
    EXPECT_FLOAT_EQ(coef[1], 3.0f);
    // A negative energy counts as 0 under the root.
    const float e3[] = {-100.0f, 400.0f}, w3[] = {1.0f, 3.0f};
    EXPECT_EQ(CalcFwhmFit(e3, w3, 2, coef), 2);
    EXPECT_TRUE(std::isfinite(coef[0]) && std::isfinite(coef[1]));
    EXPECT_NEAR(coef[0], 0.1f, 1e-6);
    EXPECT_NEAR(coef[1], 1.0f, 1e-5);
}

} // namespace
