// SPDX-License-Identifier: Apache-2.0
#include "acquisition/acquisition_control.h"
#include "render/plot_renderer.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

using namespace spektola;
using testutil::waitUntil;

namespace {

QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "acquisition_test";
    static char* argv[] = {name};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return instance;
}

// The program's acquisition objects on a fresh data store, with the language texts of the
// shipped Japanese file replaced by numbered messages so that a test sees which one was shown.
struct Acquisition {
    explicit Acquisition(const char* serial = "0000") {
        app();
        for (int i = 0; i < kLanguageListSize; ++i) {
            language.messages.append(QString("msg %1").arg(i));
            language.hints.append(QString());
        }
        data->resetToDefaults();
        mca::setFieldText(data->setup.serial, serial);
        data->setup.readInterval = 100;
        data->copySetupToSlots();
        control = std::make_unique<AcquisitionControl>(*data, mcaDevice, prompt, language);
    }
    ~Acquisition() {
        control->disconnectDevice();
        control.reset();
    }
    bool connect() {
        bool finished = false, result = false;
        control->online([&](bool ok) {
            finished = true;
            result = ok;
        });
        waitUntil([&] { return finished; });
        return result;
    }
    int shown(int message) const { return prompt.count(QString("msg %1").arg(message)); }
    mca::McaStatus slot1() { return data->module.record(); }

    std::unique_ptr<TComData> data = std::make_unique<TComData>();
    TMCA mcaDevice{*data};
    testutil::FakePrompt prompt;
    LanguageTexts language;
    std::unique_ptr<AcquisitionControl> control;
};

TEST(Acquisition, MeasurementRunsToItsPresetWhilePolling) {
    testutil::SimModules sim;
    Acquisition a;
    a.data->status[1].presetTime = 3; // seconds: 3 ms of wall time at the test's scale
    a.data->setup.presetTime = 3;
    ASSERT_TRUE(a.connect());
    EXPECT_TRUE(a.control->connected());
    EXPECT_TRUE(a.data->connected.load());
    EXPECT_EQ(a.data->setup.online, '1');
    EXPECT_EQ(a.data->setup.connection[1], '1');
    EXPECT_EQ(a.data->status[1].connection[1], '1');
    EXPECT_FALSE(a.data->deviceLibraryVersion.isEmpty());
    EXPECT_EQ(a.control->onlineRequest(), '1');

    mca::setClockForTesting([] { return mca::LocalDateTime{2025, 1, 2, 3, 4, 5}; });
    a.control->mcaControl(kMcaStart);
    mca::setClockForTesting({});
    EXPECT_EQ(a.slot1().startYear, 2025);
    EXPECT_EQ(a.data->setup.startSecond, 5);
    EXPECT_TRUE(a.prompt.messages.empty());
    // The module stops at its preset; the poll brings the stopped flag and the times.
    ASSERT_TRUE(waitUntil([&] { return a.slot1().stopped == 1; }));
    const mca::McaStatus r = a.slot1();
    EXPECT_EQ(r.liveTime, 3u);
    EXPECT_GE(r.realTime, 3u);
    {
        auto counts = std::make_unique<acq::Counts>();
        a.data->module.copy(nullptr, counts.get());
        EXPECT_EQ((*counts)[0], 3);
        EXPECT_EQ(uint32_t((*counts)[1]), r.realTime);
        long long sum = 0;
        for (int k = 2; k < 4096; ++k) sum += (*counts)[k];
        EXPECT_GT(sum, 0);
    }
    // A tick shows the slot's start time and a full preset bar.
    EXPECT_TRUE(waitUntil([&] { return a.control->tick(); }));
    EXPECT_EQ(a.control->lastTick().startTime, "2025/01/02 03:04:05");
    EXPECT_EQ(render::presetProgressWidth(a.control->lastTick().elapsed,
                                          a.control->lastTick().preset, 78),
              77);

    a.control->offline();
    EXPECT_FALSE(a.control->connected());
    EXPECT_EQ(a.data->setup.online, '0');
    EXPECT_EQ(a.data->setup.connection[1], '0');
    EXPECT_EQ(a.control->pollThread(), nullptr);
}

