// SPDX-License-Identifier: Apache-2.0
// The job engine against fake modules, stepped timer by timer.
#include "job_fakes.h"

#include "common/data_file.h"
#include "common/spectrum_file.h"
#include "jobs/job_names.h"

#include <filesystem>

namespace {

using jobtest::EngineRig;
using jobtest::makeTable;
namespace fs = std::filesystem;

struct SpectrumOnDisk {
    mca::McaStatus record{};
    std::vector<int32_t> counts;
    long long size = 0;
};

// The header and the counts of a binary spectrum file, N taken from the PHA memory size.
SpectrumOnDisk readSpectrum(const std::string& path) {
    SpectrumOnDisk out;
    const std::vector<uint8_t> bytes = testutil::readAll(path);
    out.size = static_cast<long long>(bytes.size());
    if (bytes.size() < mca::kStatusRecordBytes) return out;
    out.record = mca::defaultStatus();
    mca::decodeStatus(std::span(bytes.data(), mca::kStatusRecordBytes), out.record);
    const std::size_t n = (bytes.size() - mca::kStatusRecordBytes) / 4;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes.data() + mca::kStatusRecordBytes + 4 * i;
        out.counts.push_back(static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                                  static_cast<uint32_t>(p[3]) << 24));
    }
    return out;
}

// -------------------------------------------------------------------------------------------
// Waiting for the end of a measurement

TEST(JobMeasurement, AcquireMinusOneWritesOnlyAfterTheEndWithElapsedAtThePreset) {
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(makeTable({{"ACQUIRE", "-1"}, {"WRITE", "a.dat"}, {"END", ""}})),
              jobs::StartResult::Started);
    // Row 1 starts the module and holds one tick before it counts the module as acquiring.
    rig.timers.step();
    EXPECT_EQ(rig.modules.calls, (std::vector<std::string>{"start"}));
    EXPECT_FALSE(rig.engine.view().timers.checkStat);
    rig.timers.step();
    EXPECT_EQ(rig.modules.calls, (std::vector<std::string>{"start", "mark"}));
    EXPECT_EQ(rig.engine.view().statusText, "ACQUIRE");
    EXPECT_TRUE(rig.engine.view().timers.checkStat);
    EXPECT_FALSE(rig.engine.view().timers.jobcon);

    // Acquiring, then stopped with the elapsed time still below the preset: no file.
    auto& m = rig.modules.module(1);
    for (int i = 0; i < 20; ++i) rig.timers.step();
    m.acquiring = false;
    m.record.stopped = 1;
    m.record.realTime = 99;
    for (int i = 0; i < 20; ++i) rig.timers.step();
    EXPECT_FALSE(fs::exists(rig.file("a.dat")));
    EXPECT_TRUE(rig.engine.view().running);

    // At the preset the job goes on at the fourth check tick (three settle ticks), then writes.
    m.record.realTime = 100;
    const int checksBefore = rig.timers.fired(2);
    ASSERT_TRUE(rig.timers.runUntil([&] { return rig.engine.view().timers.jobcon; }));
    EXPECT_EQ(rig.timers.fired(2) - checksBefore, 4);
    EXPECT_TRUE(rig.timers.runToEnd());
    const SpectrumOnDisk file = readSpectrum(rig.file("a.dat"));
    EXPECT_EQ(file.size, 1024 + 4 * 1024);
    EXPECT_EQ(file.record.realTime, 100u);
    EXPECT_EQ(file.counts, std::vector<int32_t>(m.counts.begin(), m.counts.begin() + 1024));
}

TEST(JobMeasurement, LiveTimeStopModeComparesTheLiveTime) {
    EngineRig rig;
    auto& m = rig.modules.module(1);
    m.record.phaStopMode = 1;
    rig.engine.start(makeTable({{"ACQUIRE", "-1"}, {"END", ""}}));
    rig.timers.runUntil([&] { return rig.engine.view().timers.checkStat; });
    m.acquiring = false;
    m.record.realTime = 500; // real time far past the preset, live time not
    m.record.liveTime = 99;
    for (int i = 0; i < 10; ++i) rig.timers.step();
    EXPECT_TRUE(rig.engine.view().timers.checkStat);
    EXPECT_EQ(rig.engine.view().elapsedText, "99");
    m.record.liveTime = 100;
    EXPECT_TRUE(rig.timers.runToEnd());
}

