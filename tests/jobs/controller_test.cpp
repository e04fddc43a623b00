// SPDX-License-Identifier: Apache-2.0
// The controller's flavour of the engine: every module command on all connected modules, one file
// per module with "$" numbering, WRITE's two-tick delay, WAIT -1 on the busy flags.
#include "job_fakes.h"

#include "common/spectrum_file.h"

#include <filesystem>

namespace {

using jobtest::EngineRig;
using jobtest::makeTable;
namespace fs = std::filesystem;

std::vector<int32_t> countsOf(const std::string& path, mca::McaStatus& record) {
    const std::vector<uint8_t> bytes = testutil::readAll(path);
    std::vector<int32_t> counts;
    if (bytes.size() < mca::kStatusRecordBytes) return counts;
    record = mca::defaultStatus();
    mca::decodeStatus(std::span(bytes.data(), mca::kStatusRecordBytes), record);
    for (std::size_t i = mca::kStatusRecordBytes; i + 4 <= bytes.size(); i += 4)
        counts.push_back(static_cast<int32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                              static_cast<uint32_t>(bytes[i + 3]) << 24));
    return counts;
}

TEST(ControllerJob, TwoModulesArePresetStartedAwaitedAndWrittenOneFileEach) {
    EngineRig rig(jobs::Flavor::Controller, {1, 4});
    rig.modules.module(4).record.liveTime = 0;
    ASSERT_EQ(rig.engine.start(
                  makeTable({{"ACQUIRE", "600"}, {"WAIT", "-1"}, {"WRITE", "run"}, {"END", ""}})),
              jobs::StartResult::Started);
    // Start presets every module from the first ACQUIRE row.
    EXPECT_EQ(rig.modules.calls, (std::vector<std::string>{"preset 600"}));
    rig.timers.runUntil([&] { return rig.engine.view().timers.checkStat; });
    EXPECT_EQ(rig.modules.starts, 1);
    EXPECT_EQ(rig.modules.module(4).record.presetTime, 600u);

    rig.modules.finish(1);
    for (int i = 0; i < 5; ++i) rig.timers.step();
    EXPECT_TRUE(rig.engine.view().timers.checkStat); // module 4 still busy
    rig.modules.finish(4);
    rig.timers.step();
    EXPECT_EQ(rig.engine.view().statusText, "DONE");

    // WRITE counts two ticks before it writes.
    rig.timers.step();
    EXPECT_EQ(rig.engine.view().statusText, "SAVE");
    EXPECT_FALSE(fs::exists(rig.file("run.#01")));
    rig.timers.step();
    EXPECT_FALSE(fs::exists(rig.file("run.#01")));
    rig.timers.step();
    for (int n : {1, 4}) {
        char name[16];
        std::snprintf(name, sizeof name, "run.#%02d", n);
        mca::McaStatus record;
        const std::vector<int32_t> counts = countsOf(rig.file(name), record);
        ASSERT_EQ(counts.size(), 1024u) << name;
        EXPECT_EQ(record.mcaNumber, n);
        // Channels 0 and 1 carry the live and real time of a PHA file.
        EXPECT_EQ(counts[0], 600);
        EXPECT_EQ(counts[1], 600);
        const auto& source = rig.modules.module(n).counts;
        EXPECT_TRUE(std::equal(counts.begin() + 2, counts.end(), source.begin() + 2)) << name;
    }
    EXPECT_TRUE(rig.timers.runToEnd(5));
    // One line per row and per module written.
    const auto log = rig.log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_NE(log[2].find("module 1: written"), std::string::npos);
    EXPECT_NE(log[3].find("module 4: written"), std::string::npos);
}

TEST(ControllerJob, LoopNumbersFilesPerModule) {
    EngineRig rig(jobs::Flavor::Controller, {2, 3});
    rig.modules.autoFinish = true;
    rig.engine.start(makeTable({{"LOOP", "3"},
                                {"ACQUIRE", "-1"},
                                {"WAIT", "-1"},
                                {"WRITE", "d$$$"},
                                {"WRITE", "run"},
                                {"CLEAR", ""},
                                {"NEXT", ""},
                                {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    for (const char* name :
         {"d001.#02", "d001.#03", "d003.#02", "d005.#03", "run2.#03", "run4.#02", "run6.#03"})
        EXPECT_TRUE(fs::exists(rig.file(name))) << name;
    EXPECT_FALSE(fs::exists(rig.file("d002.#02"))); // one counter for both WRITE rows
    EXPECT_EQ(rig.engine.loopLabel(), "3/3");
    // ACQUIRE never waits in the controller: the preset of -1 is not stored.
    EXPECT_EQ(std::count(rig.modules.calls.begin(), rig.modules.calls.end(), "start"), 3);
    EXPECT_EQ(std::count_if(rig.modules.calls.begin(), rig.modules.calls.end(),
                            [](const std::string& c) { return c.rfind("preset", 0) == 0; }),
              0);
}

TEST(ControllerJob, ReadOfAnUnusableSizeTriesTheNextNumberInsideALoop) {
    EngineRig rig(jobs::Flavor::Controller, {1});
    mca::McaStatus record = mca::defaultStatus();
    record.phaMemorySize = 32;
    std::vector<int32_t> counts(64, 5);
    ASSERT_EQ(mca::writeSpectrumFile(rig.file("r0001.dat"), record, counts, 0).result,
              mca::kSpectrumWritten);
    record.phaMemorySize = 64;
    ASSERT_EQ(mca::writeSpectrumFile(rig.file("r0002.dat"), record, counts, 0).result,
              mca::kSpectrumWritten);
    rig.engine.start(makeTable({{"LOOP", "1"}, {"READ", "r.dat"}, {"NEXT", ""}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(rig.modules.reads, 1);
    EXPECT_EQ(rig.modules.workCounts[0], 5);
    EXPECT_EQ(rig.engine.readCounter(), 2);
}

} // namespace
