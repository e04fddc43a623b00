// SPDX-License-Identifier: Apache-2.0
#include "common/energy_calibration.h"
#include "common/status_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

using mca::EnergyCalibration;

namespace {

// A NaI detector of a simulation tool: a small cubic term.
const EnergyCalibration kCubic = EnergyCalibration::ascending({-3.5, 0.72, 1.5e-5, -2.0e-9});

TEST(EnergyCalibration, RecordFormIsEvaluatedAsStored) {
    mca::McaStatus r = mca::defaultStatus();
    r.energyA = 1.25e-7f;
    r.energyB = 0.3662f;
    r.energyC = -1.5f;
    const EnergyCalibration cal = EnergyCalibration::fromRecord(r);
    for (double ch : {0.0, 1.0, 511.5, 8191.0})
        EXPECT_EQ(cal.energy(ch),
                  double(r.energyA) * ch * ch + double(r.energyB) * ch + double(r.energyC));
    EXPECT_EQ(cal.a(), double(r.energyA));
    EXPECT_EQ(cal.degree(), 2);
}

// A list of numbers makes no calibration: ascending({c, b, a}) or quadratic(a, b, c) say the order.
static_assert(!std::is_constructible_v<EnergyCalibration, std::initializer_list<double>>);
static_assert(!std::is_convertible_v<std::initializer_list<double>, EnergyCalibration>);
static_assert(!std::is_constructible_v<EnergyCalibration, std::span<const double>>);

TEST(EnergyCalibration, AscendingAndQuadraticNameTheirOrder) {
    const EnergyCalibration up = EnergyCalibration::ascending({3.0, 0.5, 1e-6});
    EXPECT_EQ(up, EnergyCalibration::quadratic(1e-6, 0.5, 3.0));
    EXPECT_EQ(up.c(), 3.0);
    EXPECT_EQ(up.a(), 1e-6);
    const std::vector<double> k{-1.0, 0.25, 0.0, 7e-10};
    EXPECT_EQ(EnergyCalibration::ascending(k).degree(), 3);
    EXPECT_THROW(EnergyCalibration::ascending(std::vector<double>(11, 1.0)), std::length_error);
}

// The record keeps A, B, C as floats: a calibration leaves for it rounded to those floats, and
// only when the record can hold it; a refused write leaves the record as it was.
TEST(EnergyCalibration, TheRecordTakesWhatItCanHoldAndNothingElse) {
    mca::McaStatus r = mca::defaultStatus();
    r.energyA = 2e-7f;
    r.energyB = 0.37f;
    r.energyC = -0.1f;
    const mca::McaStatus before = r;
    // From the record and back: the same floats, bit for bit.
    const auto abc = EnergyCalibration::fromRecord(r).recordCoefficients();
    ASSERT_TRUE(abc);
    EXPECT_EQ((*abc)[0], r.energyA);
    EXPECT_EQ((*abc)[1], r.energyB);
    EXPECT_EQ((*abc)[2], r.energyC);
    EXPECT_EQ(EnergyCalibration::fromRecordCoefficients(r.energyA, r.energyB, r.energyC),
              EnergyCalibration::fromRecord(r));
    // A zero term keeps its sign on the way back: the record's bytes do not change.
    mca::McaStatus signedZero = r;
    signedZero.energyA = -0.0f;
    signedZero.energyC = -0.0f;
    mca::McaStatus back = before;
    ASSERT_TRUE(EnergyCalibration::fromRecord(signedZero).toRecord(back));
    EXPECT_TRUE(std::signbit(back.energyA));
    EXPECT_TRUE(std::signbit(back.energyC));
    EXPECT_EQ(back.energyB, r.energyB);

    struct Case {
        const char* what;
        EnergyCalibration cal;
        bool held;
    };
    const double tooBig = double(std::numeric_limits<float>::max()) * 2.0;
    const Case cases[] = {
        {"line", EnergyCalibration::ascending({1.0, 0.1}), true},
        {"none (every energy 0)", EnergyCalibration(), true},
        {"cubic", kCubic, false},
        {"a coefficient beyond the float range", EnergyCalibration::quadratic(0, tooBig, 0), false},
        {"infinite (kept as the float infinity)",
         EnergyCalibration::quadratic(0, std::numeric_limits<double>::infinity(), 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mca::McaStatus out = before;
        EXPECT_EQ(c.cal.toRecord(out), c.held);
        EXPECT_EQ(c.cal.recordCoefficients().has_value(), c.held);
        if (!c.held) {
            EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
            continue;
        }
        EXPECT_EQ(out.energyA, float(c.cal.a()));
        EXPECT_EQ(out.energyB, float(c.cal.b()));
        EXPECT_EQ(out.energyC, float(c.cal.c()));
    }
    // 0.1 is no float: the record gets the float nearest to it.
    mca::McaStatus out = before;
    ASSERT_TRUE(EnergyCalibration::ascending({1.0, 0.1}).toRecord(out));
    EXPECT_EQ(out.energyB, 0.1f);
    EXPECT_EQ(out.energyA, 0.0f);
}

TEST(EnergyCalibration, ZeroTopTermsDoNotCountForDegreeOrEquality) {
    EXPECT_EQ(EnergyCalibration::quadratic(0, 0.5, 1), EnergyCalibration::ascending({1, 0.5}));
    EXPECT_EQ(EnergyCalibration::ascending({1, 0.5, 0, 0}).degree(), 1);
    EXPECT_FALSE(EnergyCalibration::quadratic(1e-9, 0.5, 1) ==
                 EnergyCalibration::ascending({1, 0.5}));
    EXPECT_TRUE(EnergyCalibration::ascending({0, 0, 0}).isZero());
    EXPECT_EQ(kCubic.degree(), 3);
    EXPECT_NEAR(kCubic.energy(1000), -3.5 + 720 + 15 - 2, 1e-9);
}

TEST(EnergyCalibration, ChannelIsTheInverseOnTheRisingBranch) {
    struct Case {
        const char* name;
        EnergyCalibration cal;
        double channel;
    };
    const Case cases[] = {
        {"line", EnergyCalibration::ascending({2.0, 0.5}), 733.25},
        {"falling line (the record allows it)", EnergyCalibration::ascending({3000.0, -0.5}), 100},
        {"convex", EnergyCalibration::quadratic(2e-6, 0.35, -1.2), 4000.5},
        {"concave", EnergyCalibration::quadratic(-2e-6, 0.35, -1.2), 4000.5},
        {"tiny curvature", EnergyCalibration::quadratic(1e-20, 0.35, 0), 8000},
        {"cubic", kCubic, 2500.75},
        {"cubic at channel 0", kCubic, 0.0},
    };
    for (const Case& c : cases) {
        const auto ch = c.cal.channel(c.cal.energy(c.channel));
        ASSERT_TRUE(ch.has_value()) << c.name;
        EXPECT_NEAR(*ch, c.channel, 1e-6) << c.name;
    }
}

TEST(EnergyCalibration, ChannelSaysWhenThereIsNone) {
    EXPECT_FALSE(EnergyCalibration::ascending({5.0}).channel(5.0)); // a constant
    EXPECT_FALSE(EnergyCalibration().channel(1.0));
    // Below the lowest energy of a convex calibration.
    EXPECT_FALSE(EnergyCalibration::quadratic(1e-3, 1.0, 0).channel(-1000.0));
    // A cubic that turns down at channel ~9700 never reaches 10 MeV.
    EXPECT_FALSE(kCubic.channel(10000.0));
}

TEST(EnergyCalibration, NotInvertibleNamesWhereTheEnergyStopsRising) {
    struct Case {
        const char* name;
        EnergyCalibration cal;
        double first, last;
        bool invertible;
    };
    const Case cases[] = {
        {"line", EnergyCalibration::ascending({0, 0.5}), 0, 8191, true},
        {"falling line", EnergyCalibration::ascending({3000, -0.5}), 0, 8191, false},
        {"constant", EnergyCalibration::ascending({7}), 0, 8191, false},
        {"concave, turning inside", EnergyCalibration::quadratic(-1e-4, 0.5, 0), 0, 8191, false},
        {"concave, turning after", EnergyCalibration::quadratic(-1e-5, 0.5, 0), 0, 8191, true},
        {"cubic over its rise", kCubic, 0, 8191, true},
        {"cubic past its turn", kCubic, 0, 16383, false},
        {"quartic with a dip", EnergyCalibration::ascending({0, 1, -3e-3, 0, 1e-9}), 0, 4095,
         false},
        {"not finite", EnergyCalibration::ascending({0, NAN}), 0, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cal.notInvertible(c.first, c.last).empty(), c.invertible)
            << c.name << ": " << c.cal.notInvertible(c.first, c.last);
}

TEST(EnergyCalibration, FitRecoversAPolynomialOfItsDegree) {
    std::vector<double> x, y;
    for (int ch = 0; ch < 4096; ch += 7) {
        x.push_back(ch);
        y.push_back(kCubic.energy(ch));
    }
    const auto fit = mca::fitCalibration(x, y, 3);
    ASSERT_TRUE(fit);
    for (double ch : {0.0, 2048.0, 4095.0}) EXPECT_NEAR(fit->energy(ch), kCubic.energy(ch), 1e-9);
    EXPECT_FALSE(
        mca::fitCalibration(std::vector<double>{1, 1, 1}, std::vector<double>{1, 2, 3}, 1));
    EXPECT_FALSE(mca::fitCalibration(std::vector<double>{1, 2}, std::vector<double>{1, 2}, 2));
}

TEST(EnergyCalibration, ReducingADegreeSaysHowFarOffItIs) {
    const auto r = mca::reduceDegree(kCubic, 2, 4096);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->reduced);
    EXPECT_EQ(r->calibration.degree(), 2);
    // The stated deviation is the largest over the channels, and it lies where it says.
    double worst = 0;
    for (int ch = 0; ch < 4096; ++ch)
        worst = std::max(worst, std::fabs(r->calibration.energy(ch) - kCubic.energy(ch)));
    EXPECT_DOUBLE_EQ(r->maxDeviation, worst);
    EXPECT_DOUBLE_EQ(std::fabs(r->calibration.energy(r->atChannel) - kCubic.energy(r->atChannel)),
                     worst);
    // A fit, not the cubic term cut off: that would be 2e-9·4095³ ≈ 137 keV off at the end; the
    // least squares quadratic of 2e-9·ch³ over 4096 channels is about 7 keV off at its ends.
    EXPECT_LT(r->maxDeviation, 8.0);
    EXPECT_GT(r->maxDeviation, 4.0);

    const auto same = mca::reduceDegree(EnergyCalibration::quadratic(1e-6, 0.5, 1), 2, 4096);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->reduced);
    EXPECT_EQ(same->maxDeviation, 0.0);
    EXPECT_EQ(same->calibration, EnergyCalibration::quadratic(1e-6, 0.5, 1));
}

TEST(EnergyCalibration, CombiningChannelsKeepsEveryTerm) {
    for (int factor : {1, 2, 8}) {
        const EnergyCalibration k = mca::combinedCalibration(kCubic, factor);
        EXPECT_EQ(k.degree(), 3);
        for (double ch : {0.0, 17.0, 1000.0})
            EXPECT_NEAR(k.energy(ch), kCubic.energy(factor * ch + (factor - 1) / 2.0), 1e-9);
        const EnergyCalibration back = mca::uncombinedCalibration(k, factor);
        for (double ch : {0.0, 4095.0}) EXPECT_NEAR(back.energy(ch), kCubic.energy(ch), 1e-9);
    }
}

} // namespace