TEST(Acquisition, PollsWriteOnlyTheModuleAndSlotOneTakesThemOnTheWindowThread) {
    testutil::SimModules sim;
    Acquisition a;
    a.data->status[1].presetTime = 1000000;
    a.data->setup.presetTime = 1000000;
    ASSERT_TRUE(a.connect());
    a.control->mcaControl(kMcaStart);
    a.data->syncModuleSlot();
    const mca::McaStatus held = a.data->status[1];
    const auto heldCounts = std::make_unique<acq::Counts>(a.data->spectra[1]);
    const uint64_t poll = a.data->module.snapshot()->poll;
    ASSERT_TRUE(waitUntil([&] {
        const acq::Snapshot s = a.data->module.snapshot();
        return s->poll >= poll + 3 && s->record.liveTime > held.liveTime;
    }));
    // Polls went on, but slot 1 is the window thread's: nothing wrote into it meanwhile.
    EXPECT_EQ(std::memcmp(&held, &a.data->status[1], sizeof held), 0);
    EXPECT_TRUE(*heldCounts == a.data->spectra[1]);

    // An edit of slot 1 by the window thread and one through the module control both hold, and
    // slot 1 then shows the module's latest times and counts.
    const int16_t roi = held.roiDisplay == 1 ? 0 : 1;
    a.data->status[1].roiDisplay = roi;
    a.mcaDevice.control().applyPresets([](mca::McaStatus& r) {
        r.presetTime = 777777;
        return true;
    });
    EXPECT_EQ(a.data->status[1].roiDisplay, roi);
    EXPECT_EQ(a.data->status[1].presetTime, 777777);
    const acq::Snapshot now = a.data->module.snapshot();
    EXPECT_EQ(now->record.roiDisplay, roi) << "the window's edit reached the module";
    EXPECT_EQ(now->record.presetTime, 777777);
    EXPECT_GE(a.data->status[1].liveTime, now->record.liveTime);
    EXPECT_GT(a.data->status[1].liveTime, held.liveTime);
    // A direct edit reaches the module at the next sync without undoing what a poll read since.
    a.data->status[1].comment[0] = 'Q';
    ASSERT_TRUE(waitUntil([&] { return a.data->module.snapshot()->poll > now->poll; }));
    const acq::Snapshot synced = a.data->syncModuleSlot();
    EXPECT_EQ(synced->record.comment[0], 'Q');
    EXPECT_EQ(synced->record.roiDisplay, roi);
    EXPECT_GE(synced->record.liveTime, now->record.liveTime);
    EXPECT_TRUE(synced->counts == a.data->spectra[1]);
}

TEST(Acquisition, StopAndStartWithAnotherSlotShownActOnSlotOne) {
    testutil::SimModules sim;
    Acquisition a;
    a.data->status[1].presetTime = 1000000;
    ASSERT_TRUE(a.connect());
    a.control->mcaControl(kMcaStart);
    ASSERT_TRUE(waitUntil([&] { return a.slot1().liveTime > 0; }));
    EXPECT_EQ(a.slot1().stopped, 0);
    a.data->currentSlot = 0;
    a.data->status[0].stopped = 0;
    a.control->mcaControl(kMcaStop);
    EXPECT_EQ(a.slot1().stopped, 1);
    EXPECT_EQ(a.data->setup.stopped, 1);
    EXPECT_EQ(a.data->status[0].stopped, 0);
    EXPECT_EQ(a.shown(38), 0);

    // Start looks at the preset that goes to the module (slot 1's), not at the shown slot's,
    // and stamps slot 1.
    a.data->status[0].presetTime = 0;
    a.data->status[0].startYear = 1999;
    mca::setClockForTesting([] { return mca::LocalDateTime{2025, 1, 2, 3, 4, 5}; });
    a.control->mcaControl(kMcaStart);
    mca::setClockForTesting({});
    EXPECT_EQ(a.shown(41), 0);
    EXPECT_EQ(a.slot1().startYear, 2025);
    EXPECT_EQ(a.slot1().stopped, 0);
    EXPECT_EQ(a.data->status[0].startYear, 1999);
    a.control->mcaControl(kMcaStop);
    a.data->status[0].presetTime = 100;
    a.data->module.write([](mca::McaStatus& r, acq::Counts&) { r.presetTime = 0; });
    a.control->mcaControl(kMcaStart);
    EXPECT_EQ(a.shown(41), 1);
    EXPECT_EQ(a.slot1().stopped, 1);
}

