// SPDX-License-Identifier: Apache-2.0
// Pixel tests of the plot on the start-up box of 449 x 279 pixels.
#include "plot_fixture.h"

namespace render::test {
namespace {

using PlotGeometry = PlotFixture;

TEST_F(PlotGeometry, FourThousandChannelsAreSinglePixels) {
    counts[1000] = 25; // y = 279 - 25 * 279 / 50 - 1 = 139
    bind();
    ASSERT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_NEAR(plot.xScale(), 0.109, 0.001);
    EXPECT_FLOAT_EQ(plot.channelsPerPixel(), 4096.0f / 446.0f);
    EXPECT_EQ(plot.endChannel(), 4095);
    const int x = dotColumn(1000);
    EXPECT_EQ(x, 111);
    EXPECT_EQ(px(x, 140), kLime);
    EXPECT_EQ(px(x + 1, 140), kBlackPx);
    EXPECT_EQ(px(x, 141), kBlackPx);
    EXPECT_EQ(countIn(kLime, QRect(0, 0, 449, 277)), 1);
    // Every other channel (count 0) lies on the bottom limit, row H - 3 + 1, columns 3..448.
    EXPECT_EQ(countIn(kLime, QRect(0, 277, 449, 1)), 446);
    EXPECT_EQ(px(2, 277), kBlackPx);
    EXPECT_EQ(px(3, 277), kLime);
    EXPECT_EQ(px(448, 277), kLime);
}

TEST_F(PlotGeometry, TwoHundredFiftySixChannelsAreTwoByTwoDotsAndFilledRois) {
    view.width = 256;
    view.cursor = 128;
    for (int ch = 100; ch <= 102; ++ch) counts[ch] = 25;
    record.roiDisplay = 1;
    record.roiLower[1] = 100;
    record.roiUpper[1] = 102;
    record.roiColour[1] = 1; // red
    bind();
    ASSERT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_FLOAT_EQ(plot.xScale(), 446.0f / 256.0f);
    // Channel 100: x = trunc(100 * 1.742 + 1) = 175, dot at columns 177..178, rows 140..141.
    EXPECT_EQ(dotColumn(100), 177);
    for (int dx : {0, 1})
        for (int dy : {0, 1}) EXPECT_EQ(px(177 + dx, 140 + dy), kLime) << dx << dy;
    // The ROI fill of each channel is the rectangle (x + 2, y + 2) .. (trunc(x + 3 + xs), H - 2),
    // right and bottom edges left out: channels 100..102 at x = 175, 176, 178 fill columns
    // 177..181, rows 142..276.
    const QRect around(150, 0, 60, 278); // away from the cursor and the bottom line
    EXPECT_EQ(countIn(kRed, around), 5 * (276 - 142 + 1));
    EXPECT_EQ(countIn(kRed, QRect(177, 142, 5, 135)), 5 * 135);
    EXPECT_EQ(px(176, 200), kBlackPx);
    EXPECT_EQ(px(182, 200), kBlackPx);
    EXPECT_EQ(px(178, 141), kLime);
    EXPECT_NE(px(178, 277), kRed);

    record.roiDisplay = 0;
    plot.refresh();
    EXPECT_EQ(countIn(kRed, around), 0);
}

TEST_F(PlotGeometry, RoiOfManyChannelsPerPixelIsAVerticalLine) {
    counts[1000] = 25;
    record.roiDisplay = 1;
    record.roiLower[3] = 1000;
    record.roiUpper[3] = 1000;
    record.roiColour[3] = 2; // fuchsia
    bind();
    plot.refresh();
    const QRgb fuchsia = 0xffff00ffu;
    // From (x + 2, y + 2) to (x + 2, H - 3), end left out: rows 142..275.
    EXPECT_EQ(countIn(fuchsia, QRect(0, 0, 449, 279)), 275 - 142 + 1);
    EXPECT_EQ(px(111, 142), fuchsia);
    EXPECT_EQ(px(111, 275), fuchsia);
    EXPECT_EQ(px(111, 276), kBlackPx);
}

TEST_F(PlotGeometry, LogarithmicRowsOfTheStartUpBox) {
    view.linear = 0;
    record.logDecades = 6;
    counts[1000] = 1;
    counts[2000] = 2;
    counts[3000] = 0;
    counts[3500] = 1000000; // 6 decades: the top
    bind();
    ASSERT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_EQ(plot.logRowOfOne(), 272);
    EXPECT_EQ(plot.spectrumRow(1), 272);
    EXPECT_EQ(plot.spectrumRow(2), 266);
    EXPECT_EQ(plot.spectrumRow(0), 279);
    EXPECT_EQ(plot.spectrumRow(-5), 279);
    EXPECT_EQ(px(dotColumn(1000), 273), kLime);
    EXPECT_EQ(px(dotColumn(2000), 267), kLime);
    EXPECT_EQ(px(dotColumn(3000), 277), kLime); // bottom limit 276
    EXPECT_EQ(px(dotColumn(3500), 3), kLime);   // 279 - trunc(6 * 277 / 6) = 2
    EXPECT_EQ(plot.labels().scale, "VFS : LOG");
}

TEST_F(PlotGeometry, AutomaticFullScaleRaisesTheStepAndEndsTheFrame) {
    for (int ch = 0; ch < 4096; ++ch) counts[ch] = 10;
    counts[2000] = 60;
    record.autoScale = 1;
    bind();
    ASSERT_EQ(plot.fullScaleStep(), 17);
    const RefreshResult r = plot.refresh();
    EXPECT_EQ(r.pass, PassResult::ScaleRaised);
    EXPECT_EQ(plot.fullScaleStep(), 18);
    EXPECT_EQ(view.fullScale, 100);
    EXPECT_TRUE(plot.layoutDirty());
    // Channels before 2000 are drawn on the 50 scale (row 279 - 55 - 1 + 1), none after it.
    const int row10 = 279 - 10 * 279 / 50;
    EXPECT_EQ(px(dotColumn(1000), row10), kLime);
    EXPECT_EQ(px(dotColumn(3000), row10), kBlackPx);
    EXPECT_EQ(countIn(kLime, QRect(dotColumn(1999) + 1, 0, 449 - dotColumn(1999) - 1, 279)), 0);

    ASSERT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_EQ(px(dotColumn(2000), 279 - 60 * 279 / 100), kLime);
    EXPECT_EQ(px(dotColumn(3000), 279 - 10 * 279 / 100), kLime);
    EXPECT_EQ(plot.labels().scale, "VFS : 100(AUTO)");
}

TEST_F(PlotGeometry, WithoutAutomaticFullScaleThePointIsClippedAtTheTop) {
    counts[2000] = 60;
    bind();
    EXPECT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_EQ(plot.fullScaleStep(), 17);
    EXPECT_EQ(px(dotColumn(2000), 2), kLime); // top limit 1
    EXPECT_EQ(plot.labels().scale, "VFS : 50");

    // Logarithmic rows never raise the step either.
    view.linear = 0;
    record.autoScale = 1;
    record.logDecades = 1;
    plot.markLayoutDirty();
    EXPECT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_EQ(plot.fullScaleStep(), 17);
    EXPECT_EQ(px(dotColumn(2000), 2), kLime);
}

TEST_F(PlotGeometry, OverlapUsesTheCurrentScaleAndTheOverlapColour) {
    counts[1000] = 25;
    overlap[1000] = 25; // drawn over the current spectrum: one trace in the overlap colour
    overlap[3000] = 40;
    view.verticalOffset = 10;
    bind(1, true);
    ASSERT_EQ(plot.refresh().pass, PassResult::Complete);
    const int row25 = 279 - (25 - 10) * 279 / 50; // 196
    const int row40 = 279 - (40 - 10) * 279 / 50; // 112
    EXPECT_EQ(px(dotColumn(1000), row25), kAqua);
    EXPECT_EQ(px(dotColumn(3000), row40), kAqua);
    EXPECT_EQ(countIn(kAqua, QRect(0, 0, 449, 277)), 2);

    // The memory slot takes its own role bytes: overlap byte 9, background byte 6.
    record.colours[9] = 5;
    bind(6, true);
    plot.refresh();
    EXPECT_EQ(px(dotColumn(3000), row40), 0xffffff00u);
    EXPECT_EQ(px(0, 0), kWhitePx);
}

TEST_F(PlotGeometry, StepsLeaveOutTheEndPixelOfEachLine) {
    record.lineDisplay = '1';
    view.width = 256;
    counts[1] = 25; // row 140
    counts[2] = 25;
    bind();
    plot.refresh();
    // Channel 0 (count 0): pixel (3, 277). Channel 1 at x + 2 = 4: line (3,277)-(4,277), then
    // (4,277)-(4,140) without its end. Channel 2 at column 6: (4,140)-(6,140). Channel 3 (0) at
    // column 8: (6,140)-(8,140), then (8,140)-(8,277) without (8,277).
    EXPECT_EQ(px(3, 277), kLime);
    EXPECT_EQ(px(4, 277), kLime);
    EXPECT_EQ(px(4, 141), kLime);
    EXPECT_EQ(px(4, 140), kLime);
    EXPECT_EQ(px(5, 140), kLime);
    EXPECT_EQ(px(7, 140), kLime);
    EXPECT_EQ(px(8, 140), kLime);
    EXPECT_EQ(px(8, 276), kLime);
    EXPECT_EQ(px(8, 277), kLime); // start of the next horizontal line
    EXPECT_EQ(px(4, 139), kBlackPx);
    EXPECT_EQ(px(5, 141), kBlackPx);
    // (3,277); column 4 rows 141..277; row 140 columns 4..7; column 8 rows 140..276; row 277
    // columns 8..446 (the last channel is at column 447, its line ends there).
    EXPECT_EQ(countIn(kLime, QRect(0, 0, 449, 279)), 1 + 137 + 4 + 137 + 439);
}

TEST_F(PlotGeometry, CursorTickAndItsErase) {
    counts[1000] = 25;
    counts[3000] = 50; // row 0, clamped to the top limit
    view.cursor = 1000;
    bind();
    plot.refresh();
    const int x = static_cast<int>(1000 * double(plot.xScale())) + 3; // 111
    // From (x, y - 1) up to (x, y - 16) without its end: rows 125..139 (y = 140).
    EXPECT_EQ(countIn(kRed, QRect(x, 0, 1, 278)), 15); // row 278 is the bottom line
    EXPECT_EQ(px(x, 139), kRed);
    EXPECT_EQ(px(x, 125), kRed);
    EXPECT_EQ(px(x, 124), kBlackPx);
    EXPECT_EQ(px(x, 140), kLime);

    view.cursor = 3000;
    plot.drawCursor();
    const int x2 = static_cast<int>(3000 * double(plot.xScale())) + 3;
    EXPECT_EQ(countIn(kRed, QRect(x, 0, 1, 278)), 0); // erased
    EXPECT_EQ(px(x, 140), kLime);                     // what it did not cover stays
    // Near the top: from (x, 1) down to (x, 17) without its end: rows 1..16.
    EXPECT_EQ(countIn(kRed, QRect(x2, 0, 1, 278)), 16);
    EXPECT_EQ(px(x2, 1), kRed);
    EXPECT_EQ(px(x2, 16), kRed);
    EXPECT_EQ(px(x2, 17), kBlackPx);
    plot.updateLabels(1);
    EXPECT_EQ(plot.labels().channel, "3000");
    EXPECT_EQ(plot.labels().count, "50 Cnt");
}

TEST_F(PlotGeometry, CursorEraseRestoresTheGridUnderIt) {
    record.frameDisplay = 1;
    record.colours[3] = 4; // aqua cursor
    view.cursor = 30;      // column trunc(30 * 0.109) + 3 = 6, count 0: rows 261..275
    bind();
    plot.refresh();
    // Rows 274, 268 and 263 are ticks of the first division, dotted with column 6 on.
    for (int row : {274, 268, 263}) EXPECT_EQ(px(6, row), kAqua) << row;
    EXPECT_EQ(countIn(kAqua, QRect(6, 0, 1, 279)), 15);
    view.cursor = 2000;
    plot.drawCursor();
    for (int row : {274, 268, 263}) EXPECT_EQ(px(6, row), kRed) << row;
    EXPECT_EQ(px(6, 270), kBlackPx);
}

TEST_F(PlotGeometry, MarkersAndPendingRoiStart) {
    counts[500] = 25;
    counts[700] = 25;
    MarkerTable table{};
    table[0] = {true, 500};
    table[1] = {false, 600};
    table[2] = {true, 9000}; // outside the buffer: not drawn
    markers = &table;
    pending = true;
    record.selectedRoi = 4;
    record.roiLower[4] = 700;
    bind();
    plot.refresh();
    const int xm = static_cast<int>(500 * double(plot.xScale())) + 3;
    EXPECT_EQ(countIn(kAqua, QRect(xm, 0, 1, 279)), 15);
    EXPECT_EQ(countIn(kAqua, QRect(0, 0, 449, 279)), 15);
    // Pending start: from the count's row (140) down to H - 3 without its end, silver on black.
    const QRgb silver = 0xffc0c0c0u;
    const int xp = dotColumn(700);
    EXPECT_EQ(countIn(silver, QRect(0, 0, 449, 279)), 276 - 140);
    EXPECT_EQ(px(xp, 140), silver);
    EXPECT_EQ(px(xp, 275), silver);

    bind(6); // memory slot: white background, gray start line
    plot.refresh();
    EXPECT_EQ(countIn(0xff808080u, QRect(xp, 0, 1, 279)), 276 - 140);
}

TEST_F(PlotGeometry, LinearGridIsDottedWithTicks) {
    record.frameDisplay = 1;
    record.colours[3] = 4; // the cursor tick crosses grid rows
    bind();
    plot.refresh();
    // Bottom row solid across the width.
    EXPECT_EQ(countIn(kRed, QRect(0, 278, 449, 1)), 449);
    // b = 279 div 5 = 55: dotted lines at rows 224, 169, 114, 59, 3 pixels on and 3 off.
    for (int row : {224, 169, 114, 59}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(px(0, row), kRed);
        EXPECT_EQ(px(2, row), kRed);
        EXPECT_EQ(px(3, row), kBlackPx);
        EXPECT_EQ(px(6, row), kRed);
        EXPECT_EQ(px(446, row), kRed); // 446 = 74 * 6 + 2
        EXPECT_EQ(px(447, row), kBlackPx);
    }
    // Ticks of the first division at rows 279 - trunc(55 k / 10): 8 pixels, 0..2 and 6..7 on.
    for (int k = 1; k <= 9; ++k) {
        const int row = 279 - 55 * k / 10;
        SCOPED_TRACE(row);
        EXPECT_EQ(countIn(kRed, QRect(0, row, 449, 1)), 5);
        EXPECT_EQ(px(7, row), kRed);
        EXPECT_EQ(px(8, row), kBlackPx);
    }

    record.frameDisplay = 0;
    plot.refresh();
    EXPECT_EQ(countIn(kRed, QRect(0, 0, 449, 279)), 449); // only the bottom line
}

TEST_F(PlotGeometry, LogarithmicGridHasADottedLinePerDecade) {
    record.frameDisplay = 1;
    record.colours[3] = 4;
    view.linear = 0;
    bind();
    plot.refresh();
    // g = 279 div 6 = 46: lines at 233, 187, 141, 95, 49; ticks at trunc(m - 46 f).
    for (int row : {233, 187, 141, 95, 49}) EXPECT_EQ(px(444, row), kRed) << row;
    EXPECT_EQ(countIn(kRed, QRect(0, 265, 449, 1)), 5); // 279 - 13.8
    EXPECT_EQ(countIn(kRed, QRect(0, 257, 449, 1)), 5); // 279 - 21.942
    EXPECT_EQ(countIn(kRed, QRect(0, 235, 449, 1)), 5); // 279 - 43.884 (0.954)
    EXPECT_EQ(countIn(kRed, QRect(0, 219, 449, 1)), 5); // 233 - 13.8
}

} // namespace
} // namespace render::test
