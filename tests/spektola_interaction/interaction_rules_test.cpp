// SPDX-License-Identifier: Apache-2.0
// Cursor, window, marker, jump and natural-channel rules of the plot.
#include "ui/display/display_rules.h"

#include <gtest/gtest.h>

using namespace spektola;
using render::SlotView;

namespace {

SlotView window(int32_t start, int32_t width, int32_t cursor) {
    SlotView v;
    v.start = start;
    v.width = width;
    v.cursor = cursor;
    return v;
}

TEST(CursorMoves, WindowFollowsTheCursorAndStopsAtTheEnds) {
    struct Case {
        bool right;
        SlotView before;
        int64_t to;
        int32_t cursor, start;
        bool moved;
    } cases[] = {
        {true, window(0, 4096, 4095), 4096, 4095, 0, false},     // "." at the last channel
        {false, window(0, 4096, 0), -1, 0, 0, false},            // "," at channel 0
        {true, window(0, 256, 255), 256, 256, 128, true},        // centred on the cursor
        {true, window(3800, 256, 4055), 4063, 4063, 3840, true}, // ends at the last channel
        {false, window(1000, 256, 1000), 999, 999, 871, true},   // start = cursor - width / 2
        {false, window(100, 256, 100), 92, 92, 0, true},         // not below 0
        {true, window(0, 256, 10), 18, 18, 0, false},            // inside the window
    };
    for (const Case& c : cases) {
        SlotView v = c.before;
        const bool moved =
            c.right ? ui::moveCursorRight(v, c.to, 4096) : ui::moveCursorLeft(v, c.to, 4096);
        EXPECT_EQ(v.cursor, c.cursor) << c.to;
        EXPECT_EQ(v.start, c.start) << c.to;
        EXPECT_EQ(moved, c.moved) << c.to;
        EXPECT_LE(v.start + v.width, 4096);
    }
}

TEST(CursorMoves, DraggingMapsPixelsAndIgnoresThePlotsRightEnd) {
    const SlotView v = window(1000, 446, 1100);
    // W = 449: x scale 1, x 0..446 are channels, x >= 447 leaves the cursor alone.
    EXPECT_EQ(ui::channelAtPixel(v, 0, 449, 4096), 1000);
    EXPECT_EQ(ui::channelAtPixel(v, 200, 449, 4096), 1200);
    EXPECT_EQ(ui::channelAtPixel(v, 446, 449, 4096), 1446);
    EXPECT_FALSE(ui::channelAtPixel(v, 447, 449, 4096));
    EXPECT_FALSE(ui::channelAtPixel(v, -1, 449, 4096));
    // Never beyond the memory.
    EXPECT_EQ(ui::channelAtPixel(window(3900, 446, 4000), 446, 449, 4096), 4095);
}

TEST(CursorMoves, StepModeTestsBothSidesOfTheCursor) {
    const SlotView v = window(0, 447, 200); // xc = 200 on a 449-pixel plot
    auto steps = ui::cursorSteps(v, 100, 449);
    EXPECT_TRUE(steps.left);
    EXPECT_FALSE(steps.right);
    steps = ui::cursorSteps(v, 300, 449);
    EXPECT_FALSE(steps.left);
    EXPECT_TRUE(steps.right);
    steps = ui::cursorSteps(v, 200, 449);
    EXPECT_FALSE(steps.left || steps.right);
    // Near the left edge both tests hold: the cursor goes left and right again.
    steps = ui::cursorSteps(window(0, 447, 0), 3, 449);
    EXPECT_TRUE(steps.left && steps.right);
}

TEST(Markers, FifteenthMarkerBeepsAndLaterOnesOverwriteIt) {
    ui::MarkerState m;
    for (int i = 0; i < 14; ++i) EXPECT_FALSE(m.add(100 + i)) << i;
    EXPECT_EQ(m.count, 14);
    EXPECT_TRUE(m.add(500));
    EXPECT_EQ(m.count, 14);
    EXPECT_TRUE(m.table[14].on);
    EXPECT_EQ(m.table[14].channel, 500);
    EXPECT_TRUE(m.add(600));
    EXPECT_EQ(m.table[14].channel, 600);
    EXPECT_FALSE(m.table[15].on);
    m.clear();
    EXPECT_EQ(m.count, 0);
    for (const auto& e : m.table) EXPECT_FALSE(e.on || e.channel != 0);
}

TEST(CursorJump, TextsGiveChannelsOrNothing) {
    struct Case {
        const char* text;
        double a, b, c;
        std::optional<int64_t> channel;
    } cases[] = {
        {"661.6", 0, 0.5, 0, 1323},
        {"661", 0, 0.5, 0, 661},
        {" 12abc", 0, 0.5, 0, 12},
        {"661.6", 0.0001, 0.3, 1.0, 1475}, // quadratic: (-0.3 + sqrt(0.09 + 4e-4 * 660.6)) / 2e-4
        {"5.0", 1.0, 0.0, 10.0, std::nullopt}, // no channel reaches 5 keV
        {"5.0", 0, 0, 1.0, std::nullopt},      // no calibration
        {"", 0, 1, 0, std::nullopt},
        {"abc", 0, 1, 0, std::nullopt},
        {"-3", 0, 1, 0, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::cursorJumpChannel(QString::fromLatin1(c.text), c.a, c.b, c.c), c.channel)
            << c.text;
    }
}

TEST(NaturalChannel, CentreKeepsElevenRowsInsideTheWindow) {
    EXPECT_EQ(ui::naturalChannelCentre(2, 0, 4096), 5); // rows 0..10
    EXPECT_EQ(ui::naturalChannelCentre(500, 0, 4096), 500);
    EXPECT_EQ(ui::naturalChannelCentre(4093, 0, 4096), 4090); // rows 4085..4095
    EXPECT_EQ(ui::naturalChannelCentre(1249, 1000, 256), 1249);
    EXPECT_EQ(ui::naturalChannelCentre(1251, 1000, 256), 1250); // last 11 of the window
}

TEST(Selection, WindowResetRules) {
    // A 4096-channel WK zoomed to 256 channels, then the 4096-channel MCA slot: kept.
    EXPECT_FALSE(ui::selectionResetsWindow(window(100, 512, 300), 4096, 256));
    // From a 4096-channel window to a 1024-channel slot: reset.
    EXPECT_TRUE(ui::selectionResetsWindow(window(0, 1024, 512), 1024, 4096));
    // A window that does not fit the slot's memory.
    EXPECT_TRUE(ui::selectionResetsWindow(window(900, 256, 1000), 1024, 256));
    SlotView v = window(900, 256, 1000);
    ui::resetWindow(v, 1024);
    EXPECT_EQ(v.start, 0);
    EXPECT_EQ(v.width, 1024);
    EXPECT_EQ(v.cursor, 512);
}

TEST(Selection, RefreshIntervalIsLimited) {
    EXPECT_EQ(ui::refreshIntervalMs(0), 100);
    EXPECT_EQ(ui::refreshIntervalMs(800), 800);
    EXPECT_EQ(ui::refreshIntervalMs(0xFFFFFFFFu), 3600000);
}

} // namespace