TEST(Acquisition, StartWithoutPresetShowsMessage41AndKeepsTheStartTime) {
    testutil::SimModules sim;
    Acquisition a;
    ASSERT_TRUE(a.connect());
    a.data->status[1].presetTime = 0;
    a.data->status[1].startYear = 1999;
    a.control->mcaControl(kMcaStart);
    EXPECT_EQ(a.shown(41), 1);
    EXPECT_EQ(a.shown(38), 0);
    EXPECT_EQ(a.slot1().startYear, 1999);
    EXPECT_EQ(a.slot1().stopped, 0);
    // The module was not started: no time passes in it.
    ASSERT_TRUE(waitUntil([&] { return a.control->tick(); }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(a.slot1().liveTime, 0u);
}

TEST(Acquisition, ClearAsksUnlessClearQuickAndClearsTheShownSlot) {
    testutil::SimModules sim;
    Acquisition a;
    // Offline: Clear clears only the shown slot; Start and Stop show message 38.
    a.data->currentSlot = 0;
    a.prompt.answers.push_back(platform::MessageResult::Cancel);
    a.control->mcaControl(kMcaClear);
    ASSERT_EQ(a.prompt.messages.size(), 1u);
    EXPECT_EQ(a.prompt.messages[0].text, "msg 40");
    EXPECT_EQ(a.prompt.messages[0].caption, "msg 39");
    EXPECT_EQ(a.data->spectra[0][100], 100); // cancelled: untouched
    a.control->mcaControl(kMcaClear);        // OK
    EXPECT_EQ(a.data->spectra[0][100], 0);
    EXPECT_EQ(a.data->spectra[0][4095], 0);
    EXPECT_EQ(a.data->spectra[0][4096], 4096); // beyond the memory size: kept
    a.control->mcaControl(kMcaStart);
    a.control->mcaControl(kMcaStop);
    EXPECT_EQ(a.shown(38), 2);

    a.control->setClearQuick(true);
    EXPECT_EQ(a.data->status[0].clearQuick, '1');
    EXPECT_EQ(a.data->setup.clearQuick, '1');
    a.data->currentSlot = 5;
    const std::size_t before = a.prompt.messages.size();
    a.control->mcaControl(kMcaClear);
    EXPECT_EQ(a.prompt.messages.size(), before);
    EXPECT_EQ(a.data->spectra[5][10], 0);

    // Connected: the module's counts go too.
    a.data->currentSlot = 1;
    a.data->status[1].presetTime = 1000000;
    ASSERT_TRUE(a.connect());
    a.control->mcaControl(kMcaStart);
    ASSERT_TRUE(waitUntil([&] { return a.slot1().liveTime > 20; }));
    a.control->mcaControl(kMcaStop);
    a.control->mcaControl(kMcaClear);
    ASSERT_TRUE(waitUntil([&] { return a.slot1().liveTime == 0; }));
    EXPECT_EQ(a.shown(38), 2);
}

TEST(Acquisition, SecondAttemptConnectShowsOneErrorBoxAndNoMessage38) {
    testutil::SimModules sim("[module *]\nfault = open_fail:1\n");
    Acquisition a("00A1");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(a.connect());
    EXPECT_GE(timer.elapsed(), 900);
    ASSERT_EQ(a.prompt.messages.size(), 1u);
    EXPECT_EQ(a.prompt.messages[0].text, "Open error device serial number 00A1");
    EXPECT_EQ(a.prompt.messages[0].buttons, platform::MessageButtons::Yes);
    EXPECT_EQ(a.shown(38), 0);
}

// Between the attempts the window goes on: each attempt opens the serial number the setup
// record holds then, and a command that paused the display during the attempts keeps the
// display timer and the polling off until it resumes them.
TEST(Acquisition, AttemptsReadTheSerialAgainAndKeepACommandsPause) {
    for (const bool resumeBeforeTheEnd : {false, true}) {
        SCOPED_TRACE(resumeBeforeTheEnd);
        testutil::SimModules sim("[module *]\nfault = open_fail:1\n");
        Acquisition a("00A1");
        QStringList status;
        QObject::connect(a.control.get(), &AcquisitionControl::statusText,
                         [&](const QString& t) { status << t; });
        a.control->dispTimer.start();
        bool finished = false;
        a.control->online([&](bool) { finished = true; });
        ASSERT_TRUE(a.control->connecting());
        // A dialog opens during the one-second wait and changes the serial number.
        a.control->pause();
        mca::setFieldText(a.data->setup.serial, "00B7");
        if (resumeBeforeTheEnd) a.control->resume();
        EXPECT_FALSE(a.control->dispTimer.isActive());
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        ASSERT_TRUE(a.control->connected());
        // Each module fails its first open: the failed attempts' reasons, then the open of the
        // serial number read again.
        EXPECT_EQ(status.join('|').toStdString(),
                  "Open error device serial number 00A1: the module does not answer|"
                  "Open error device serial number 00B7: the module does not answer|"
                  "Open device serial number 00B7");
        EXPECT_EQ(a.control->dispTimer.isActive(), resumeBeforeTheEnd);
        EXPECT_EQ(a.data->module.pollingEnabled(), resumeBeforeTheEnd);
        a.control->resume(); // the dialog closes
        EXPECT_TRUE(a.control->dispTimer.isActive());
        EXPECT_TRUE(a.data->module.pollingEnabled());
    }
}

// Commands that pause and resume the display more often than its period (a job stepping every
// 100 ms under a redraw interval of 300 ms) do not hold it back: it ticks at its period.
TEST(Acquisition, PausesAndResumesKeepTheDisplaysRhythm) {
    Acquisition a;
    a.control->setDisplayInterval(300);
    int ticks = 0;
    QObject::connect(&a.control->dispTimer, &QTimer::timeout, [&] { ++ticks; });
    a.control->resume();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        a.control->pause();
        a.control->resume();
        waitUntil([] { return false; }, 100);
    }
    EXPECT_GE(ticks, 2); // about 5; none when every resume started a full period
    EXPECT_LE(ticks, 6);
    // Left alone, it ticks at the full period again.
    const int before = ticks;
    waitUntil([&] { return ticks > before; }, 2000);
    EXPECT_EQ(a.control->dispTimer.interval(), 300);
    EXPECT_EQ(a.control->displayInterval(), 300);
}

// A stored loop count that is not above 0 is shown as 16 and sent as 16.
TEST(Acquisition, LoopCountSentAtConnectIsSixteenForNoneStored) {
    const std::pair<int32_t, int32_t> cases[] = {{-5, 16}, {0, 16},      {1, 1},
                                                 {16, 16}, {1000, 1000}, {INT32_MIN, 16}};
    for (const auto& [stored, sent] : cases)
        EXPECT_EQ(AcquisitionControl::loopCountToSend(stored), sent) << stored;
}

TEST(Acquisition, ThreeFailedOpensEndWithMessage38AndStayOffline) {
    testutil::SimModules sim("[module *]\nfault = open_fail:5\n");
    Acquisition a("00A2");
    a.control->dispTimer.start();
    bool finished = false;
    a.control->connectDevice([&](bool ok) {
        finished = true;
        EXPECT_FALSE(ok);
    });
    EXPECT_TRUE(a.control->connecting());
    EXPECT_FALSE(a.control->dispTimer.isActive()); // paused while connecting
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(a.prompt.count("Open error device serial number 00A2"), 3);
    EXPECT_EQ(a.shown(38), 1);
    EXPECT_FALSE(a.control->connected());
    EXPECT_EQ(a.data->setup.online, '0');
    EXPECT_TRUE(a.control->dispTimer.isActive());
}

TEST(Acquisition, UnpluggedModuleKeepsTheLastTimesAndZeroDeadTime) {
    // 100 module seconds per wall second: the module is gone 3 s after the start, which leaves
    // a loaded machine (sanitizers, parallel tests) time for several polls before.
    testutil::SimModules sim("[module *]\nfault = unplug_after:300\n", "100");
    Acquisition a("00A3");
    a.data->status[1].presetTime = 1000000;
    ASSERT_TRUE(a.connect());
    a.control->mcaControl(kMcaStart);
    ASSERT_TRUE(waitUntil([&] { return a.slot1().liveTime > 0; }, 2500));
    waitUntil([] { return false; }, 3500); // the module is gone after 300 module seconds
    const uint32_t live = a.slot1().liveTime;
    EXPECT_LE(live, 300u);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(a.slot1().liveTime, live);
    EXPECT_EQ(a.data->module.deadPercent(), 0);
    a.control->mcaControl(kMcaStop);
    EXPECT_EQ(a.shown(38), 1);
}

} // namespace
