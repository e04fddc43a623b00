// Polymon's polling thread writes a recovery file per acquiring module with its current counts;
// Stop and a normal exit remove them.
#include "core/controller.h"

#include "acq/recovery.h"
#include "common/setup_file.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
