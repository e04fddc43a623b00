// SPDX-License-Identifier: Apache-2.0
// Scale, zoom and scrolling commands, labels, resize and damaged inputs.
#include "plot_fixture.h"

#include <cstring>

namespace render::test {
namespace {

using PlotOperations = PlotFixture;

TEST_F(PlotOperations, ZoomStopsAtSixtyFourChannelsAndAtTheMemorySize) {
    record.autoScale = 1;
    view.cursor = 4090;
    bind();
    const int widths[] = {2048, 1024, 512, 256, 128, 64, 64};
    for (int w : widths) {
        plot.zoomIn();
        EXPECT_EQ(view.width, w);
        EXPECT_EQ(view.start, std::min(4090 - w / 2, 4096 - w)); // centred, inside the memory
    }
    EXPECT_EQ(record.autoScale, 0);
    EXPECT_EQ(plot.endChannel(), 4095);
    view.cursor = 10;
    for (int w : {128, 256, 512, 1024, 2048, 4096, 4096}) {
        plot.zoomOut();
        EXPECT_EQ(view.width, w);
        EXPECT_EQ(view.start, 0);
    }
    plot.refresh();
    EXPECT_EQ(plot.labels().startChannel, "0");
    EXPECT_EQ(plot.labels().endChannel, "4095");
}

TEST_F(PlotOperations, FullScaleStepsStayBetweenFiftyAndTwentyMillion) {
    record.autoScale = 1;
    bind();
    plot.fullScaleUp();
    EXPECT_EQ(plot.fullScaleStep(), 17);
    EXPECT_EQ(record.autoScale, 0);
    for (int i = 0; i < 20; ++i) plot.fullScaleDown();
    EXPECT_EQ(plot.fullScaleStep(), 34);
    EXPECT_EQ(view.fullScale, 20000000);
    EXPECT_FLOAT_EQ(plot.pixelsPerUnit(), 277.0f / 2e7f);
    plot.refresh();
    EXPECT_EQ(plot.labels().scale, "VFS : 20M");
    for (int i = 0; i < 20; ++i) plot.fullScaleUp();
    EXPECT_EQ(plot.fullScaleStep(), 17);
    EXPECT_EQ(view.fullScale, 50);

    // Logarithmic: the decade count, 1 to 11.
    view.linear = 0;
    record.logDecades = 6;
    for (int i = 0; i < 10; ++i) plot.fullScaleUp();
    EXPECT_EQ(record.logDecades, 1);
    EXPECT_FLOAT_EQ(plot.pixelsPerUnit(), 277.0f);
    for (int i = 0; i < 15; ++i) plot.fullScaleDown();
    EXPECT_EQ(record.logDecades, 11);
    EXPECT_EQ(plot.fullScaleStep(), 17);
}

TEST_F(PlotOperations, ScaleTexts) {
    struct Case {
        int linear, step, offset;
        char scrolling;
        int16_t autoScale;
        const char* text;
    };
    const Case cases[] = {
        {1, 23, 1000, '1', 0, "VFS: 5K (1K-6K)"},
        {1, 20, 100, '1', 0, "VFS: 500 (100-600)"},
        {1, 17, 0, '1', 1, "VFS: 50 (0-50)"},
        {1, 26, 150000, '1', 0, "VFS: 50K (150K-200K)"},
        {1, 31, 1500000, '1', 0, "VFS: 2M (1.5M-3.5M)"},
        {1, 17, 0, '0', 1, "VFS : 50(AUTO)"},
        {1, 21, 0, '0', 0, "VFS : 1K"},
        {0, 17, 0, '1', 0, "VFS : LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view.linear = c.linear;
        view.fullScale = fullScaleCount(c.step);
        view.verticalOffset = c.offset;
        record.verticalScrollBar = c.scrolling;
        record.autoScale = c.autoScale;
        bind();
        if (c.linear) {
            EXPECT_EQ(plot.fullScaleStep(), c.step);
        }
        plot.refresh();
        EXPECT_EQ(plot.labels().scale, c.text);
    }
}

TEST_F(PlotOperations, VerticalScrollingArithmetic) {
    record.verticalScrollBar = '1';
    counts[100] = 5000;
    bind();
    plot.fitFullScale(); // max 5000: step 24 (10000), fitted 10000, s = 2000, M = 5
    EXPECT_EQ(plot.fullScaleStep(), 24);
    EXPECT_EQ(plot.fittedFullScale(), 10000);
    EXPECT_TRUE(plot.scrollBar().enabled);
    EXPECT_EQ(plot.scrollBar().maximum, 5);
    EXPECT_EQ(plot.scrollBar().position, 5);
    plot.fullScaleUp(); // 5000: s = 1000, M = 10
    EXPECT_EQ(plot.scrollBar().maximum, 10);
    record.autoScale = 1;
    plot.scrollTo(9); // offset 1000
    EXPECT_EQ(view.verticalOffset, 1000);
    EXPECT_EQ(record.autoScale, 0);
    EXPECT_EQ(plot.labels().scale, "VFS: 5K (1K-6K)");
    view.verticalOffset = 1700; // rounded down to a multiple of s
    plot.adjustVerticalScroll();
    EXPECT_EQ(view.verticalOffset, 1000);
    EXPECT_EQ(plot.scrollBar().position, 9);
    view.verticalOffset = 500000; // limited to s * M
    plot.adjustVerticalScroll();
    EXPECT_EQ(view.verticalOffset, 10000);
    EXPECT_EQ(plot.scrollBar().position, 0);
}

TEST_F(PlotOperations, FitFullScaleSkipsTheTimeChannelsInPha) {
    counts[0] = 123456; // live and real time in PHA mode
    counts[1] = 123456;
    counts[300] = 60;
    counts[301] = 60;
    bind();
    plot.fitFullScale();
    EXPECT_EQ(plot.fullScaleStep(), 18);
    EXPECT_EQ(view.fullScale, 100);
    EXPECT_FLOAT_EQ(view.fullScaleF, 100.0f);
    counts[300] = 100; // not above 100
    plot.fitFullScale();
    EXPECT_EQ(plot.fullScaleStep(), 19);
    record.mode = mca::kModeMcs;
    record.mcsMemorySize = 4096;
    plot.fitFullScale();
    EXPECT_EQ(plot.fullScaleStep(), 28); // 200000 > 123456
    view.start = 1000;                   // outside the window nothing counts
    view.width = 1024;
    plot.fitFullScale();
    EXPECT_EQ(plot.fullScaleStep(), 17);
    EXPECT_EQ(view.verticalOffset, 0);
}

TEST_F(PlotOperations, ToggleLogLinearAndLinesAndFrame) {
    counts[50] = 700;
    record.autoScale = 1;
    record.logDecades = 3;
    bind();
    plot.toggleLogLinear();
    EXPECT_EQ(view.linear, 0);
    EXPECT_EQ(record.logDecades, 6);
    EXPECT_EQ(record.autoScale, 0);
    EXPECT_FLOAT_EQ(plot.verticalUnit(), 6.0f);
    plot.toggleLogLinear();
    EXPECT_EQ(view.linear, 1);
    EXPECT_EQ(record.autoScale, 1);
    EXPECT_EQ(plot.fullScaleStep(), 21); // fitted to 700
    EXPECT_FLOAT_EQ(plot.verticalUnit(), 1000.0f);

    plot.toggleLinesDots();
    EXPECT_EQ(record.lineDisplay, '1');
    plot.toggleLinesDots();
    EXPECT_EQ(record.lineDisplay, '0');

    mca::McaStatus setup = record;
    PlotSource s = plot.source();
    s.setup = &setup;
    plot.setSource(s);
    record.frameDisplay = 1;
    plot.toggleFrame();
    EXPECT_EQ(record.frameDisplay, 0);
    EXPECT_EQ(setup.frameDisplay, 0);
    EXPECT_TRUE(plot.layoutDirty());
    plot.toggleFrame();
    EXPECT_EQ(setup.frameDisplay, 1);
}

class RecordingHost : public PlotHost {
public:
    void layoutRecomputed(QRgb background, QRgb stripText) override {
        ++layouts;
        this->background = background;
        this->stripText = stripText;
    }
    void labelsUpdated(int kind) override { kinds.push_back(kind); }
    int layouts = 0;
    QRgb background = 0, stripText = 0;
    std::vector<int> kinds;
};

TEST_F(PlotOperations, LabelsOfTheCurrentSlot) {
    RecordingHost host;
    plot.setHost(&host);
    plot.setTimeTextX(300);
    counts[1000] = 25;
    view.cursor = 1000;
    record.liveTime = 12;
    record.realTime = 345;
    record.phaStopMode = 1;
    record.beepOnRedraw = '1';
    bind();
    const RefreshResult r = plot.refresh();
    EXPECT_TRUE(r.beep);
    EXPECT_EQ(host.layouts, 1);
    EXPECT_EQ(host.background, kBlackPx);
    EXPECT_EQ(host.stripText, kWhitePx);
    EXPECT_EQ(host.kinds, (std::vector<int>{0, 2, 4, 5, 7, 8, 9, 1, 6, 1, 2, 5}));
    const PlotLabels& l = plot.labels();
    EXPECT_EQ(l.channel, "1000");
    EXPECT_EQ(l.count, "25 Cnt");
    EXPECT_EQ(l.energy, "  500.00");
    EXPECT_EQ(l.unit, "keV");
    EXPECT_EQ(l.mode, "PHA");
    EXPECT_EQ(l.memorySize, "4096");
    EXPECT_EQ(l.preset, "1000");
    EXPECT_EQ(l.timeCaption[0], "LT:");
    EXPECT_EQ(l.timeValue[0], "      12   ");
    EXPECT_EQ(l.timeCaption[1], "RT:");
    EXPECT_EQ(l.timeValue[1], "     345   ");
    EXPECT_TRUE(l.timeHighlighted[0]);
    EXPECT_FALSE(l.timeHighlighted[1]);
    // The highlighted row is yellow on the dark background, the other white; text is opaque.
    EXPECT_GT(countIn(0xffffff00u, QRect(300, 8, 100, 12)), 0);
    EXPECT_EQ(countIn(0xffffff00u, QRect(300, 20, 100, 12)), 0);
    EXPECT_GT(countIn(kWhitePx, QRect(300, 20, 100, 12)), 0);
    EXPECT_GT(countIn(kWhitePx, QRect(10, 8, 100, 12)), 0);
    EXPECT_EQ(countIn(kWhitePx, QRect(0, 0, 10, 279)), 0);

    record.mode = mca::kModeMcs;
    record.mcsMode = '1';
    record.mcsPresetSweeps = 77;
    for (int k : {5, 7, 9}) plot.updateLabels(k);
    EXPECT_EQ(l.mode, "MCSR");
    EXPECT_EQ(l.preset, "77");
    EXPECT_EQ(l.timeCaption[0], "Swp:");
    EXPECT_TRUE(l.timeCaption[1].isEmpty());
    record.mode = 3;
    plot.updateLabels(7);
    EXPECT_EQ(l.mode, "ROIMCS");
}

TEST_F(PlotOperations, ResizeAbandonsTheNextPass) {
    counts[1000] = 25;
    bind();
    plot.refresh();
    plot.resize(QSize(800, 500));
    EXPECT_EQ(plot.image().size(), QSize(800, 500));
    EXPECT_EQ(plot.refresh().pass, PassResult::Abandoned);
    EXPECT_EQ(countIn(kLime, QRect(0, 0, 800, 500)), 0);
    EXPECT_EQ(plot.refresh().pass, PassResult::Complete);
    EXPECT_FLOAT_EQ(plot.xScale(), 797.0f / 4096.0f);
    EXPECT_EQ(plot.bottomLimit(), 497);
    EXPECT_EQ(px(dotColumn(1000), 500 - 25 * 500 / 50), kLime);
    plot.resize(QSize(0, -3));
    EXPECT_EQ(plot.image().size(), QSize(4, 4));
}

// Records and windows with values no program writes, as a damaged file may hold them: every
// operation stays inside the image and the buffers.
TEST_F(PlotOperations, DamagedRecordsDrawWithoutLeavingTheBuffers) {
    struct Case {
        const char* name;
        void (*damage)(mca::McaStatus&, SlotView&);
    };
    const Case cases[] = {
        {"colour bytes", [](mca::McaStatus& r, SlotView&) { std::memset(r.colours, 0xEE, 11); }},
        {"roi channels",
         [](mca::McaStatus& r, SlotView&) {
             r.roiDisplay = 1;
             r.roiLower[1] = -500;
             r.roiUpper[1] = 32000;
             r.roiColour[1] = 99;
             r.roiLower[2] = 9000;
             r.roiUpper[2] = 9100;
             r.roiColour[2] = -4;
             r.selectedRoi = 2;
         }},
        {"selected roi", [](mca::McaStatus& r, SlotView&) { r.selectedRoi = -7; }},
        {"memory size", [](mca::McaStatus& r, SlotView&) { r.phaMemorySize = -1; }},
        {"huge memory", [](mca::McaStatus& r, SlotView&) { r.phaMemorySize = 32000; }},
        {"window", [](mca::McaStatus&, SlotView& v) { v.start = -100000, v.width = 1 << 30; }},
        {"empty window", [](mca::McaStatus&, SlotView& v) { v.width = 0, v.cursor = -9; }},
        {"zero scale", [](mca::McaStatus&, SlotView& v) { v.fullScale = 0, v.divisions = 0; }},
        {"decades", [](mca::McaStatus& r, SlotView& v) { r.logDecades = 0, v.linear = 0; }},
        {"many decades", [](mca::McaStatus& r, SlotView& v) { r.logDecades = 300, v.linear = 0; }},
        {"offset", [](mca::McaStatus&, SlotView& v) { v.verticalOffset = INT32_MIN; }},
        {"cursor", [](mca::McaStatus&, SlotView& v) { v.cursor = INT32_MAX; }},
    };
    for (int ch = 0; ch < mca::kMaxChannels; ++ch) counts[ch] = ch % 3 ? INT32_MAX : INT32_MIN;
    MarkerTable table{};
    table[0] = {true, -1};
    table[1] = {true, 8191};
    markers = &table;
    pending = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record = mca::defaultStatus();
        record.lineDisplay = '1';
        record.frameDisplay = 1;
        initSlotView(view, 4096, record);
        view.linear = 1;
        c.damage(record, view);
        bind(1, true);
        for (int i = 0; i < 3; ++i) plot.refresh();
        plot.zoomIn();
        plot.zoomOut();
        plot.fullScaleDown();
        plot.fitFullScale();
        plot.drawCursor();
        EXPECT_GE(view.width, 1);
        EXPECT_LE(view.start + view.width, mca::kMaxChannels);
    }
}

} // namespace
} // namespace render::test
