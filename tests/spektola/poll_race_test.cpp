// SPDX-License-Identifier: Apache-2.0
// The polling thread against the window thread's commands. Built into the ordinary suite and,
// by tests/spektola/tsan.sh, under ThreadSanitizer, which must stay silent.
#include "acquisition/acquisition_control.h"

#include "spektola/connected_module.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace spektola;

TEST(PollRace, CommandsTicksAndPollsNeverOverlapUnsafely) {
    int argc = 1;
    char name[] = "poll_race_test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    testutil::ConnectedModule m;
    auto& data = m.data;
    auto& control = m.control;
    auto& prompt = m.prompt;
    control->setClearQuick(true);
    ASSERT_TRUE(m.connect());
    ASSERT_NE(control->pollThread(), nullptr);

    QElapsedTimer timer;
    timer.start();
    int round = 0;
    while (timer.elapsed() < 1500) {
        switch (round++ % 5) {
        case 0:
            control->mcaControl(kMcaStart);
            break;
        case 1:
            control->mcaControl(kMcaClear);
            break;
        case 2:
            control->mcaControl(kMcaStop);
            break;
        case 3:
            control->pause();
            break;
        default:
            control->resume();
            break;
        }
        control->tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    control->mcaControl(kMcaStart);
    ASSERT_TRUE(testutil::waitUntil([&] { return data->module.snapshot()->record.liveTime > 0; }));
    // Disconnect and reconnect while polls run, then close with the thread running.
    control->offline();
    ASSERT_TRUE(m.connect());
    testutil::waitUntil([] { return false; }, 250);
    control.reset();
    EXPECT_EQ(prompt.messages.size(), 0u);
}