struct WriteTimingCase {
    const char* name;
    bool waitRow;             // ACQUIRE 100 / WAIT -1 / WRITE instead of ACQUIRE 100 / WRITE
    bool writtenWhileRunning; // the file exists while the module still measures
};

class JobWriteTiming : public ::testing::TestWithParam<WriteTimingCase> {};

TEST_P(JobWriteTiming, WriteFollowsTheWaitRows) {
    const WriteTimingCase& c = GetParam();
    EngineRig rig;
    rig.engine.start(
        c.waitRow ? makeTable({{"ACQUIRE", "100"}, {"WAIT", "-1"}, {"WRITE", "w.dat"}, {"END", ""}})
                  : makeTable({{"ACQUIRE", "100"}, {"WRITE", "w.dat"}, {"END", ""}}));
    for (int i = 0; i < 60 && rig.engine.view().running; ++i) rig.timers.step();
    EXPECT_EQ(fs::exists(rig.file("w.dat")), c.writtenWhileRunning);
    EXPECT_TRUE(rig.modules.module(1).acquiring);
    if (c.writtenWhileRunning) {
        // Written during the measurement: the header says so.
        EXPECT_EQ(readSpectrum(rig.file("w.dat")).record.stopped, 0);
        return;
    }
    rig.modules.finish(1);
    EXPECT_TRUE(rig.timers.runToEnd());
    const SpectrumOnDisk file = readSpectrum(rig.file("w.dat"));
    EXPECT_EQ(file.record.stopped, 1);
    EXPECT_EQ(file.record.realTime, 100u);
    EXPECT_EQ(rig.modules.calls.front(), "preset 100");
}

