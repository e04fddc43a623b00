// SPDX-License-Identifier: Apache-2.0
// Version, spectrum arithmetic, smoothing, extremum search and regressions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "numbra/numbra.h"

namespace {

// Other programs load the library by these undecorated names.
TEST(NumbraExports, EveryNameIsExportedWithCLinkage) {
    const char* names[] = {"Numbra_Ver",       "CalcControlPeakFind",
                           "CalcEngCalib",     "CalcPeakFind",
                           "CalcFwhmFit",      "CalcIsoSort",
                           "CalcAddConst",     "CalcAddData",
                           "CalcSmooth",       "CalcGetMaxDataCh",
                           "CalcGetMinDataCh", "CalcKaikiLinear",
                           "CalcKaikiSquare",  "CalcEcal",
                           "CalcEcal2",        "CalcEngCalibEnd",
                           "CalcPklocate",     "CalcFilterInit",
                           "CalcFilter",       "CalcXpkf",
                           "CalcFwhmCal",      "CalcAreaNet",
                           "FileEngRead",      "FileEngWrite",
                           "CalcEcalPairs"};
    void* lib = dlopen("libnumbra.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN6numbra7fwhmCalERKNS_8SpectrumEll"), nullptr); // internals hidden
    dlclose(lib);
}

TEST(NumbraVersion, WritesExactlyTwentyBytes) {
    char buffer[24];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Numbra_Ver(buffer), buffer);
    EXPECT_EQ(std::memcmp(buffer, "Numbra Ver.1.0.1.6\0\0", 20), 0);
    EXPECT_EQ(buffer[20], 'x'); // nothing beyond the 20 bytes
}

struct SmoothCase {
    const char* name;
    int32_t points;
    std::vector<int32_t> input;
    int32_t result;
    std::vector<int32_t> expected;
};

std::vector<int32_t> flat(size_t n, int32_t v) {
    return std::vector<int32_t>(n, v);
}

std::vector<SmoothCase> smoothCases() {
    std::vector<SmoothCase> cases;
    {
        // 3 points over 1024 x 100: 0,1 kept, 2..5 cleared, 6..1022 smoothed, 1023 cleared.
        std::vector<int32_t> out = flat(1024, 100);
        for (int c = 2; c <= 5; ++c) out[c] = 0;
        out[1023] = 0;
        cases.push_back({"three_point_flat", 3, flat(1024, 100), 1024, out});
    }
    {
        // 9 points over 16 channels: only 9, 10 and 11 are smoothed.
        std::vector<int32_t> in(16);
        for (int c = 0; c < 16; ++c) in[c] = 1000 + 10 * c;
        std::vector<int32_t> out(16, 0);
        out[0] = in[0];
        out[1] = in[1];
        for (int c = 9; c <= 11; ++c) out[c] = in[c]; // a straight line passes unchanged
        cases.push_back({"nine_point_sixteen_channels", 9, in, 16, out});
    }
    {
        // A 35-count spike under the 5-point kernel: -3, 12, 17, 12, -3; the -3 become 0.
        std::vector<int32_t> in(32, 0);
        in[16] = 35;
        std::vector<int32_t> out(32, 0);
        out[15] = 12;
        out[16] = 17;
        out[17] = 12;
        cases.push_back({"five_point_spike", 5, in, 30, out});
    }
    {
        // 7 points: integer division truncates toward zero (here 700/21 = 33.33 -> 33).
        std::vector<int32_t> in(20, 0);
        in[10] = 100;
        std::vector<int32_t> out(20, 0);
        const int w[] = {-2, 3, 6, 7, 6, 3, -2};
        int clipped = 0;
        for (int t = 1; t < 7; ++t) { // channel 7 lies before the first smoothed channel 8
            const int v = w[6 - t] * 100 / 21;
            out[7 + t] = v < 0 ? 0 : v;
            clipped += v < 0;
        }
        cases.push_back({"seven_point_truncates", 7, in, 20 - clipped, out});
    }
    return cases;
}

class NumbraSmooth : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(NumbraSmooth, Kernel) {
    SmoothCase c = GetParam();
    std::vector<int32_t> counts = c.input;
    EXPECT_EQ(CalcSmooth(counts.data(), c.points, static_cast<int32_t>(counts.size())), c.result);
    EXPECT_EQ(counts, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumbraSmooth, ::testing::ValuesIn(smoothCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumbraSmooth, RefusesOtherPointsAndTooFewChannels) {
    const std::vector<int32_t> original = {5, 9, 4, 7, 3, 8, 2, 6, 1, 9, 5, 3, 7, 8, 2, 4};
    for (int32_t points : {4, 0, 1, 2, 6, 11, -3}) {
        std::vector<int32_t> counts = original;
        EXPECT_EQ(CalcSmooth(counts.data(), points, 16), -1) << points;
        EXPECT_EQ(counts, original);
    }
    // The kernel needs 9 channels of working room.
    std::vector<int32_t> counts = original;
    EXPECT_EQ(CalcSmooth(counts.data(), 3, 8), -1);
    EXPECT_EQ(counts, original);
}

TEST(NumbraArithmetic, AddConstClipsAndCounts) {
    std::vector<int32_t> counts = {5, 20, 10, 7};
    EXPECT_EQ(CalcAddConst(counts.data(), -10, 4), 2);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 10, 0, 0}));
    // 32-bit sums wrap around like the spectrum arithmetic: INT_MAX + 1 is negative, so 0.
    std::vector<int32_t> big = {INT_MAX, 1};
    EXPECT_EQ(CalcAddConst(big.data(), 1, 2), 1);
    EXPECT_EQ(big, (std::vector<int32_t>{0, 2}));
}

