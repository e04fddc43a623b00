// SPDX-License-Identifier: Apache-2.0
#include "polymon_fixture.h"

#include "core/settings_file.h"

#include "common/spectrum_file.h"

#include <gtest/gtest.h>

#include <chrono>

#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace polymon {
namespace {

using testutil::PolymonFixture;
using testutil::readAll;
using testutil::serialOf;

// Only the serials A1..A18 exist; "00000000", the default serial, does not open.
std::string listedModules(const std::string& extra = {}) {
    std::string config;
    for (int n = 1; n <= 18; ++n) {
        config += "[module " + serialOf(n) + "]\nrate = 50000\n";
        if (!extra.empty() && n == 4) config += extra;
    }
    return config;
}

TEST(ControllerStart, FirstStartWritesSettingsAndConnectsNothing) {
    PolymonFixture f;
    f.controller->startup();
    const auto bytes = readAll(f.controller->settingsPath());
    ASSERT_EQ(bytes.size(), 10752u);
    mca::McaStatus r0 = mca::defaultStatus();
    ModuleBlocks blocks{};
    decodeSettings(bytes, r0, blocks);
    EXPECT_EQ(blockBaseName(blocks[0]), "NONAME");
    EXPECT_EQ(blockComment(blocks[5]), "nubo:");
    EXPECT_EQ(blockSaveFolder(blocks[5]), f.dir.path().string());
    EXPECT_EQ(r0.readInterval, 800u);
    f.controller->timer1Tick();
    EXPECT_FALSE(f.controller->anyConnected());
    EXPECT_TRUE(f.prompt.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(f.controller->setupPath(1)));
}

TEST(ControllerStart, ShortIntervalBecomesOneSecond) {
    PolymonFixture f;
    mca::McaStatus r0 = mca::defaultStatus();
    r0.readInterval = 10;
    ModuleBlocks blocks{};
    for (auto& b : blocks) b = defaultBlock("");
    ASSERT_EQ(saveSettingsFile(f.controller->settingsPath(), r0, blocks), 0);
    f.controller->startup();
    EXPECT_EQ(f.controller->pollInterval(), 1000u);
}

TEST(ControllerConnect, UnopenableSerialWarnsAndWritesDefaults) {
    PolymonFixture f(listedModules());
    struct StatusView : ControllerView {
        QStringList shown;
        void statusMessage(const QString& text) override { shown << text; }
    } view;
    f.controller->setView(&view);
    f.controller->startup();
    f.controller->toggleModule(3);
    EXPECT_FALSE(f.controller->connected(3));
    ASSERT_EQ(f.prompt.messages.size(), 1u);
    EXPECT_EQ(f.prompt.messages[0].text, QStringLiteral("00000000:接続できません!!"));
    EXPECT_EQ(f.prompt.messages[0].caption, QStringLiteral("USB Connect"));
    // The library's reason stays in the status bar.
    const QString reason = view.shown.value(view.shown.size() - 1);
    EXPECT_TRUE(reason.startsWith("MCA#3 00000000: ") &&
                reason.endsWith("/tessmux.conf: lists no module 00000000"))
        << reason.toStdString();
    f.controller->setView(nullptr);
    EXPECT_EQ(readAll(f.controller->setupPath(3)).size(), 1024u);
    mca::McaStatus r = mca::defaultStatus();
    ASSERT_EQ(mca::loadSetupFile(f.controller->setupPath(3), r), mca::SetupLoadResult::Loaded);
    EXPECT_EQ(mca::fieldText(r.serial), "00000000");
    EXPECT_EQ(r.roiColour[5], 0);
    // The buffer's start-up ramp is gone.
    EXPECT_EQ(f.controller->counts(3)[100], 0);
}

TEST(ControllerConnect, ConnectedModulesComeBackAtTheNextStart) {
    PolymonFixture f(listedModules());
    f.writeSetup(2);
    f.writeSetup(5);
    f.controller->startup();
    f.controller->toggleModule(2);
    f.controller->toggleModule(5);
    ASSERT_TRUE(f.controller->connected(2));
    ASSERT_TRUE(f.controller->connected(5));
    ASSERT_TRUE(f.controller->confirmExit());
    f.controller->shutdown();

    const auto bytes = readAll(f.controller->settingsPath());
    ASSERT_EQ(bytes.size(), 10752u);
    for (int n = 0; n <= 18; ++n) {
        EXPECT_EQ(bytes[1024 + 512 * n + 208], (n == 2 || n == 5) ? '1' : '0') << n;
    }
    for (int n : {2, 5}) {
        const auto setup = readAll(f.controller->setupPath(n));
        ASSERT_EQ(setup.size(), 1024u);
        EXPECT_EQ(setup[1001], '0');
        EXPECT_EQ(setup[964], '0');
    }

    // The next start: nothing before the first tick of Timer1, both modules at it.
    testutil::FakePrompt prompt;
    Controller next(prompt, f.dir.path().string());
    next.startup();
    EXPECT_FALSE(next.anyConnected());
    next.timer1Tick();
    EXPECT_TRUE(next.connected(2));
    EXPECT_TRUE(next.connected(5));
    EXPECT_FALSE(next.connected(1));
    next.shutdown();
}

// A module that does not open at the start-up reconnect holds up none of the others behind a
// message box: they connect, its failure is reported without a box, and it is tried again
// until it opens.
TEST(ControllerCommands, AModuleThatFailsToReconnectHoldsUpNoneAndIsTriedAgain) {
    const std::string modules = "[module A1]\nrate = 500\n[module A3]\nrate = 500\n";
    PolymonFixture f(modules + "[module A2]\nrate = 500\n");
    for (int n : {1, 2, 3}) f.writeSetup(n);
    f.controller->startup();
    for (int n : {1, 2, 3}) ASSERT_TRUE(f.controller->connectModule(n));
    ASSERT_TRUE(f.controller->confirmExit());
    f.controller->shutdown();

    // Module 2 now refuses every open.
    const char* config = std::getenv("TESSMUX_CONFIG");
    ASSERT_TRUE(config);
    std::ofstream(config) << modules << "[module A2]\nrate = 500\nfault = open_fail:1000\n";
    testutil::FakePrompt prompt;
    Controller next(prompt, f.dir.path().string());
    next.startup();
    next.timer1Tick();
    EXPECT_TRUE(next.connected(1));
    EXPECT_TRUE(next.connected(3)) << "the module after the failed one connects too";
    EXPECT_FALSE(next.connected(2));
    EXPECT_TRUE(next.connectPending(2));
    EXPECT_TRUE(prompt.messages.empty()) << "no box holds the others up";

    // Back: a later tick of Timer1 connects it.
    std::ofstream(config) << modules << "[module A2]\nrate = 500\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!next.connected(2) && std::chrono::steady_clock::now() < until) {
        next.timer1Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(next.connected(2));
    EXPECT_FALSE(next.connectPending(2));
    EXPECT_TRUE(prompt.messages.empty());
    next.shutdown();
}

TEST(ControllerCommands, StartWithNothingConnectedStopsTimer1) {
    PolymonFixture f;
    f.controller->startup();
    ASSERT_TRUE(f.controller->timer1Running());
    f.controller->startAll();
    EXPECT_FALSE(f.controller->timer1Running());
    EXPECT_EQ(f.controller->pollIndex(), 0);
}

TEST(ControllerCommands, ClearAsksFirst) {
    PolymonFixture f;
    f.controller->startup();
    f.prompt.answers.push_back(platform::MessageResult::Cancel);
    f.controller->clearAll();
    ASSERT_EQ(f.prompt.messages.size(), 1u);
    EXPECT_EQ(f.prompt.messages[0].text, QStringLiteral("Selected MCA Clear OK?"));
    EXPECT_EQ(f.prompt.messages[0].caption, QStringLiteral("Data Clear"));
    EXPECT_EQ(f.controller->pollIndex(), 1); // Cancel: nothing happened
}

TEST(ControllerCommands, RmcsModuleRunsAnMcsMeasurement) {
    PolymonFixture f(listedModules());
    f.writeSetup(4, {}, [](mca::McaStatus& r) {
        r.mode = 3;
        r.mcsMode = '0';
        r.mcsMemorySize = 256;
        r.mcsTimeUnit = 3; // 1 ms dwell units
        r.mcsDwellTime = 1;
        r.mcsPresetSweeps = 3;
    });
    f.controller->startup();
    ASSERT_TRUE(f.controller->connectModule(4));
    f.controller->startAll();
    EXPECT_EQ(f.controller->module(4).record().stopped, 1);
    ASSERT_TRUE(f.pollUntilDone(4));
    // The status call of an MCS measurement reports the sweeps done.
    EXPECT_EQ(f.controller->module(4).record().liveTime, 3u);
    EXPECT_EQ(f.controller->deadTime(4), 0);
    f.controller->shutdown();
}

TEST(ControllerPolling, VisitsConnectedModulesInTurn) {
    PolymonFixture f(listedModules());
    for (int n : {2, 5, 9}) f.writeSetup(n);
    f.controller->startup();
    for (int n : {2, 5, 9}) ASSERT_TRUE(f.controller->connectModule(n));
    // From the start-up index 1 (not connected): one empty poll, then 2, 5, 9 and again.
    std::vector<int> visits;
    for (int i = 0; i < 8; ++i) visits.push_back(f.controller->pollOnce());
    EXPECT_EQ(visits, (std::vector<int>{0, 2, 5, 9, 0, 2, 5, 9}));
    f.controller->pollOnce(); // at 0 -> next is 2... now index is 5
    f.controller->startAll();
    visits.clear();
    for (int i = 0; i < 4; ++i) visits.push_back(f.controller->pollOnce());
    EXPECT_EQ(visits, (std::vector<int>{0, 2, 5, 9}));
    f.controller->shutdown();
}

TEST(ControllerPolling, DoneModuleIsReadOnceUnlessShown) {
    PolymonFixture f(listedModules());
    f.writeSetup(2, {}, [](mca::McaStatus& r) {
        r.presetTime = 2; // module seconds: 2 ms of wall time
        r.phaStopMode = 0;
    });
    f.controller->startup();
    ASSERT_TRUE(f.controller->connectModule(2));
    f.controller->startAll();
    ASSERT_TRUE(f.pollUntilDone(2));
    ASSERT_TRUE(f.controller->readOnce(2));
    acq::Counts counts{};
    f.controller->module(2).copy(nullptr, &counts);
    long long sum = 0;
    for (int i = 2; i < 4096; ++i) sum += counts[static_cast<std::size_t>(i)];
    ASSERT_GT(sum, 0);
    // Polls after the one read leave the buffer alone...
    f.controller->module(2).write([](mca::McaStatus&, acq::Counts& c) { c.fill(0); });
    for (int i = 0; i < 4; ++i) f.controller->pollOnce();
    f.controller->module(2).copy(nullptr, &counts);
    EXPECT_EQ(counts[100], 0);
    EXPECT_EQ(counts[1], static_cast<int32_t>(f.controller->module(2).record().realTime));
    // ...unless the multi display shows the module.
    f.controller->setMultiDisplay(true, 1);
    for (int i = 0; i < 4; ++i) f.controller->pollOnce();
    f.controller->module(2).copy(nullptr, &counts);
    sum = 0;
    for (int i = 2; i < 4096; ++i) sum += counts[static_cast<std::size_t>(i)];
    EXPECT_GT(sum, 0);
    f.controller->shutdown();
}

TEST(ControllerPolling, DeadTimeOutsideRangeKeepsThePreviousValue) {
    PolymonFixture f(listedModules("fault = dead_time:300\n"));
    f.writeSetup(4);
    f.controller->startup();
    ASSERT_TRUE(f.controller->connectModule(4));
    for (int i = 0; i < 20 && f.controller->deadTime(4) == 0; ++i) f.controller->pollOnce();
    EXPECT_EQ(f.controller->deadTime(4), 30);
    // The module now reports 150 %.
    const char* conf = std::getenv("TESSMUX_CONFIG");
    ASSERT_NE(conf, nullptr);
    std::ofstream(conf, std::ios::trunc) << listedModules("fault = dead_time:1500\n");
    for (int i = 0; i < 20; ++i) f.controller->pollOnce();
    EXPECT_EQ(f.controller->deadTime(4), 30);
    f.controller->shutdown();
}

TEST(ControllerSetupFile, WrittenSetupReadsBackEqual) {
    PolymonFixture f(listedModules());
    f.writeSetup(7, {}, [](mca::McaStatus& r) {
        r.presetTime = 123456;
        r.lld = 11;
        r.uld = 3999;
        r.zero = 2700;
        mca::setFieldText(r.comment, "run 7");
        r.energyB = 0.25f;
        r.mcsMode = '1';
    });
    f.controller->startup();
    ASSERT_TRUE(f.controller->connectModule(7));
    const mca::McaStatus before = f.controller->module(7).record();
    f.controller->disconnectModule(7, true);
    ASSERT_EQ(f.controller->saveModuleSetup(7), 0);
    mca::McaStatus back = mca::defaultStatus();
    ASSERT_EQ(mca::loadSetupFile(f.controller->setupPath(7), back), mca::SetupLoadResult::Loaded);
    mca::McaStatus expected = before;
    expected.mcaNumber = 7;       // the file holds the module number, not the handle
    expected.connection[1] = '0'; // closed before the write
    expected.online = '0';
    EXPECT_EQ(mca::encodeStatus(back), mca::encodeStatus(expected));
}

} // namespace
} // namespace polymon
