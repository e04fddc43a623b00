// SPDX-License-Identifier: Apache-2.0
// Polymon's polling thread writes a recovery file per acquiring module with its current counts;
// Stop and a normal exit remove them. After a crash, the next start offers each module's
// checkpoint when the module is connected again.
#include "polymon_fixture.h"

#include "acq/recovery.h"
#include "common/date_time.h"
#include "common/setup_file.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <numeric>
#include <thread>

namespace {

TEST(PolymonCheckpoint, WrittenWhileAcquiringRemovedByStopAndExit) {
    setenv("MCA_CHECKPOINT_SECONDS", "0.1", 1);
    testutil::PolymonFixture f;
    polymon::Controller& c = *f.controller;
    for (int n = 1; n <= 2; ++n)
        f.writeSetup(n, "C" + std::to_string(n), [](mca::McaStatus& r) { r.presetTime = 100000; });
    c.startup();
    c.setPollInterval(20);
    ASSERT_TRUE(c.connectModule(1));
    ASSERT_TRUE(c.connectModule(2));
    c.startAll();
    c.startPolling();
    const std::string one = f.dir.file("Polymon01.RCV"), two = f.dir.file("Polymon02.RCV");
    auto readable = [](const std::string& path) {
        std::string error;
        return acq::readRecoveryFile(path, &error);
    };
    for (int i = 0; i < 100 && !(readable(one) && readable(two)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto image = readable(two);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->serial, "C2");
    EXPECT_EQ(image->moduleNumber, 2u);
    EXPECT_GT(image->total(), 0u) << "the counts are read for the checkpoint";

    c.stopAll();
    EXPECT_FALSE(std::filesystem::exists(one));
    EXPECT_FALSE(std::filesystem::exists(two));
    c.startAll();
    for (int i = 0; i < 100 && !readable(one); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(readable(one));
    c.shutdown();
    EXPECT_FALSE(std::filesystem::exists(one));
    EXPECT_FALSE(std::filesystem::exists(two));
    unsetenv("MCA_CHECKPOINT_SECONDS");
}

// A start after a crash: module 1's checkpoint newer than its setup file.
struct Restart : testutil::PolymonFixture {
    static constexpr mca::LocalDateTime kStarted{2026, 3, 4, 5, 6, 7};

    acq::RecoveryImage checkpoint(const acq::Counts& counts) {
        acq::RecoveryImage image;
        image.writtenAt = std::time(nullptr);
        image.serial = "C1";
        image.moduleNumber = 1;
        image.record = mca::defaultStatus();
        mca::setFieldText(image.record.serial, "C1");
        image.record.liveTime = 120;
        image.record.realTime = 125;
        mca::stampStartTime(image.record, kStarted);
        image.counts.assign(counts.begin(), counts.begin() + 4096);
        return image;
    }
    // Writes the checkpoint and dates the setup file before it, as a crash leaves them; the
    // program starts again.
    // `setupAge`: how long before the checkpoint the setup file was saved by the clock (negative
    // after a clock jump back).
    void crashed(const acq::RecoveryImage& image, int64_t setupAge = 10) {
        ASSERT_EQ(acq::writeRecoveryFile(dir.file("Polymon01.RCV"), image), 0);
        const std::string setup = controller->setupPath(1);
        const time_t at = image.writtenAt - setupAge;
        const timeval old[2] = {{at, 0}, {at, 0}};
        ::utimes(setup.c_str(), old);
        controller = std::make_unique<polymon::Controller>(prompt, dir.path().string());
        controller->startup();
    }
    const testutil::ShownMessage* offer() const {
        for (const auto& m : prompt.messages)
            if (m.caption == QStringLiteral("Recovery")) return &m;
        return nullptr;
    }
};

uint64_t total(const acq::Counts& c) {
    return std::accumulate(c.begin() + 2, c.begin() + 4096, uint64_t(0));
}

TEST(PolymonRecovery, AClearedModuleGetsTheCheckpointHeldInItsBuffer) {
    Restart t;
    t.writeSetup(1, "C1");
    auto counts = std::make_unique<acq::Counts>();
    for (int i = 2; i < 4096; ++i) (*counts)[std::size_t(i)] = i % 13;
    const acq::RecoveryImage image = t.checkpoint(*counts);
    t.crashed(image);
    polymon::Controller& c = *t.controller;
    ASSERT_TRUE(c.recoveryPending(1));
    t.prompt.answers = {platform::MessageResult::Yes};
    ASSERT_TRUE(c.connectModule(1)); // a module that holds nothing: it was cleared since
    const testutil::ShownMessage* shown = t.offer();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text.contains(QString::number(image.total())));
    EXPECT_TRUE(shown->text.contains(QStringLiteral("Restore it into \"MCA#1\"?")));
    auto now = std::make_unique<acq::Counts>();
    c.module(1).copy(nullptr, now.get());
    EXPECT_TRUE(std::equal(image.counts.begin() + 2, image.counts.end(), now->begin() + 2));
    EXPECT_EQ(c.module(1).snapshot()->link, acq::ModuleState::Link::Held);
    EXPECT_EQ(c.module(1).record().liveTime, 120u);
    // Held: the polls leave it as it is until the operator clears.
    for (int i = 0; i < 5; ++i) c.pollOnce();
    c.module(1).copy(nullptr, now.get());
    EXPECT_EQ(total(*now), image.total());
    t.prompt.answers = {platform::MessageResult::Ok};
    c.clearAll();
    EXPECT_EQ(c.module(1).snapshot()->link, acq::ModuleState::Link::Online);
    c.shutdown();
}

TEST(PolymonRecovery, AModuleStillAcquiringKeepsItsStartTime) {
    Restart t;
    // The session before: module 1 acquiring, then the program gone without its exit.
    t.writeSetup(1, "C1", [](mca::McaStatus& r) { r.presetTime = 100000; });
    t.controller->startup();
    ASSERT_TRUE(t.controller->connectModule(1));
    t.controller->startAll();
    auto counts = std::make_unique<acq::Counts>();
    for (int i = 0; i < 200 && total(*counts) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t.controller->control(1).withDevice([&](acq::TMCA& device, mca::McaStatus&, acq::Counts&) {
            device.readSpectrumInto(*counts);
        });
    }
    ASSERT_GT(total(*counts), 0u);
    t.controller->disconnectModule(1, false); // the module goes on acquiring
    t.crashed(t.checkpoint(*counts));

    polymon::Controller& c = *t.controller;
    t.prompt.answers = {platform::MessageResult::No};
    ASSERT_TRUE(c.connectModule(1));
    ASSERT_TRUE(t.offer());
    const mca::McaStatus r = c.module(1).record();
    EXPECT_EQ(r.startYear, Restart::kStarted.year);
    EXPECT_EQ(r.startMonth, Restart::kStarted.month);
    EXPECT_EQ(r.startSecond, Restart::kStarted.second);
    EXPECT_EQ(c.module(1).snapshot()->link, acq::ModuleState::Link::Online)
        << "No: nothing restored";
    EXPECT_FALSE(c.recoveryPending(1)) << "offered once";
    c.shutdown();
}

// Whether a checkpoint is offered depends on what it holds, never on file times: a clock set
// back or forward between the save of the setup file and the crash changes nothing. One that
// holds nothing, or another module's, is not offered.
TEST(PolymonRecovery, TheOfferFollowsTheCheckpointsContentNotTheFileTimes) {
    struct Case {
        const char* what;
        int64_t setupAge;   // seconds the setup file's time lies before the checkpoint's
        int64_t writtenOff; // added to the checkpoint's own time
        bool empty;
        uint32_t module;
        bool offered;
    };
    const Case cases[] = {
        {"a crash", 10, 0, false, 1, true},
        {"clock set back after the setup save", -3600, 0, false, 1, true},
        {"checkpoint dated a day ahead", 10, 86400, false, 1, true},
        {"checkpoint dated years back", -3600, -200000000, false, 1, true},
        {"nothing measured", 10, 0, true, 1, false},
        {"another module's", 10, 0, false, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Restart t;
        t.writeSetup(1, "C1");
        auto counts = std::make_unique<acq::Counts>();
        if (!k.empty)
            for (int i = 2; i < 4096; ++i) (*counts)[std::size_t(i)] = i % 7;
        acq::RecoveryImage image = t.checkpoint(*counts);
        image.writtenAt += k.writtenOff;
        image.moduleNumber = k.module;
        if (k.empty) image.record.liveTime = image.record.realTime = 0;
        t.crashed(image, k.setupAge);
        EXPECT_EQ(t.controller->recoveryPending(1), k.offered);
        EXPECT_TRUE(std::filesystem::exists(t.dir.file("Polymon01.RCV"))) << "left as it is";
        t.controller->shutdown();
    }
}

} // namespace
