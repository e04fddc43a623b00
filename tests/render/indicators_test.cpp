// SPDX-License-Identifier: Apache-2.0
#include "render/plot_renderer.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(DeadTimeIndicator, BarAndLabel) {
    struct Case {
        int16_t mode;
        bool acquiring;
        double dead;
        int width;
        const char* label;
    };
    const Case cases[] = {
        {mca::kModePha, true, 50.0, 99, "50%"},    {mca::kModePha, true, 12.7, 24, "12%"},
        {mca::kModePha, true, 0.4, 0, "0%"}, // trunc(0.8) - 1 is not a negative width
        {mca::kModePha, true, 100.0, 199, "100%"}, {mca::kModePha, true, 0.0, 1, "0%"},
        {mca::kModePha, true, 150.0, 1, "0%"},     {mca::kModePha, true, -3.0, 1, "0%"},
        {mca::kModePha, false, 50.0, 1, "0%"},     {mca::kModeMcs, true, 50.0, 1, "0%"},
    };
    mca::McaStatus r = mca::defaultStatus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dead);
        r.mode = c.mode;
        const DeadTimeIndicator d = deadTimeIndicator(r, c.acquiring, c.dead, 200);
        EXPECT_EQ(d.deadBarWidth, c.width);
        EXPECT_EQ(d.label, c.label);
    }
    r.stopped = 0;
    EXPECT_EQ(deadTimeIndicator(r, true, 1, 200).timeBarColour, 0xff00FF00u);
    r.stopped = 1;
    EXPECT_EQ(deadTimeIndicator(r, true, 1, 200).timeBarColour, 0xff008000u);
}

TEST(PresetProgress, ElapsedOverPreset) {
    struct Case {
        int16_t mode, stopMode;
        uint32_t live, real, preset, sweeps;
        int width;
    };
    const Case cases[] = {
        {mca::kModePha, 0, 100, 500, 1000, 7, 99}, // real time
        {mca::kModePha, 1, 100, 500, 1000, 7, 19}, // live time
        {mca::kModePha, 0, 0, 0, 1000, 7, 0},      // not a negative width
        {mca::kModePha, 0, 0, 5000, 1000, 7, 200}, // limited to the panel
        {mca::kModePha, 0, 0, 500, 0, 7, 0},       // no preset: empty
        {mca::kModeMcs, 0, 3, 999, 1000, 6, 99},   // sweeps of the MCS preset
        {mca::kModeMcs, 0, 0xFFFFFFFFu, 0, 0, 1, 200},
    };
    mca::McaStatus r = mca::defaultStatus();
    for (const Case& c : cases) {
        r.mode = c.mode;
        r.phaStopMode = c.stopMode;
        r.liveTime = c.live;
        r.realTime = c.real;
        r.presetTime = c.preset;
        r.mcsPresetSweeps = c.sweeps;
        EXPECT_EQ(presetProgressWidth(r, 200), c.width) << c.mode << " " << c.live;
    }
}

TEST(PresetProgress, WidthIsProportionalAndBounded) {
    struct Case {
        uint32_t elapsed, preset;
        int panel, expected;
    } cases[] = {{0, 100, 78, 0},
                 {50, 100, 78, 38},
                 {100, 100, 78, 77},
                 {500, 100, 78, 78},
                 {4000000000u, 3, 78, 78},
                 {10, 0, 78, 0},
                 {2000000000u, 2000000000u, 78, 77},
                 {3, 300, 100, 0}, // exactly 1 pixel of progress, less the 1
                 {6, 300, 100, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(presetProgressWidth(c.elapsed, c.preset, c.panel), c.expected)
            << c.elapsed << "/" << c.preset;
    }
}

TEST(PlotTexts, StartTimeAndBoxSize) {
    mca::McaStatus r{};
    r.startYear = 2024;
    r.startMonth = 3;
    r.startDay = 7;
    r.startHour = 9;
    r.startMinute = 5;
    r.startSecond = 0;
    EXPECT_EQ(startTimeText(r), "2024/03/07 09:05:00");
    EXPECT_EQ(plotBoxSize(QSize(605, 419), 2, 117, 0, 41, 20), QSize(476, 287));
    EXPECT_EQ(plotBoxSize(QSize(605, 419), 2, 137, 0, 41, 20).width(), 456);
    EXPECT_EQ(plotBoxSize(QSize(100, 100), 2, 117, 0, 41, 20), QSize(158, 107)); // 287 x 239
}

} // namespace
} // namespace render