TEST(NumbraArithmetic, AddDataShiftsScalesAndTruncates) {
    const std::vector<int32_t> source = {3, -3, 10, 20, 30, 40, 50, 60};
    std::vector<int32_t> target(8, 100);
    EXPECT_EQ(CalcAddData(target.data(), source.data(), 1.0, 3, 8), 8);
    // target[i] += source[i + 3]; the last three channels have no source and stay unchanged.
    EXPECT_EQ(target, (std::vector<int32_t>{120, 130, 140, 150, 160, 100, 100, 100}));

    std::vector<int32_t> half(8, 10);
    CalcAddData(half.data(), source.data(), 0.5, 0, 8);
    EXPECT_EQ(half[0], 11); // 3 * 0.5 = 1.5 -> 1
    EXPECT_EQ(half[1], 9);  // -3 * 0.5 = -1.5 -> -1

    std::vector<int32_t> left(8, 1);
    EXPECT_EQ(CalcAddData(left.data(), source.data(), -1.0, -2, 8), 3);
    EXPECT_EQ(left, (std::vector<int32_t>{1, 1, 0, 4, 0, 0, 0, 0}));
}

TEST(NumbraArithmetic, ExtremaTakeTheLowestChannelOfATie) {
    const std::vector<int32_t> counts = {7, 10, 30, 30, 5, 5, -2, -2};
    EXPECT_EQ(CalcGetMaxDataCh(counts.data(), 1, 4), 2);
    EXPECT_EQ(CalcGetMinDataCh(counts.data(), 1, 5), 4);
    EXPECT_EQ(CalcGetMinDataCh(counts.data(), 0, 8), 6); // signed comparison
    EXPECT_EQ(CalcGetMaxDataCh(counts.data(), 5, 0), 5);
    EXPECT_EQ(CalcGetMinDataCh(counts.data(), 3, -4), 3);
    EXPECT_EQ(CalcGetMaxDataCh(counts.data(), 7, 1), 7); // reads only channel 7
}

TEST(NumbraRegression, Linear) {
    float coef[2] = {9.0f, 9.0f};
    const float x1[] = {1.0f}, y1[] = {3.0f};
    EXPECT_EQ(CalcKaikiLinear(x1, y1, 1, coef), -1);
    const float x[] = {1.0f, 3.0f}, y[] = {3.0f, 7.0f};
    EXPECT_EQ(CalcKaikiLinear(x, y, 2, coef), 2);
    EXPECT_FLOAT_EQ(coef[0], 2.0f);
    EXPECT_FLOAT_EQ(coef[1], 1.0f);
    // All x equal: no slope, -1, coefficients unchanged.
    const float xs[] = {4.0f, 4.0f, 4.0f}, ys[] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(CalcKaikiLinear(xs, ys, 3, coef), -1);
    EXPECT_FLOAT_EQ(coef[0], 2.0f);
    EXPECT_FLOAT_EQ(coef[1], 1.0f);
}

TEST(NumbraRegression, Quadratic) {
    float coef[3] = {9.0f, 9.0f, 9.0f};
    const float x[] = {0.0f, 1.0f, 2.0f}, y[] = {1.0f, 3.0f, 7.0f};
    EXPECT_EQ(CalcKaikiSquare(x, y, 2, coef), -1);
    EXPECT_EQ(coef[0], 9.0f);
    EXPECT_EQ(CalcKaikiSquare(x, y, 3, coef), 3);
    EXPECT_NEAR(coef[0], 1.0f, 1e-5);
    EXPECT_NEAR(coef[1], 1.0f, 1e-5);
    EXPECT_NEAR(coef[2], 1.0f, 1e-5);
    // Channel-to-energy use: E = 0.5 ch over three calibration points.
    const float ch[] = {200.0f, 1200.0f, 2200.0f}, e[] = {100.0f, 600.0f, 1100.0f};
    EXPECT_EQ(CalcKaikiSquare(ch, e, 3, coef), 3);
    EXPECT_NEAR(coef[0], 0.0f, 1e-7);
    EXPECT_NEAR(coef[1], 0.5f, 1e-4);
    EXPECT_NEAR(coef[2], 0.0f, 0.05);
    // All x equal: the second pivot is exactly 0 -> -1, coefficients unchanged.
    float kept[3] = {4.0f, 5.0f, 6.0f};
    const float xs[] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(CalcKaikiSquare(xs, y, 3, kept), -1);
    EXPECT_EQ(kept[0], 4.0f);
    EXPECT_EQ(kept[2], 6.0f);
}

} // namespace
