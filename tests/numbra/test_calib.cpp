// SPDX-License-Identifier: Apache-2.0
// Energy calibration search and the energy table file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "test_helpers.h"

namespace {

std::vector<float> table(std::vector<float> e) {
    e.resize(NUMBRA_ENG_TABLE_SIZE, 0.0f);
    return e;
}

TEST(NumbraEcal, AcceptsEightyPercentButNotSixty) {
    const std::vector<float> t = table({100, 200, 300, 400, 500});
    float coef[3] = {7.0f, 7.0f, 7.0f};
    // Four of five energies explained (80 %): accepted, fitted through the four pairs.
    const float four[] = {100, 200, 300, 400};
    EXPECT_EQ(CalcEcal(four, t.data(), 4, 1024, 2.0f, coef), 4);
    EXPECT_NEAR(coef[0], 0.0f, 1e-6);
    EXPECT_NEAR(coef[1], 1.0f, 1e-3);
    EXPECT_NEAR(coef[2], 0.0f, 0.2);
    // Three of five (60 %): -1, coefficients unchanged.
    float kept[3] = {7.0f, 8.0f, 9.0f};
    EXPECT_EQ(CalcEcal(four, t.data(), 3, 1024, 2.0f, kept), -1);
    EXPECT_EQ(CalcEcal2(four, t.data(), 0.0f, 0.0f, 3, 1024, 2.0f, kept), -1);
    EXPECT_EQ(kept[0], 7.0f);
    EXPECT_EQ(kept[2], 9.0f);
}

TEST(NumbraEcal, TablesWithoutAReferenceEnergyFail) {
    const float peaks[] = {100, 200, 300, 400};
    float coef[3] = {7.0f, 7.0f, 7.0f};
    EXPECT_EQ(CalcEcal(peaks, table({}).data(), 4, 1024, 2.0f, coef), -1);
    EXPECT_EQ(CalcEcal(peaks, table({100}).data(), 4, 1024, 2.0f, coef), -1);
    EXPECT_EQ(CalcEcal2(peaks, table({100}).data(), 0.0f, 0.0f, 4, 1024, 2.0f, coef), -1);
    // Entries after the first 0.0 do not count.
    EXPECT_EQ(CalcEcal(peaks, table({0, 200, 300, 400}).data(), 4, 1024, 2.0f, coef), -1);
    EXPECT_EQ(coef[1], 7.0f);
}

TEST(NumbraEcal, OnePeakNearTwoEnergiesMakesTwoPairs) {
    const std::vector<float> t = table({100, 101, 200, 300});
    const float peaks[] = {100.5f, 200, 300};
    float coef[3];
    EXPECT_EQ(CalcEcal(peaks, t.data(), 3, 1024, 2.0f, coef), 4);
}

// Many peaks near many energies: more than 50 candidate pairs never overflow the match list.
TEST(NumbraEcal, MatchListHoldsFiftyPairs) {
    std::vector<float> e;
    for (int k = 0; k < 20; ++k) e.push_back(100.0f + 0.1f * k);
    std::vector<float> peaks;
    for (int k = 0; k < 30; ++k) peaks.push_back(100.0f + 0.07f * k);
    float coef[3] = {7.0f, 7.0f, 7.0f};
    const int32_t r = CalcEcal(peaks.data(), table(e).data(), 30, 1024, 5.0f, coef);
    EXPECT_TRUE(r == 50 || r == -1) << r; // 50 pairs kept; the fit may find a zero pivot
    const int32_t r2 = CalcEcal2(peaks.data(), table(e).data(), 0.0f, 0.0f, 30, 1024, 5.0f, coef);
    EXPECT_TRUE(r2 == 50 || r2 == -1) << r2;
}

TEST(NumbraEcal2, KnownPeakSelectsTheCalibration) {
    // E = ch and E = ch - 100 both explain the whole table; the known peak at channel 600 with
    // 500 keV is only in the second.
    const std::vector<float> t = table({100, 200, 300, 400, 500});
    const float peaks[] = {100, 200, 300, 400, 500, 600};
    float coef[3];
    ASSERT_EQ(CalcEcal2(peaks, t.data(), 0.0f, 0.0f, 6, 1024, 2.0f, coef), 5);
    EXPECT_NEAR(coef[2], 0.0f, 0.2);
    ASSERT_EQ(CalcEcal2(peaks, t.data(), 601.5f, 500.0f, 6, 1024, 2.0f, coef), 5);
    EXPECT_NEAR(coef[1], 1.0f, 1e-3);
    EXPECT_NEAR(coef[2], -100.0f, 0.2);
    // The known energy must be in the table, and a peak within 3 channels of the known channel.
    float kept[3] = {7.0f, 7.0f, 7.0f};
    EXPECT_EQ(CalcEcal2(peaks, t.data(), 600.0f, 450.0f, 6, 1024, 2.0f, kept), -1);
    EXPECT_EQ(CalcEcal2(peaks, t.data(), 650.0f, 500.0f, 6, 1024, 2.0f, kept), -1);
    EXPECT_EQ(CalcEcal2(peaks, t.data(), 603.0f, 500.0f, 6, 1024, 2.0f, kept), -1);
    EXPECT_EQ(kept[0], 7.0f);
}

// The quadratic term grows in steps of s = 4 * tolerance / N^2 up to 1e-5: with N = 4096 and
// 2 keV, s = 2^-21 (about 4.8e-7) and iq runs 0..20. A curvature of 20 s is reached, 25 s not.
TEST(NumbraEcal2, QuadraticStepsReachTwentyTimesTheStep) {
    const float s = 4.0f * 2.0f / 4096.0f / 4096.0f;
    EXPECT_NEAR(s, 4.77e-7f, 0.01e-7f);
    const std::vector<float> t = table({100, 300, 500, 700, 900});
    for (int mult : {20, 25}) {
        const double a = mult * static_cast<double>(s), b = 0.2;
        std::vector<float> peaks;
        for (float e : {100.0f, 300.0f, 500.0f, 700.0f, 900.0f})
            peaks.push_back(static_cast<float>((-b + std::sqrt(b * b + 4 * a * e)) / (2 * a)));
        float coef[3] = {0, 0, 0};
        const int32_t r = CalcEcal2(peaks.data(), t.data(), 0.0f, 0.0f, 5, 4096, 2.0f, coef);
        if (mult == 20) {
            EXPECT_GE(r, 4); // at least 80 % of the table on the curve
            EXPECT_NEAR(coef[0], a, 1e-8);
        } else {
            EXPECT_EQ(r, -1);
        }
    }
}

// The pairs export gives the pairs that CalcEcal and CalcEcal2 fit: their fit is the
// functions' coefficients, bit for bit, and no candidate gives no pairs.
TEST(NumbraEcalPairs, AreThePairsTheSearchFits) {
    const std::vector<float> t = table({100, 200, 300, 400, 500});
    const float peaks[] = {100, 200, 300, 400, 500, 600, 733};
    struct Case {
        const char* name;
        int32_t type;
        float knownChannel, knownEnergy;
        int32_t n;
        int32_t pairs;      // -1: no candidate
        float firstChannel; // the first pair's peak
    };
    const Case cases[] = {
        {"line", 1, 0, 0, 7, 5, 100},
        {"stepped curve", 2, 0, 0, 7, 5, 100},
        {"curve through the known peak", 2, 601.5f, 500, 7, 5, 200},
        {"too few peaks", 1, 0, 0, 3, -1, 0},
        {"known energy not in the table", 2, 600, 450, 7, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float ch[50], e[50];
        const int32_t n = CalcEcalPairs(peaks, t.data(), c.n, 1024, 2.0f, c.type, c.knownChannel,
                                        c.knownEnergy, ch, e, 50);
        ASSERT_EQ(n, c.pairs);
        float fitted[3] = {7, 7, 7};
        const int32_t r = c.type == 2 ? CalcEcal2(peaks, t.data(), c.knownChannel, c.knownEnergy,
                                                  c.n, 1024, 2.0f, fitted)
                                      : CalcEcal(peaks, t.data(), c.n, 1024, 2.0f, fitted);
        if (n < 0) {
            EXPECT_EQ(r, -1);
            continue;
        }
        EXPECT_EQ(ch[0], c.firstChannel);
        float own[3] = {0, 0, 0};
        ASSERT_EQ(CalcKaikiSquare(ch, e, n, own), r);
        EXPECT_EQ(own[0], fitted[0]);
        EXPECT_EQ(own[1], fitted[1]);
        EXPECT_EQ(own[2], fitted[2]);
    }
}

TEST(NumbraEcalPairs, WritesNoMoreThanItsCapacity) {
    const std::vector<float> t = table({100, 200, 300, 400, 500});
    const float peaks[] = {100, 200, 300, 400, 500};
    float ch[3] = {-1, -1, -1}, e[3] = {-1, -1, -1};
    EXPECT_EQ(CalcEcalPairs(peaks, t.data(), 5, 1024, 2.0f, 1, 0, 0, ch, e, 2), 5);
    EXPECT_EQ(ch[1], 200.0f);
    EXPECT_EQ(e[1], 200.0f);
    EXPECT_EQ(ch[2], -1.0f); // beyond the capacity: untouched
    EXPECT_EQ(CalcEcalPairs(peaks, t.data(), 5, 1024, 2.0f, 1, 0, 0, nullptr, nullptr, 0), 5);
    EXPECT_EQ(CalcEcalPairs(peaks, t.data(), 5, 1024, 2.0f, 1, 0, 0, nullptr, e, 3), -1);
    EXPECT_EQ(CalcEcalPairs(peaks, nullptr, 5, 1024, 2.0f, 1, 0, 0, ch, e, 3), -1);
}

TEST(NumbraEngCalib, FileFailuresLeaveTheCoefficients) {
    const std::vector<int32_t> counts(1024, 10);
    NumbraPeakParam p = testutil::defaultParams(1024);
    float coef[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(CalcEngCalib(counts.data(), &p, "/nonexistent/std_mix.eng", coef), -1);
    // A readable table but a flat spectrum: no peak.
    testutil::TempFile file("t.eng");
    file.write(testutil::engTable({100, 200, 300}));
    EXPECT_EQ(CalcEngCalib(counts.data(), &p, file.c_str(), coef), -1);
    EXPECT_EQ(coef[0], 1.0f);
    EXPECT_EQ(coef[1], 2.0f);
    EXPECT_EQ(coef[2], 3.0f);
}

// Weak peaks (net 9 or less) never take part, and a table file shorter than 80 bytes is read
// as far as it goes.
TEST(NumbraEngCalib, SkipsWeakPeaksAndReadsShortTables) {
    std::vector<int32_t> counts(1024, 0);
    auto peak = [&](int centre, double height) {
        for (int ch = centre - 10; ch <= centre + 10; ++ch)
            counts[ch] += static_cast<int32_t>(
                std::lround(height * std::exp(-0.5 * std::pow((ch - centre) / 2.0, 2))));
    };
    peak(200, 1000);
    peak(400, 800);
    peak(600, 900);
    peak(800, 700);
    counts[899] = 2; // a weak peak where 450 keV lies under E = ch / 2
    counts[900] = 4;
    counts[901] = 2;
    NumbraPeakParam p = testutil::insideParams(1024);
    p.sensitivity = 1.0f;
    testutil::TempFile file("short.eng");
    std::vector<unsigned char> bytes = testutil::engTable({100, 200, 300, 400, 450});
    bytes.resize(5 * 4 + 2); // five entries and half of the sixth
    file.write(bytes);
    float coef[3];
    // Only the four strong peaks match (80 %); the weak one at 450 keV would make it five.
    ASSERT_EQ(CalcEngCalib(counts.data(), &p, file.c_str(), coef), 4);
    EXPECT_NEAR(coef[1], 0.5f, 1e-3);
    EXPECT_NEAR(coef[2], 0.0f + 0.25f, 0.5); // centroids sit half a channel high
}

TEST(NumbraEngFile, WriteReadAndShortFiles) {
    testutil::TempFile file("table.eng");
    const std::vector<float> e = {122.06f, 136.47f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f,    0.0f,    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(FileEngWrite(file.c_str(), e.data(), 20), 0);
    std::vector<float> back(20, -1.0f);
    ASSERT_EQ(FileEngRead(file.c_str(), back.data(), 20), 0);
    EXPECT_EQ(back, e);

    // A 40-byte file holds 10 items: -12, and the buffer is left as it was.
    ASSERT_EQ(FileEngWrite(file.c_str(), e.data(), 10), 0);
    std::vector<float> kept(20, -1.0f);
    EXPECT_EQ(FileEngRead(file.c_str(), kept.data(), 20), -12);
    EXPECT_EQ(kept, std::vector<float>(20, -1.0f));
    EXPECT_EQ(FileEngRead(file.c_str(), kept.data(), 10), 0);

    EXPECT_EQ(FileEngRead("/nonexistent/x.eng", kept.data(), 20), -11);
    EXPECT_EQ(FileEngWrite("/nonexistent/x.eng", e.data(), 20), -11);
    // A device that refuses the data: the loss is reported, at the write or at the close.
    EXPECT_EQ(FileEngWrite("/dev/full", e.data(), 20), -13);
}

} // namespace