INSTANTIATE_TEST_SUITE_P(Cases, JobWriteTiming,
                         ::testing::Values(WriteTimingCase{"WriteAtOnce", false, true},
                                           WriteTimingCase{"WaitMinusOne", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JobMeasurement, SecondWaitMinusOneGoesOnAtItsFirstTickAfterTheEnd) {
    EngineRig rig;
    rig.modules.autoFinish = true;
    rig.engine.start(
        makeTable({{"ACQUIRE", "-1"}, {"WAIT", "-1"}, {"WRITE", "x.dat"}, {"END", ""}}));
    rig.timers.runUntil([&] { return rig.engine.step() == 1 && rig.engine.view().timers.jobcon; });
    const int checks = rig.timers.fired(2);
    rig.timers.step(); // the WAIT -1 row
    ASSERT_TRUE(rig.engine.view().timers.checkStat);
    rig.timers.step();
    EXPECT_EQ(rig.timers.fired(2) - checks, 1);
    EXPECT_TRUE(rig.engine.view().timers.jobcon);
}

TEST(JobMeasurement, PresetZeroDoesNotStartAndTheJobGoesOn) {
    EngineRig rig;
    rig.modules.module(1).record.presetTime = 0;
    rig.engine.start(makeTable({{"ACQUIRE", "-1"}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd(20));
    EXPECT_EQ(rig.modules.starts, 0);
    ASSERT_FALSE(rig.log().empty());
    EXPECT_NE(rig.log().front().find("not started: the preset is 0"), std::string::npos);
}

// -------------------------------------------------------------------------------------------
// Loops

TEST(JobLoops, LoopThreeWritesNumberedFilesWithTheirPassLabels) {
    EngineRig rig;
    rig.modules.autoFinish = true;
    rig.engine.start(makeTable({{"LOOP", "3"},
                                {"ACQUIRE", "-1"},
                                {"WRITE", "s.dat"},
                                {"CLEAR", ""},
                                {"NEXT", ""},
                                {"END", ""}}));
    std::vector<std::string> labelsAtWrite;
    long long writes = 0;
    while (rig.engine.view().running && rig.timers.step()) {
        if (rig.engine.writeCounter() != writes) {
            writes = rig.engine.writeCounter();
            labelsAtWrite.push_back(rig.engine.loopLabel());
        }
    }
    EXPECT_EQ(labelsAtWrite, (std::vector<std::string>{"1／3", "2／3", "3／3"}));
    for (int pass = 1; pass <= 3; ++pass) {
        const SpectrumOnDisk file = readSpectrum(rig.file("s000" + std::to_string(pass) + ".dat"));
        ASSERT_EQ(file.counts.size(), 1024u) << pass;
        // Each file holds the measurement of its own pass.
        EXPECT_EQ(file.counts[5], pass * 1000 + 100000 + 5) << pass;
    }
    EXPECT_FALSE(fs::exists(rig.file("s.dat")));
    EXPECT_FALSE(fs::exists(rig.file("s0004.dat")));
}

struct LoopCountCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;
    int files; // WRITE rows executed
};

class JobLoopCounts : public ::testing::TestWithParam<LoopCountCase> {};

TEST_P(JobLoopCounts, BodyRunsTheGivenNumberOfTimes) {
    const LoopCountCase& c = GetParam();
    EngineRig rig;
    mca::JobTable table;
    mca::clearJobTable(table);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        table[k].code = mca::jobCommandCode(c.rows[k].first);
        table[k].setParameterText(c.rows[k].second);
    }
    rig.engine.start(table);
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(rig.engine.writeCounter(), c.files);
    for (int i = 1; i <= c.files; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.dat", i);
        EXPECT_TRUE(fs::exists(rig.file(name))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobLoopCounts,
    ::testing::Values(
        LoopCountCase{
            "LoopZero", {{"LOOP", "0"}, {"WRITE", "f.dat"}, {"NEXT", ""}, {"END", ""}}, 1},
        LoopCountCase{"LoopOne", {{"LOOP", "1"}, {"WRITE", "f.dat"}, {"NEXT", ""}, {"END", ""}}, 1},
        LoopCountCase{
            "LoopNegative", {{"LOOP", "-4"}, {"WRITE", "f.dat"}, {"NEXT", ""}, {"END", ""}}, 1},
        LoopCountCase{
            "LoopFour", {{"LOOP", "4"}, {"WRITE", "f.dat"}, {"NEXT", ""}, {"END", ""}}, 4},
        // The inner loop runs its own count on every outer pass.
        LoopCountCase{"InnerLoop",
                      {{"LOOP", "2"},
                       {"LOOP2", "3"},
                       {"WRITE", "f.dat"},
                       {"NEXT2", ""},
                       {"NEXT", ""},
                       {"END", ""}},
                      6},
        // A LOOP inside an active loop is ignored; its NEXT ends the outer loop.
        LoopCountCase{"SecondLoopIgnored",
                      {{"LOOP", "2"}, {"LOOP", "5"}, {"WRITE", "f.dat"}, {"NEXT", ""}, {"END", ""}},
                      2}),
    [](const auto& info) { return std::string(info.param.name); });

struct StrayRowCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;
    int beeps;
};

class JobStrayLoopRows : public ::testing::TestWithParam<StrayRowCase> {};

TEST_P(JobStrayLoopRows, ArePassedOver) {
    const StrayRowCase& c = GetParam();
    EngineRig rig;
    mca::JobTable table;
    mca::clearJobTable(table);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        table[k].code = mca::jobCommandCode(c.rows[k].first);
        table[k].setParameterText(c.rows[k].second);
    }
    rig.engine.start(table);
    EXPECT_TRUE(rig.timers.runToEnd(50));
    EXPECT_EQ(rig.window.beeps, c.beeps);
    EXPECT_TRUE(fs::exists(rig.file("g.dat")));
    EXPECT_EQ(rig.log().size(), c.rows.size()); // every row ran once
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobStrayLoopRows,
    ::testing::Values(
        StrayRowCase{"Loop2OutsideLoop", {{"LOOP2", "3"}, {"WRITE", "g.dat"}, {"END", ""}}, 1},
        StrayRowCase{"Next2OutsideLoop", {{"WRITE", "g.dat"}, {"NEXT2", ""}, {"END", ""}}, 1},
        StrayRowCase{
            "NextWithoutLoop", {{"NEXT", ""}, {"WRITE", "g.dat"}, {"NEXT", ""}, {"END", ""}}, 0},
        StrayRowCase{
            "BitCommands",
            {{"INBIT", ""}, {"OUTBIT", ""}, {"RESETBIT", ""}, {"WRITE", "g.dat"}, {"END", ""}},
            0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobLoops, UnknownAndFreeCodesArePassedOverWithALogLine) {
    EngineRig rig;
    mca::JobTable table = makeTable({{"WRITE", "g.dat"}, {"WRITE", "g.dat"}, {"END", ""}});
    table[0].code = mca::kJobFree;
    table[1].code = mca::kJobUnknown;
    table[2] = table[0];
    table[2].code = mca::kJobWrite;
    table[3].code = mca::kJobEnd;
    rig.engine.start(table);
    EXPECT_TRUE(rig.timers.runToEnd(50));
    const auto log = rig.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("code -1"), std::string::npos);
    EXPECT_NE(log[1].find("code 21"), std::string::npos);
}

// -------------------------------------------------------------------------------------------
// Timed waits and Stop

TEST(JobWait, WaitFiveShowsFiveToOneAndGoesOnAtTheFifthSecond) {
    EngineRig rig;
    rig.engine.start(makeTable({{"WAIT", "5"}, {"WRITE", "after.dat"}, {"END", ""}}));
    rig.timers.step();
    std::vector<std::string> shown{rig.engine.view().statusText};
    EXPECT_EQ(rig.engine.view().modeText, "Wait");
    // A stray timeout of the row timer or the check timer neither runs the next row nor counts.
    rig.engine.jobconTick();
    rig.engine.checkStatTick();
    EXPECT_EQ(rig.engine.step(), 1);
    EXPECT_EQ(rig.engine.view().statusText, "5");
    while (rig.engine.view().timers.wait) {
        rig.timers.step();
        if (rig.engine.view().timers.wait) shown.push_back(rig.engine.view().statusText);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(rig.timers.fired(1), 5);
    EXPECT_EQ(rig.timers.now(), 500 + 5000);
    EXPECT_EQ(rig.engine.view().modeText, "PHA");
    EXPECT_FALSE(fs::exists(rig.file("after.dat")));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_TRUE(fs::exists(rig.file("after.dat")));
}

// Stopped while a WAIT counts: the mode label shows the module's mode again, not "Wait"; the
// next Start shows no loop counts of the run before.
TEST(JobWait, StopDuringAWaitShowsTheModeAgain) {
    EngineRig rig;
    rig.engine.start(makeTable({{"LOOP", "2"}, {"WAIT", "5"}, {"NEXT", ""}, {"END", ""}}));
    for (int i = 0; i < 3; ++i) rig.timers.step();
    ASSERT_EQ(rig.engine.view().modeText, "Wait");
    EXPECT_TRUE(rig.engine.view().loopShown);
    rig.engine.stop();
    EXPECT_EQ(rig.engine.view().modeText, "PHA");
    rig.engine.start(makeTable({{"WAIT", "5"}, {"END", ""}}));
    EXPECT_FALSE(rig.engine.view().loopShown);
    EXPECT_EQ(rig.engine.loopLabel(), "");
}

struct StopCase {
    const char* name;
    const char* waitRow; // parameter of the WAIT row
};

class JobStopDuringWait : public ::testing::TestWithParam<StopCase> {};

TEST_P(JobStopDuringWait, EndsAtOnceAndTheModuleMeasuresOn) {
    EngineRig rig;
    rig.engine.start(makeTable(
        {{"ACQUIRE", "100"}, {"WAIT", GetParam().waitRow}, {"WRITE", "never.dat"}, {"END", ""}}));
    rig.timers.runUntil([&] { return rig.engine.step() == 2; });
    ASSERT_TRUE(rig.engine.view().timers.wait || rig.engine.view().timers.checkStat);
    rig.engine.stop();
    EXPECT_FALSE(rig.engine.view().running);
    EXPECT_FALSE(rig.engine.view().timers.jobcon || rig.engine.view().timers.wait ||
                 rig.engine.view().timers.checkStat);
    EXPECT_EQ(rig.engine.view().statusText, "STATUS");
    EXPECT_TRUE(rig.modules.module(1).acquiring);
    EXPECT_EQ(std::count(rig.modules.calls.begin(), rig.modules.calls.end(), "stop"), 0);
    // A tick that was already queued does nothing.
    rig.engine.waitTick();
    rig.engine.checkStatTick();
    rig.engine.jobconTick();
    EXPECT_FALSE(fs::exists(rig.file("never.dat")));
    EXPECT_NE(rig.log().back().find("stopped by the operator at row 2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobStopDuringWait,
                         ::testing::Values(StopCase{"TimedWait", "10"},
                                           StopCase{"MeasurementWait", "-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JobWait, WakeupHoldsTheJobUntilEveryFieldIsReached) {
    EngineRig rig;
    rig.clock.time = {2024, 5, 1, 12, 10, 0};
    rig.engine.start(makeTable({{"WAKEUP", "2024/05/01 12:30:00"}, {"END", ""}}));
    for (int i = 0; i < 5; ++i) rig.timers.step();
    EXPECT_TRUE(rig.engine.view().running);
    EXPECT_EQ(rig.engine.view().statusText, "Wakeup");
    EXPECT_EQ(rig.engine.view().currentRow, 1);
    rig.clock.time = {2024, 5, 1, 12, 30, 0};
    EXPECT_TRUE(rig.timers.runToEnd(5));
    EXPECT_TRUE(rig.engine.view().wakeupDone);
    EXPECT_NE(rig.log()[rig.log().size() - 2].find("wake-up time reached"), std::string::npos);
}

// At 13:33 a wake-up at 12:59 of the same day is past: the row runs at once and the log says so.
TEST(JobWait, WakeupAlreadyPastRunsAtOnce) {
    EngineRig rig;
    rig.clock.time = {2026, 12, 13, 13, 33, 0};
    rig.engine.start(makeTable({{"WAKEUP", "2026/12/13 12:59:00"}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd(5));
    bool said = false;
    for (const auto& line : rig.log())
        said = said || line.find("already past when the row was reached") != std::string::npos;
    EXPECT_TRUE(said);
}

// -------------------------------------------------------------------------------------------
// Print requests

TEST(JobPrint, SecondHcopyWaitsUntilTheFirstRequestIsTaken) {
    EngineRig rig;
    rig.engine.start(makeTable(
        {{"HCOPY", ""}, {"HCOPY", ""}, {"PRINTROI", "7"}, {"PRINTROI", ""}, {"END", ""}}));
    rig.timers.step();
    EXPECT_TRUE(rig.print.pending());
    for (int i = 0; i < 4; ++i) rig.timers.step();
    EXPECT_EQ(rig.engine.view().currentRow, 2);
    EXPECT_EQ(rig.engine.step(), 1);

    // The main window's tick takes it; it cannot print and says so in the log.
    auto taken = rig.print.take();
    EXPECT_EQ(taken.kind, jobs::PrintRequest::HardCopy);
    rig.engine.reportPrint(taken.kind, taken.roiNumber, false, "no printer");
    EXPECT_NE(rig.log().back().find("hard copy not printed: no printer"), std::string::npos);
    // A hard copy that went to a PDF file is not logged as printed: the file is named.
    rig.engine.reportPrint(jobs::PrintRequest::HardCopy, 0, true,
                           "written to the PDF file /out/Spektola-job.pdf");
    EXPECT_NE(rig.log().back().find("hard copy written to the PDF file /out/Spektola-job.pdf"),
              std::string::npos)
        << rig.log().back();
    rig.engine.reportPrint(jobs::PrintRequest::HardCopy, 0, true, "");
    EXPECT_NE(rig.log().back().find("hard copy printed"), std::string::npos);
    rig.timers.step();
    EXPECT_EQ(rig.engine.step(), 2);

    rig.print.take();
    rig.timers.step();
    taken = rig.print.take();
    EXPECT_EQ(taken.kind, jobs::PrintRequest::RoiReport);
    EXPECT_EQ(taken.roiNumber, 7);
    rig.timers.step();
    taken = rig.print.take();
    EXPECT_EQ(taken.roiNumber, 7); // an empty parameter keeps the last ROI number
    EXPECT_TRUE(rig.timers.runToEnd(5));
}

TEST(JobPrint, StopDropsAPendingRequest) {
    EngineRig rig;
    rig.engine.start(makeTable({{"HCOPY", ""}, {"HCOPY", ""}, {"END", ""}}));
    rig.timers.step();
    rig.engine.stop();
    EXPECT_FALSE(rig.print.pending());
}

// -------------------------------------------------------------------------------------------
// Files

TEST(JobFiles, AscExtensionWritesTheAsciiFormatAndOtherNamesTheBinaryOne) {
    EngineRig rig;
    rig.engine.start(
        makeTable({{"WRITE", "s.ASC"}, {"WRITE", "b.txt"}, {"WRITE", "plain"}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    const std::vector<uint8_t> ascii = testutil::readAll(rig.file("s.ASC"));
    const std::string text(ascii.begin(), ascii.end());
    EXPECT_EQ(text.rfind("    -------<<", 0), 0u);
    EXPECT_NE(text.find("MCA Data File,s.ASC\r\n"), std::string::npos);
    EXPECT_EQ(readSpectrum(rig.file("b.txt")).size, 1024 + 4096);
    // No ".dat" is appended to a job's name.
    EXPECT_EQ(readSpectrum(rig.file("plain")).size, 1024 + 4096);
    EXPECT_FALSE(fs::exists(rig.file("plain.dat")));
}

TEST(JobFiles, ImageSideFileFollowsTheRecordSetting) {
    EngineRig rig;
    rig.modules.module(1).record.imageSideFile = '1';
    rig.engine.start(makeTable(
        {{"WRITE", "one.dat"}, {"LOOP", "2"}, {"WRITE", "sub/p.dat"}, {"NEXT", ""}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(rig.window.images,
              (std::vector<std::string>{rig.file("one.img"), rig.file("sub/p0001.bmp"),
                                        rig.file("sub/p0002.bmp")}));
}

TEST(JobFiles, FailedWriteIsLoggedAndShownAndTheJobGoesOn) {
    EngineRig rig;
    std::ofstream(rig.file("blocker")) << "x"; // a file where a folder should be
    rig.engine.start(makeTable({{"LOOP", "2"},
                                {"WRITE", "blocker/s.dat"},
                                {"NEXT", ""},
                                {"WRITE", "ok.dat"},
                                {"END", ""}}));
    std::vector<std::string> bars;
    while (rig.engine.view().running && rig.timers.step())
        if (!rig.engine.view().statusBar.empty()) bars.push_back(rig.engine.view().statusBar);
    EXPECT_TRUE(fs::exists(rig.file("ok.dat")));
    const auto log = rig.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[0].find("folder"), std::string::npos); // the folder could not be made at Start
    int failures = 0;
    for (const auto& line : log) failures += line.find("not written") != std::string::npos;
    EXPECT_EQ(failures, 2);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.front().rfind("not written", 0), 0u);
    // The counter advanced on the failed passes: the write after the loop is not numbered.
    EXPECT_EQ(rig.engine.writeCounter(), 2);
}

TEST(JobFiles, FoldersAreMadeAtStartOnlyForWriteRowsBeforeEnd) {
    EngineRig rig;
    rig.engine.start(makeTable(
        {{"WRITE", "day1/a.dat"}, {"READ", "rd/a.dat"}, {"END", ""}, {"WRITE", "old/a.dat"}}));
    EXPECT_TRUE(fs::is_directory(rig.file("day1")));
    EXPECT_FALSE(fs::exists(rig.file("rd")));
    EXPECT_FALSE(fs::exists(rig.file("old")));
}

struct ReadCase {
    const char* name;
    int channels;
    bool read;
};

class JobRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JobRead, OnlyUsableChannelCountsAreRead) {
    const ReadCase& c = GetParam();
    EngineRig rig;
    mca::McaStatus record = mca::defaultStatus();
    record.phaMemorySize = static_cast<int16_t>(c.channels);
    std::vector<int32_t> counts(static_cast<std::size_t>(c.channels), 42);
    ASSERT_EQ(mca::writeSpectrumFile(rig.file("in.dat"), record, counts, 0).result,
              mca::kSpectrumWritten);
    rig.engine.start(makeTable({{"READ", "in.dat"}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(rig.modules.reads, c.read ? 1 : 0);
    // Channels above N keep their counts; a refused file leaves the work slot as it was.
    EXPECT_EQ(rig.modules.workCounts[0], c.read ? 42 : 7);
    EXPECT_EQ(rig.modules.workCounts[static_cast<std::size_t>(c.channels)], 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobRead,
                         ::testing::Values(ReadCase{"Sixteen", 16, false},
                                           ReadCase{"ThirtyTwo", 32, false},
                                           ReadCase{"SixtyFour", 64, true},
                                           ReadCase{"FourThousand", 4096, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JobFiles, ReadInsideALoopTakesNumberedNames) {
    EngineRig rig;
    mca::McaStatus record = mca::defaultStatus();
    record.phaMemorySize = 64;
    for (int i = 1; i <= 2; ++i) {
        std::vector<int32_t> counts(64, i);
        char name[16];
        std::snprintf(name, sizeof name, "r%04d.dat", i);
        ASSERT_EQ(mca::writeSpectrumFile(rig.file(name), record, counts, 0).result,
                  mca::kSpectrumWritten);
    }
    rig.engine.start(makeTable({{"LOOP", "2"}, {"READ", "r.dat"}, {"NEXT", ""}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(rig.modules.reads, 2);
    EXPECT_EQ(rig.modules.workCounts[0], 2);
    EXPECT_EQ(rig.engine.readCounter(), 2);
}

// -------------------------------------------------------------------------------------------
// PROGRAM

TEST(JobProgram, TheJobWaitsForTheProgramWithoutBlockingTheTick) {
    EngineRig rig;
    const std::string script = rig.file("tool.sh");
    std::ofstream(script) << "#!/bin/sh\n";
    fs::permissions(script, fs::perms::owner_all);
    rig.engine.start(makeTable({{"PROGRAM", "tool.sh"}, {"WRITE", "after.dat"}, {"END", ""}}));
    rig.timers.step();
    EXPECT_EQ(rig.program.started, (std::vector<std::string>{script}));
    EXPECT_TRUE(rig.window.programShown);
    for (int i = 0; i < 10; ++i) rig.timers.step();
    EXPECT_EQ(rig.engine.view().currentRow, 1);
    EXPECT_FALSE(fs::exists(rig.file("after.dat")));
    EXPECT_NE(rig.log().front().find("pid 4242"), std::string::npos);
    rig.program.end = "exit status 3";
    rig.program.running = false;
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_FALSE(rig.window.programShown);
    EXPECT_TRUE(fs::exists(rig.file("after.dat")));
    // The program's end is logged on its row, with how it ended.
    const std::vector<std::string> log = rig.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[1].find("\trow 1\tPROGRAM"), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("ended " + script + ", pid 4242: exit status 3"), std::string::npos)
        << log[1];
}

struct ProgramRefusedCase {
    const char* name;
    jobs::Flavor flavor;
    const char* file;
    bool makeFile;
    std::vector<std::string> messages;
};

class JobProgramRefused : public ::testing::TestWithParam<ProgramRefusedCase> {};

TEST_P(JobProgramRefused, IsReportedAsTheProgramSaysAndTheJobGoesOn) {
    const ProgramRefusedCase& c = GetParam();
    EngineRig rig(c.flavor);
    if (c.makeFile) std::ofstream(rig.file(c.file)) << "text";
    rig.engine.start(makeTable({{"PROGRAM", c.file}, {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd(10));
    EXPECT_TRUE(rig.program.started.empty());
    EXPECT_EQ(rig.window.messages, c.messages);
    EXPECT_NE(rig.log().front().find("not an executable file"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobProgramRefused,
    ::testing::Values(ProgramRefusedCase{"SingleMissing",
                                         jobs::Flavor::SingleModule,
                                         "none.exe",
                                         false,
                                         {"プログラムが実行できません!"}},
                      ProgramRefusedCase{"SingleText",
                                         jobs::Flavor::SingleModule,
                                         "notes.txt",
                                         true,
                                         {"プログラムが実行できません!"}},
                      ProgramRefusedCase{
                          "ControllerText", jobs::Flavor::Controller, "notes.txt", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// -------------------------------------------------------------------------------------------
// Display pause and start refusals

TEST(JobStart, RefusesEmptyJobsAndMissingModules) {
    EngineRig rig;
    EXPECT_EQ(rig.engine.start(makeTable({{"END", ""}})), jobs::StartResult::EmptyJob);
    rig.modules.modules.clear();
    EXPECT_EQ(rig.engine.start(makeTable({{"WAIT", "1"}, {"END", ""}})),
              jobs::StartResult::NotConnected);
    EXPECT_FALSE(rig.engine.view().running);
}

TEST(JobStart, EveryPauseOfTheDisplayIsUndone) {
    EngineRig rig;
    rig.modules.autoFinish = true;
    rig.engine.start(makeTable({{"LOOP", "2"},
                                {"ACQUIRE", "-1"},
                                {"READ", "missing.dat"},
                                {"WRITE", "p.dat"},
                                {"CLEAR", ""},
                                {"STOP", ""},
                                {"NEXT", ""},
                                {"END", ""}}));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(rig.window.pauseDepth, 0);
    EXPECT_EQ(rig.window.maxPauseDepth, 1);
}

TEST(JobStart, TableWithoutEndStaysRunningUntilStop) {
    EngineRig rig;
    mca::JobTable table;
    mca::clearJobTable(table);
    for (auto& e : table) e.code = mca::kJobInBit;
    rig.engine.start(table);
    rig.timers.runUntil([&] { return !rig.engine.view().timers.jobcon; }, 200);
    EXPECT_TRUE(rig.engine.view().running);
    EXPECT_EQ(rig.engine.step(), 100);
    EXPECT_EQ(rig.log().size(), 101u);
    rig.engine.stop();
    EXPECT_FALSE(rig.engine.view().running);
}

} // namespace

namespace {

// -------------------------------------------------------------------------------------------
// The job log

TEST(JobLogFile, LinesAreAppendedWithDateTimeAndTabSeparatedFields) {
    testutil::TempDir dir;
    const std::string path = jobs::jobLogPath(dir.path().string(), "Spektola");
    EXPECT_EQ(path, dir.file("Spektola.joblog"));
    std::ofstream(path) << "earlier run\n";
    jobs::JobLog log(path);
    EXPECT_TRUE(log.append({2024, 5, 1, 9, 7, 3}, {"row 1", "WAIT", "5", "wait ended"}));
    // A parameter cannot break the line or add a field.
    EXPECT_TRUE(log.append({2024, 12, 31, 23, 59, 59}, {"row 2", "WRITE", "a\tb\nc", "x"}));
    EXPECT_EQ(
        jobtest::readLines(path),
        (std::vector<std::string>{"earlier run", "2024/05/01 09:07:03\trow 1\tWAIT\t5\twait ended",
                                  "2024/12/31 23:59:59\trow 2\tWRITE\ta b c\tx"}));
    EXPECT_EQ(log.lastLine(), "2024/12/31 23:59:59\trow 2\tWRITE\ta b c\tx");
}

TEST(JobLogFile, ALogThatCannotBeWrittenIsShownAndTheJobGoesOn) {
    EngineRig rig;
    const std::string logPath = rig.file("missing-folder/Spektola.joblog");
    jobs::JobEngine engine({jobs::Flavor::SingleModule, rig.dir.path().string(), logPath},
                           {rig.modules, rig.window, rig.program, rig.print, rig.clock});
    jobtest::TimerDriver timers(engine, 500, 1000, 100);
    engine.start(makeTable({{"WRITE", "w.dat"}, {"END", ""}}));
    EXPECT_TRUE(timers.runToEnd());
    EXPECT_TRUE(fs::exists(rig.file("w.dat")));
    EXPECT_EQ(engine.view().lastLogLine.rfind("job log " + logPath + " not written (", 0), 0u)
        << engine.view().lastLogLine;
    EXPECT_NE(engine.view().lastLogLine.find("\trow 2\tEND"), std::string::npos);
}

} // namespace
