// SPDX-License-Identifier: Apache-2.0
// The window thread's reads and writes of the module slot against a running poll: the OK of the
// MCA setup and change-status dialogs while the module acquires, and the display tick's copy of
// the stopped flag that the window shows. Built into the ordinary suite and, by
// tests/spektola/tsan.sh, under ThreadSanitizer, which must stay silent.
#include "acquisition/acquisition_control.h"
#include "ui/setup/setup_dialogs.h"

#include "spektola/connected_module.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace spektola;
using spektola::setup::TChngStatDlg;
using spektola::setup::TOKRightDlg2;

TEST(DialogRace, DialogOkAndTicksDuringPolls) {
    int argc = 1;
    char name[] = "dialog_race_test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    testutil::ConnectedModule m;
    auto& data = m.data;
    auto& control = m.control;
    auto& prompt = m.prompt;
    const LanguageTexts& language = m.language;
    ASSERT_TRUE(m.connect());
    control->resume();
    control->mcaControl(kMcaStart);
    ASSERT_EQ(data->currentSlot, kModuleSlot);

    QElapsedTimer timer;
    timer.start();
    int oks = 0;
    bool sawRunning = false;
    while (timer.elapsed() < 1500) {
        // As the window runs them: pause (which waits for a poll in progress), the dialog, OK,
        // resume; the poll starts again right after.
        control->pause();
        if (oks % 2 == 0) {
            TOKRightDlg2 dlg(*data, 1, language);
            dlg.accept();
        } else {
            TChngStatDlg dlg(*data, language);
            dlg.accept();
        }
        control->resume();
        ++oks;
        // The tick copies the stopped flag under the lock while polls run.
        if (control->tick() && control->lastTick().stopped == 0) sawRunning = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_GT(oks, 10);
    EXPECT_TRUE(sawRunning);
    // The dialogs kept the module's settings: the module still acquires with the preset.
    EXPECT_EQ(data->module.record().presetTime, 1000000u);
    control.reset();
    EXPECT_EQ(prompt.messages.size(), 0u);
}
