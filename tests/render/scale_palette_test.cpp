// SPDX-License-Identifier: Apache-2.0
#include "render/palette.h"
#include "render/scale.h"

#include "common/status_record.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(FullScaleTable, ValuesAndLabelsOfTheSteps) {
    struct Case {
        int step;
        float value;
        const char* label;
    };
    const Case cases[] = {{0, 0.0001f, ""},    {12, 1.0f, ""},      {16, 20.0f, ""},
                          {17, 50.0f, "50"},   {18, 100.0f, "100"}, {21, 1000.0f, "1K"},
                          {23, 5000.0f, "5K"}, {30, 1e6f, "1M"},    {34, 2e7f, "20M"},
                          {-5, 0.0001f, ""},   {99, 2e7f, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_FLOAT_EQ(fullScaleValue(c.step), c.value);
        EXPECT_EQ(fullScaleLabel(c.step), c.label);
    }
    EXPECT_EQ(fullScaleCount(11), 0); // 0.5 truncates to 0
    EXPECT_EQ(fullScaleCount(26), 50000);
    for (int s = 1; s < kFullScaleStepCount; ++s)
        EXPECT_GT(fullScaleValue(s), fullScaleValue(s - 1));
}

TEST(FullScaleTable, FitTakesTheFirstStepAboveTheCount) {
    const std::pair<int64_t, int> cases[] = {
        {-7, 17},  {0, 17},    {49, 17},   {50, 18},       {60, 18},       {99, 18},
        {100, 19}, {4999, 23}, {5000, 24}, {19999999, 34}, {20000000, 34}, {1LL << 40, 34}};
    for (auto [count, step] : cases) EXPECT_EQ(fitStep(count), step) << count;
    EXPECT_EQ(stepForCount(50), 17);
    EXPECT_EQ(stepForCount(20000000), 34);
    EXPECT_EQ(stepForCount(10), 15);
    EXPECT_EQ(stepForCount(0), 11);
    EXPECT_EQ(stepForCount(7), -1);
}

TEST(FullScaleTable, ScaleNumbers) {
    EXPECT_EQ(scaleNumberText(int64_t{500}), "500");
    EXPECT_EQ(scaleNumberText(int64_t{5000}), "5K");
    EXPECT_EQ(scaleNumberText(int64_t{1500}), "1K"); // integer division
    EXPECT_EQ(scaleNumberText(1500.0), "1.5K");
    EXPECT_EQ(scaleNumberText(1234567.0), "1.23M");
    EXPECT_EQ(scaleNumberText(int64_t{20000000}), "20M");
    EXPECT_EQ(scaleNumberText(999.9), "999");
}

TEST(Palette, SeventeenColoursAndTheirBrightness) {
    const Palette& p = standardPalette();
    const QRgb expected[kPaletteSize] = {0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
                                         0xFFFFFF, 0x000000, 0x000080, 0x800000, 0x800080, 0x008000,
                                         0x008080, 0x808000, 0x808080, 0xC0C0C0, 0x808080};
    const bool dark[kPaletteSize] = {true, true, false, false, false, false, false, true, true,
                                     true, true, true,  true,  true,  true,  false, true};
    for (int i = 0; i < kPaletteSize; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i], 0xff000000u | expected[i]);
        EXPECT_EQ(isDarkColour(p[i]), dark[i]);
        EXPECT_EQ(textColourOn(p[i]), dark[i] ? 0xffffffffu : 0xff000000u);
    }
    EXPECT_EQ(paletteIndexOf(p, 0xff808080u), 16); // gray is stored as the last equal entry
    EXPECT_EQ(paletteIndexOf(p, 0xff0000FFu), 0);
    EXPECT_EQ(paletteIndexOf(p, 0xff123456u), -1);
}

TEST(Palette, RolesOfTheSlotGroups) {
    const mca::McaStatus r = mca::defaultStatus();
    struct Case {
        ColourRole role;
        int mcaByte, memByte, mcaColour, memColour;
    };
    const Case cases[] = {
        {ColourRole::Spectrum, 0, 5, 3, 3}, {ColourRole::Background, 1, 6, 7, 6},
        {ColourRole::Frame, 2, 7, 1, 1},    {ColourRole::Cursor, 3, 8, 1, 1},
        {ColourRole::Overlap, 4, 9, 4, 4},  {ColourRole::StdDeviation, 10, 10, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        for (int slot : {1, 2, 3, 4, 7}) {
            EXPECT_EQ(colourByteIndex(slot, c.role), c.mcaByte);
            EXPECT_EQ(colourIndex(r, slot, c.role), c.mcaColour);
        }
        for (int slot : {0, 5, 6}) {
            EXPECT_EQ(colourByteIndex(slot, c.role), c.memByte);
            EXPECT_EQ(colourIndex(r, slot, c.role), c.memColour);
        }
    }
}

TEST(Palette, ColourByteOutsideThePaletteGivesTheRoleDefault) {
    mca::McaStatus r = mca::defaultStatus();
    r.colours[6] = 17;
    r.colours[0] = 255;
    EXPECT_EQ(colourIndex(r, 6, ColourRole::Background), 6);
    EXPECT_EQ(colourIndex(r, 1, ColourRole::Spectrum), 3);
    EXPECT_EQ(paletteColour(standardPalette(), 17, 0xff010203u), 0xff010203u);
    EXPECT_EQ(paletteColour(standardPalette(), -1, 0xff010203u), 0xff010203u);
}

} // namespace
} // namespace render
