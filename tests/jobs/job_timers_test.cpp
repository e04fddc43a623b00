// SPDX-License-Identifier: Apache-2.0
// The QTimers that drive a job engine: each calls its own tick, they follow the engine's timer
// states after every tick and after the runner's own engine calls, and the runner hears each
// tick after the timers were switched.
#include "jobs/job_timers.h"

#include "job_fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using jobtest::EngineRig;
using jobtest::makeTable;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "job_timers_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

bool processUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) app().processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

TEST(JobTimers, RunAJobToItsEndAndSwitchOff) {
    app();
    EngineRig rig;
    std::vector<jobs::JobTick> ticks;
    std::vector<bool> waitOnAfterWaitTick;
    jobs::JobTimers timers(rig.engine, jobs::TimerIntervals{2, 2, 2}, [&](jobs::JobTick tick) {
        ticks.push_back(tick);
        // The timers already follow the engine when the runner hears the tick.
        if (tick == jobs::JobTick::Wait)
            waitOnAfterWaitTick.push_back(timers.waitTimer.isActive() ==
                                          rig.engine.view().timers.wait);
    });
    EXPECT_EQ(timers.jobconTimer.objectName(), "JobconTimer");
    EXPECT_EQ(timers.waitTimer.objectName(), "WaitTimer");
    EXPECT_EQ(timers.checkStatTimer.objectName(), "CheckStatTimer");

    rig.engine.start(makeTable({{"WAIT", "3"}, {"WRITE", "after.dat"}, {"END", ""}}));
    EXPECT_FALSE(timers.jobconTimer.isActive()); // until the runner asks them to follow
    timers.follow();
    EXPECT_TRUE(timers.jobconTimer.isActive());
    ASSERT_TRUE(processUntil([&] { return !rig.engine.view().running; }, 5000));
    EXPECT_TRUE(std::filesystem::exists(rig.file("after.dat")));
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), jobs::JobTick::Wait), 3);
    EXPECT_GE(std::count(ticks.begin(), ticks.end(), jobs::JobTick::Jobcon), 2);
    EXPECT_EQ(waitOnAfterWaitTick, (std::vector<bool>{true, true, true}));
    for (const QTimer* t : {&timers.jobconTimer, &timers.waitTimer, &timers.checkStatTimer})
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
}

TEST(JobTimers, StopSwitchesEveryTimerOff) {
    app();
    EngineRig rig;
    int heard = 0;
    jobs::JobTimers timers(rig.engine, jobs::TimerIntervals{2, 2, 2},
                           [&](jobs::JobTick) { ++heard; });
    rig.engine.start(makeTable({{"WAIT", "1000"}, {"END", ""}}));
    timers.follow();
    ASSERT_TRUE(processUntil([&] { return timers.waitTimer.isActive(); }, 5000));
    timers.stopAll();
    const int before = heard;
    processUntil([] { return false; }, 30);
    EXPECT_EQ(heard, before);
    EXPECT_TRUE(rig.engine.view().running); // the engine is the runner's to stop
    rig.engine.stop();
    timers.follow();
    EXPECT_FALSE(timers.waitTimer.isActive());
}

} // namespace
