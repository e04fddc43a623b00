// Polymon's polling thread writes a recovery file per acquiring module with its current counts;
// Stop and a normal exit remove them. After a crash, the next start offers each module's
// checkpoint when the module is connected again.
#include "core/controller.h"

#include "acq/recovery.h"
#include "common/date_time.h"
#include "common/setup_file.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <numeric>
#include <thread>

namespace {

TEST(PolymonCheckpoint, WrittenWhileAcquiringRemovedByStopAndExit) {
    testutil::SimModules sim;
    testutil::TempDir dir;
    setenv("MCA_CHECKPOINT_SECONDS", "0.1", 1);
    testutil::FakePrompt prompt;
    polymon::Controller c(prompt, dir.path().string());
    for (int n = 1; n <= 2; ++n) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, "C" + std::to_string(n));
        r.presetTime = 100000;
        mca::saveSetupFile(c.setupPath(n), r, n);
    }
    c.startup();
    c.setPollInterval(20);
    ASSERT_TRUE(c.connectModule(1));
    ASSERT_TRUE(c.connectModule(2));
    c.startAll();
    c.startPolling();
    const std::string one = dir.file("Polymon01.RCV"), two = dir.file("Polymon02.RCV");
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

// A start after a crash: module 1's setup file older than its checkpoint. `acquiring` gives the
// module's state as the controller finds it.
struct Restart {
    testutil::SimModules sim;
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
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
    // Writes the checkpoint and dates the setup file before it, as a crash leaves them.
    void crashed(const acq::RecoveryImage& image, const std::string& setupPath) {
        ASSERT_EQ(acq::writeRecoveryFile(dir.file("Polymon01.RCV"), image), 0);
        const timeval old[2] = {{image.writtenAt - 10, 0}, {image.writtenAt - 10, 0}};
        ::utimes(setupPath.c_str(), old);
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
    polymon::Controller c(t.prompt, t.dir.path().string());
    mca::McaStatus r = mca::defaultStatus();
    mca::setFieldText(r.serial, "C1");
    mca::saveSetupFile(c.setupPath(1), r, 1);
    auto counts = std::make_unique<acq::Counts>();
    for (int i = 2; i < 4096; ++i) (*counts)[std::size_t(i)] = i % 13;
    const acq::RecoveryImage image = t.checkpoint(*counts);
    t.crashed(image, c.setupPath(1));

    c.startup();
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
    EXPECT_EQ(c.module(1).link(), acq::ModuleState::Link::Held);
    EXPECT_EQ(c.module(1).record().liveTime, 120u);
    // Held: the polls leave it as it is until the operator clears.
    for (int i = 0; i < 5; ++i) c.pollOnce();
    c.module(1).copy(nullptr, now.get());
    EXPECT_EQ(total(*now), image.total());
    t.prompt.answers = {platform::MessageResult::Ok};
    c.clearAll();
    EXPECT_EQ(c.module(1).link(), acq::ModuleState::Link::Online);
    c.shutdown();
}

TEST(PolymonRecovery, AModuleStillAcquiringKeepsItsStartTime) {
    Restart t;
    auto counts = std::make_unique<acq::Counts>();
    std::string setupPath;
    {
        // The session before: module 1 acquiring, then the program gone without its exit.
        polymon::Controller before(t.prompt, t.dir.path().string());
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, "C1");
        r.presetTime = 100000;
        mca::saveSetupFile(before.setupPath(1), r, 1);
        setupPath = before.setupPath(1);
        before.startup();
        ASSERT_TRUE(before.connectModule(1));
        before.startAll();
        for (int i = 0; i < 200 && total(*counts) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard<std::mutex> guard(before.module(1).lock());
            before.device(1).readSpectrumInto(*counts);
        }
        ASSERT_GT(total(*counts), 0u);
        before.disconnectModule(1, false); // the module goes on acquiring
    }
    const acq::RecoveryImage image = t.checkpoint(*counts);
    t.crashed(image, setupPath);

    polymon::Controller c(t.prompt, t.dir.path().string());
    c.startup();
    t.prompt.answers = {platform::MessageResult::No};
    ASSERT_TRUE(c.connectModule(1));
    ASSERT_TRUE(t.offer());
    const mca::McaStatus r = c.module(1).record();
    EXPECT_EQ(r.startYear, Restart::kStarted.year);
    EXPECT_EQ(r.startMonth, Restart::kStarted.month);
    EXPECT_EQ(r.startSecond, Restart::kStarted.second);
    EXPECT_EQ(c.module(1).link(), acq::ModuleState::Link::Online) << "No: nothing restored";
    EXPECT_FALSE(c.recoveryPending(1)) << "offered once";
    c.shutdown();
}

} // namespace
