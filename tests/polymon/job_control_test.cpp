// SPDX-License-Identifier: Apache-2.0
// The controller's job control against simulated modules: every module command on all connected
// modules, one file per module with "$" numbering, the older job file format, the save name and
// a long unattended run with its job log.
#include "polymon_fixture.h"
#include "support/job_table.h"

#include "core/job_control.h"

#include "common/job_file.h"
#include "common/spectrum_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace polymon {
namespace {

using testutil::PolymonFixture;
using testutil::serialOf;

std::string modules(int count) {
    std::string config;
    for (int n = 1; n <= count; ++n) config += "[module " + serialOf(n) + "]\nrate = 20000\n";
    return config;
}

using testutil::jobTable;

struct JobFixture : PolymonFixture {
    explicit JobFixture(int count) : PolymonFixture(modules(18)) {
        controller->startup();
        (void)count;
    }
    ~JobFixture() {
        // The simulated modules stay open across fixtures unless closed.
        for (int n = 1; n <= kLastModule; ++n)
            if (controller->connected(n)) controller->disconnectModule(n, false);
    }
    void connect(std::initializer_list<int> ns) {
        for (int n : ns) {
            writeSetup(n);
            ASSERT_TRUE(controller->connectModule(n));
        }
    }
    // The timers' ticks in their order, with the polling between them, until the job ends.
    // `afterTick` sees the runner after every JobconTimer tick.
    bool run(const mca::JobTable& t, int maxTicks = 20000,
             const std::function<void()>& afterTick = {}) {
        if (runner.start(t) != ::jobs::StartResult::Started) return false;
        for (int i = 0; i < maxTicks && runner.running(); ++i) {
            const ::jobs::TimerStates s = runner.view().timers;
            if (s.jobcon) {
                runner.engine().jobconTick();
                runner.servePrintRequest();
                if (afterTick) afterTick();
            }
            if (s.wait) runner.engine().waitTick();
            if (s.checkStat) runner.engine().checkStatTick();
            for (int p = 0; p < 4; ++p) controller->pollOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !runner.running();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    std::vector<std::string> logLines() const {
        std::ifstream in(runner.logPath());
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    PolymonJobRunner runner{*controller};
};

acq::Counts countsOf(Controller& c, int n) {
    mca::McaStatus r;
    acq::Counts counts;
    c.module(n).copy(&r, &counts);
    return counts;
}

// The counts a spectrum file holds, read back.
std::vector<int32_t> fileCounts(const std::string& path, mca::McaStatus* header = nullptr) {
    mca::McaStatus r = mca::defaultStatus();
    std::array<int32_t, mca::kMaxChannels> c{};
    const mca::SpectrumRead read = mca::readSpectrumFile(path, r, c);
    if (read.result != 0) return {};
    if (header) *header = r;
    return {c.begin(), c.begin() + read.channels};
}

TEST(PolymonJob, AcquireWaitWriteOnTwoModules) {
    JobFixture f(4);
    f.connect({1, 4});
    ASSERT_TRUE(f.run(
        jobTable({{mca::kJobAcquire, "600"}, {mca::kJobWait, "-1"}, {mca::kJobWrite, "run"}})));
    for (int n : {1, 4}) {
        const mca::McaStatus r = f.controller->module(n).record();
        EXPECT_EQ(r.presetTime, 600u) << n;
        EXPECT_EQ(r.stopped, 0) << n;
        const std::string p = f.path(n == 1 ? "run.#01" : "run.#04");
        mca::McaStatus header;
        const std::vector<int32_t> counts = fileCounts(p, &header);
        ASSERT_EQ(counts.size(), static_cast<std::size_t>(r.phaMemorySize)) << p;
        EXPECT_EQ(counts[0], static_cast<int32_t>(r.liveTime));
        EXPECT_EQ(counts[1], static_cast<int32_t>(r.realTime));
        const acq::Counts now = countsOf(*f.controller, n);
        EXPECT_TRUE(std::equal(counts.begin() + 2, counts.end(), now.begin() + 2)) << p;
    }
    EXPECT_FALSE(std::filesystem::exists(f.path("run.#02")));
}

TEST(PolymonJob, LoopNumbersFilesPerPass) {
    struct Case {
        std::string parameter;
        std::vector<std::string> names;
    };
    const Case cases[] = {{"d$$$", {"d001.#02", "d002.#02", "d003.#02"}},
                          {"run", {"run1.#02", "run2.#02", "run3.#02"}}};
    for (const Case& c : cases) {
        JobFixture f(2);
        f.connect({2});
        ASSERT_TRUE(f.run(jobTable({{mca::kJobLoop, "3"},
                                    {mca::kJobAcquire, "-1"},
                                    {mca::kJobWait, "-1"},
                                    {mca::kJobWrite, c.parameter},
                                    {mca::kJobClear, ""},
                                    {mca::kJobNext, ""}})));
        for (const std::string& name : c.names)
            EXPECT_TRUE(std::filesystem::exists(f.path(name))) << name;
        EXPECT_FALSE(std::filesystem::exists(f.path(c.parameter + ".#02")));
    }
}

TEST(PolymonJob, StartRefusedWithoutModuleOrJob) {
    JobFixture f(1);
    EXPECT_EQ(f.runner.start(jobTable({{mca::kJobAcquire, "5"}})),
              ::jobs::StartResult::NotConnected);
    f.connect({1});
    EXPECT_EQ(f.runner.start(jobTable({})), ::jobs::StartResult::EmptyJob);
    EXPECT_FALSE(f.runner.running());
}

TEST(PolymonJob, ProgramStartsOnlyAnExecutable) {
    JobFixture f(1);
    f.connect({1});
    const std::string script = f.path("mark.sh");
    std::ofstream(script) << "#!/bin/sh\ntouch \"" << f.path("ran") << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(f.path("notes.txt")) << "text\n";
    ASSERT_TRUE(f.run(jobTable({{mca::kJobProgram, "notes.txt"}, {mca::kJobProgram, "mark.sh"}})));
    EXPECT_TRUE(testutil::waitUntil([&] { return std::filesystem::exists(f.path("ran")); }));
    const std::vector<std::string> log = f.logLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[0].find("notes.txt"), std::string::npos);
}

TEST(PolymonJobFile, LoadsOnlyTheTwoSizes) {
    testutil::TempDir dir;
    std::vector<uint8_t> old(mca::kOldJobFileBytes, 0);
    for (int i = 0; i < mca::kJobRows; ++i)
        old[static_cast<std::size_t>(34 * i)] = 0xff,
                                          old[static_cast<std::size_t>(34 * i + 1)] = 0xff;
    old[0] = mca::kJobWrite;
    old[1] = 0;
    const std::string param(31, 'x');
    std::copy(param.begin(), param.end(), old.begin() + 2);
    old[34] = mca::kJobEnd;
    old[35] = 0;
    const std::string p3400 = dir.file("old.job");
    std::ofstream(p3400, std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    mca::JobTable t{};
    mca::clearJobTable(t);
    ASSERT_EQ(mca::readJobFileBySize(p3400, t), mca::JobFileResult::Ok);
    EXPECT_EQ(t[0].code, mca::kJobWrite);
    EXPECT_EQ(t[0].parameterText(), param);
    EXPECT_EQ(t[1].code, mca::kJobEnd);

    const std::string p1000 = dir.file("short.job");
    std::ofstream(p1000, std::ios::binary) << std::string(1000, '\0');
    mca::JobTable u = t;
    EXPECT_EQ(mca::readJobFileBySize(p1000, u), mca::JobFileResult::WrongSize);
    EXPECT_EQ(u[0].parameterText(), param);
}

TEST(PolymonJobFile, SaveNameEndsInJob) {
    const std::pair<QString, QString> cases[] = {{"jobs/day1.txt", "jobs/day1.JOB"},
                                                 {"jobs\\day1.txt", "jobs\\day1.JOB"},
                                                 {"night", "night.JOB"},
                                                 {"a.b/run", "a.b/run.JOB"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(polymonJobSaveName(in), out) << in.toStdString();
}

// A night of measurements in miniature: 20 passes over four modules; every file holds what its
// module held when the row wrote it, and the log has a line for every row and module.
TEST(PolymonJob, LongLoopWritesEveryModuleEveryPass) {
    JobFixture f(4);
    f.connect({1, 2, 3, 4});
    const mca::JobTable t = jobTable({{mca::kJobLoop, "20"},
                                      {mca::kJobClear, ""},
                                      {mca::kJobAcquire, "3"},
                                      {mca::kJobWait, "-1"},
                                      {mca::kJobWrite, "night/n$$"},
                                      {mca::kJobNext, ""}});
    std::filesystem::create_directories(f.path("night"));
    long long checked = 0;
    int mismatches = 0, files = 0;
    ASSERT_TRUE(f.run(t, 200000, [&] {
        const long long done = f.runner.engine().writeCounter();
        if (done == checked) return;
        checked = done;
        char number[8];
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(done));
        for (int n = 1; n <= 4; ++n) {
            const std::string p =
                f.path("night/n" + std::string(number) + ".#0" + std::to_string(n));
            const std::vector<int32_t> c = fileCounts(p);
            const acq::Counts now = countsOf(*f.controller, n);
            ++files;
            if (c.size() < 3 || !std::equal(c.begin() + 2, c.end(), now.begin() + 2)) ++mismatches;
        }
    }));
    EXPECT_EQ(files, 80);
    EXPECT_EQ(mismatches, 0);
    // Every executed row has its line: "date time<TAB>row N<TAB>COMMAND<TAB>parameter<TAB>outcome",
    // a WRITE one per module, naming the file it wrote.
    std::map<std::string, int> perRow;
    std::set<std::string> written;
    for (const std::string& l : f.logLines()) {
        std::vector<std::string> fields;
        std::stringstream in(l);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        ASSERT_GE(fields.size(), 5u) << l;
        ++perRow[fields[1] + " " + fields[2]];
        if (fields[2] == "WRITE") written.insert(fields[4].substr(0, fields[4].find(" (")));
    }
    const std::map<std::string, int> expected = {
        {"row 1 LOOP", 1},   {"row 2 CLEAR", 20}, {"row 3 ACQUIRE", 20}, {"row 4 WAIT", 20},
        {"row 5 WRITE", 80}, {"row 6 NEXT", 20},  {"row 7 END", 1}};
    EXPECT_EQ(perRow, expected);
    EXPECT_EQ(written.size(), 80u); // 20 passes x 4 modules, each its own file
    EXPECT_TRUE(written.count("module 4: written " + f.path("night/n20.#04"))) << *written.rbegin();
}

} // namespace
} // namespace polymon
