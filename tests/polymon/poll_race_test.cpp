// SPDX-License-Identifier: Apache-2.0
// The polling thread against the window thread's commands and the save: run under
// ThreadSanitizer (tests/spektola/tsan.sh), where any report fails the run.
#include "polymon_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace polymon {
namespace {

using testutil::serialOf;

std::string modules() {
    std::string c;
    for (int n = 1; n <= 6; ++n) c += "[module " + serialOf(n) + "]\nrate = 50000\n";
    return c;
}

struct OkTables : SaveWindow {
    bool editComments() override { return true; }
    bool editSaveFolders() override { return true; }
};

TEST(PollRace, CommandsAndSavesWhileTheThreadPolls) {
    testutil::PolymonFixture f(modules());
    for (int n = 1; n <= 6; ++n) {
        f.writeSetup(n, {}, [](mca::McaStatus& r) { r.presetTime = 2; });
    }
    f.controller->startup();
    f.controller->setPollInterval(10);
    struct CountingView : ControllerView {
        std::atomic<int> polls{0};
        void pollDone(int, bool, bool) override { ++polls; }
    } view;
    std::atomic<int>& polls = view.polls;
    f.controller->setView(&view);
    for (int n = 1; n <= 6; ++n) ASSERT_TRUE(f.controller->connectModule(n));
    f.controller->setMultiDisplay(true, 1);
    f.controller->startPolling();
    OkTables tables;
    SaveSequence save(*f.controller, f.prompt, tables);
    for (int round = 0; round < 15; ++round) {
        f.controller->startAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        f.controller->stopAll();
        f.controller->clearAll();
        f.controller->toggleModule(3); // off
        f.controller->startAll();
        f.prompt.inputs.push_back(QStringLiteral("race"));
        save.quickSaveFiles();
        while (save.running()) save.tick();
        // The window thread reads what the panel and thumbnails show.
        for (int n = 1; n <= 6; ++n) {
            (void)f.controller->module(n).record();
            (void)f.controller->deadTime(n);
        }
        f.controller->toggleModule(3); // on again
        f.controller->prepareModuleView(2);
    }
    EXPECT_GT(polls.load(), 0);
    ASSERT_TRUE(f.controller->confirmExit());
    f.controller->shutdown();
    EXPECT_FALSE(f.controller->pollingThreadRunning());
}

} // namespace
} // namespace polymon
