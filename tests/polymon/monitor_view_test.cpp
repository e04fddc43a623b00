// SPDX-License-Identifier: Apache-2.0
// The monitor plot of the current module: shared scale settings, the automatic full scale, the
// cursor limit, the label texts and the text copy.
#include "polymon_fixture.h"

#include "core/monitor_view.h"

#include "render/scale.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace polymon {
namespace {

// The plot's text needs a GUI application; it must exist before the fixture's core application.
struct GuiFixture {
    GuiFixture() {
        if (!QCoreApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "polymon_monitor_test";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }
};

struct MonitorFixture : GuiFixture, testutil::PolymonFixture {};
using PolymonFixture = MonitorFixture;

void fill(Controller& c, int module, int32_t count, int16_t size = 1024) {
    c.module(module).write([&](mca::McaStatus& r, acq::Counts& counts) {
        r.mode = mca::kModePha;
        r.phaMemorySize = size;
        counts.fill(count);
    });
    c.prepareModuleView(module);
}

TEST(MonitorView, LinearKeepsStepAndAutoScaleRaisesItUpToTheLastStep) {
    PolymonFixture f;
    f.controller->startup();
    fill(*f.controller, 1, 30000000);
    f.controller->currentModule = 1;
    MonitorView v(*f.controller);
    v.refresh();
    ASSERT_FALSE(f.controller->linear); // the default settings start logarithmic
    v.toggleLogLinear();
    EXPECT_TRUE(f.controller->linear);
    // The button's own drawing pass raises the kept step once.
    EXPECT_EQ(f.controller->fullScaleStep, render::kFirstStep + 1);
    for (int expected = render::kFirstStep + 2; expected <= render::kLastStep; ++expected) {
        v.refresh();
        EXPECT_EQ(f.controller->fullScaleStep, expected);
    }
    EXPECT_TRUE(v.refresh()); // clipped at "20M": the frame is drawn
    EXPECT_EQ(f.controller->fullScaleStep, render::kLastStep);
    EXPECT_EQ(v.renderer().labels().scale, QStringLiteral("VFS : 20M(AUTO)"));
}

TEST(MonitorView, SettingsAreSharedByEveryModule) {
    PolymonFixture f;
    f.controller->startup();
    fill(*f.controller, 2, 10);
    fill(*f.controller, 5, 10);
    f.controller->currentModule = 2;
    MonitorView v(*f.controller);
    v.refresh();
    v.toggleLogLinear();
    v.fullScaleDown();
    v.toggleFrame();
    v.toggleLinesDots();
    const int step = f.controller->fullScaleStep;
    const int16_t frame = f.controller->record(0).frameDisplay;
    const char line = f.controller->record(0).lineDisplay;
    f.controller->fullRedraw = false;
    f.controller->currentModule = 5;
    v.refresh();
    EXPECT_EQ(v.module(), 5);
    EXPECT_TRUE(f.controller->linear);
    EXPECT_EQ(f.controller->fullScaleStep, step);
    EXPECT_EQ(v.record().frameDisplay, frame);
    EXPECT_EQ(f.controller->record(0).lineDisplay, line);
    v.setColours({9, 6, 1, 1, 4});
    EXPECT_TRUE(f.controller->fullRedraw.load()); // the thumbnails redraw with the new settings
    EXPECT_EQ(v.background(), render::standardPalette()[6]);
}

TEST(MonitorView, CursorStopsAtTheLastChannelOfTheModule) {
    PolymonFixture f;
    f.controller->startup();
    fill(*f.controller, 3, 1, 8192);
    f.controller->currentModule = 3;
    MonitorView v(*f.controller);
    v.refresh();
    EXPECT_EQ(v.view().cursor, 4096);
    v.moveCursor(8191);
    v.moveCursor(8192);
    EXPECT_EQ(v.view().cursor, 8191);
    EXPECT_EQ(v.view().start + v.view().width, 8192);
    v.moveCursor(-1);
    EXPECT_EQ(v.view().cursor, 0);
    EXPECT_EQ(v.view().start, 0);
}

TEST(MonitorLabels, ModeNames) {
    const struct {
        int16_t mode;
        char sub;
        const char* text;
    } cases[] = {{1, '0', "PHA"},  {2, '0', "MCSS"}, {2, '1', "MCSR"}, {2, '2', "RMCS"},
                 {3, '0', "RMCS"}, {2, 'x', "old"},  {7, '0', "old"}};
    for (const auto& c : cases) {
        mca::McaStatus r = mca::defaultStatus();
        r.mode = c.mode;
        r.mcsMode = c.sub;
        EXPECT_EQ(monitorModeText(r, QStringLiteral("old")), QString::fromLatin1(c.text))
            << c.mode << c.sub;
    }
}

TEST(MonitorCopy, TextRowsOfTenWithEmptyCellsOutsideTheRange) {
    mca::McaStatus r = mca::defaultStatus();
    r.mode = mca::kModePha;
    r.phaMemorySize = 1024;
    r.liveTime = 11;
    r.realTime = 12;
    r.presetTime = 100;
    std::vector<int32_t> counts(8192);
    for (int i = 0; i < 8192; ++i) counts[static_cast<std::size_t>(i)] = i * 2;
    const QString t =
        monitorCopyText(r, counts, 3, 15, 27, mca::LocalDateTime{2024, 5, 6, 7, 8, 9});
    const QStringList lines = t.split(QChar('\n'));
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("[ SPECTRUM DATA ],Report,2024/05/06,07:08:09,QA4800 No.3"));
    EXPECT_EQ(lines[3], QStringLiteral("Live Time,11,Real Time,12,Preset time,100"));
    EXPECT_EQ(lines[4], QStringLiteral("Spectrum Data,Lch,15,Hch,27"));
    EXPECT_EQ(lines[5], QStringLiteral(" Ch,0,1,2,3,4,5,6,7,8,9"));
    EXPECT_EQ(lines[6], QStringLiteral("10,,,,,,30,32,34,36,38"));
    EXPECT_EQ(lines[7], QStringLiteral("20,40,42,44,46,48,50,52,54,,"));
    EXPECT_EQ(lines[8], QString());
    EXPECT_TRUE(t.endsWith(QChar('\n')));
}

TEST(MonitorCopy, DataFileTextNamesTheFirstModuleTag) {
    EXPECT_EQ(clipDataFileText("/data/cliptemp.dat"),
              QStringLiteral("Nubo:CmuClip McaFile=/data/cliptemp.dat(MCA #01)"));
}

} // namespace
} // namespace polymon
