// SPDX-License-Identifier: Apache-2.0
// A job run against the simulated module at a high time scale, through a module port written
// here directly over the device library: a polling thread reads the module into a slot under the
// acquisition lock, as the programs do, and the job writes what the polls left there.
#include "job_fakes.h"

#include "jobs/process_program.h"
#include "tessmux/tessmux.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using jobtest::makeTable;
namespace fs = std::filesystem;
constexpr int kChannels = 1024;

class TessmuxModule : public jobs::ModulePort {
public:
    explicit TessmuxModule(const char* serial) {
        handle_ = Mca_Open_Dll(serial);
        record_ = mca::defaultStatus();
        record_.mcaNumber = 1;
        record_.mode = mca::kModePha;
        record_.phaMemorySize = kChannels;
        record_.phaTimeUnit = 6; // 1 s
        record_.phaStopMode = 0; // real time
        record_.presetTime = 60;
        record_.stopped = 1;
        if (handle_ >= 0) poller_ = std::thread([this] { poll(); });
    }
    ~TessmuxModule() override {
        quit_ = true;
        if (poller_.joinable()) poller_.join();
        if (handle_ >= 0) {
            Mca_Stop_Dll(handle_);
            Mca_Close_Dll(handle_);
        }
    }
    bool opened() const { return handle_ >= 0; }

    // The module's own counts read at the moment of each snapshot.
    std::vector<std::vector<int32_t>> deviceAtWrite;
    std::vector<std::vector<int32_t>> written;

    std::vector<int> connectedModules() const override { return {1}; }
    void setPreset(uint32_t preset) override {
        std::lock_guard lock(mutex_);
        record_.presetTime = preset;
    }
    int start() override {
        std::lock_guard lock(mutex_);
        mca::stampStartTime(record_, mca::currentDateTime());
        for (int r :
             {int{Adc_Lld_Dll(handle_, record_.lld)}, int{Adc_Uld_Dll(handle_, record_.uld)},
              int{Adc_Zero_Dll(handle_, record_.zero)},
              int{Mca_Preset_Dll(handle_, record_.phaMemorySize, record_.presetTime,
                                 record_.phaTimeUnit, record_.phaStopMode)},
              int{Mca_Start_Dll(handle_)}})
            if (r < 0) return r;
        record_.stopped = 0;
        return 0;
    }
    void markAcquiring() override {
        std::lock_guard lock(mutex_);
        record_.stopped = 0;
    }
    int stop() override {
        std::lock_guard lock(mutex_);
        record_.stopped = 1;
        return Mca_Stop_Dll(handle_);
    }
    int clear() override {
        std::lock_guard lock(mutex_);
        std::fill(counts_.begin(), counts_.begin() + kChannels, 0);
        return Mca_Clr_Dll(handle_);
    }
    std::vector<jobs::ModuleState> states() const override {
        std::lock_guard lock(mutex_);
        return {{1, record_.stopped == 0, record_.mode, record_.phaStopMode, record_.presetTime,
                 record_.liveTime, record_.realTime}};
    }
    bool snapshot(int number, jobs::ModuleSnapshot& out) override {
        if (number != 1) return false;
        std::lock_guard lock(mutex_);
        out.number = 1;
        out.record = record_;
        out.counts.assign(counts_.begin(), counts_.end());
        std::vector<uint32_t> device(kChannels);
        Mca_Read_Dll(handle_, kChannels, device.data());
        deviceAtWrite.emplace_back(device.begin(), device.end());
        written.emplace_back(counts_.begin(), counts_.begin() + kChannels);
        return true;
    }
    void readTarget(mca::McaStatus& record,
                    std::span<int32_t, mca::kMaxChannels> counts) const override {
        record = work_;
        std::fill(counts.begin(), counts.end(), 0);
    }
    void storeRead(const mca::McaStatus& record,
                   std::span<const int32_t, mca::kMaxChannels>) override {
        work_ = record;
    }

private:
    // Status first, then the counts: the poll that first reports the module stopped also
    // carries its final counts.
    void poll() {
        std::vector<uint32_t> buffer(kChannels);
        while (!quit_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard lock(mutex_);
            int32_t live = -1, real = -1;
            const int16_t status = Mca_Sts_Dll(handle_, &live, &real);
            if (Mca_Read_Dll(handle_, kChannels, buffer.data()) == 0)
                for (int i = 0; i < kChannels; ++i) counts_[i] = static_cast<int32_t>(buffer[i]);
            if (status == 0 || status == 1) {
                record_.stopped = status;
                record_.liveTime = static_cast<uint32_t>(live);
                record_.realTime = static_cast<uint32_t>(real);
                counts_[0] = live;
                counts_[1] = real;
            }
        }
    }

    int16_t handle_ = -1;
    mutable std::mutex mutex_;
    mca::McaStatus record_{};
    mca::McaStatus work_ = mca::defaultStatus();
    std::array<int32_t, mca::kMaxChannels> counts_{};
    std::thread poller_;
    std::atomic<bool> quit_{false};
};

// A private state folder for the simulated modules; 1000 module seconds per wall second.
class SimulatedModules {
public:
    SimulatedModules() {
        setenv("TESSMUX_STATE_DIR", dir_.file("state").c_str(), 1);
        setenv("TESSMUX_TIME_SCALE", "1000", 1);
        setenv("TESSMUX_SEED", "11", 1);
        unsetenv("TESSMUX_CONFIG");
    }

private:
    testutil::TempDir dir_;
};

TEST(JobEndToEnd, LoopOfThreeWritesTheModulesCountsOfEachPass) {
    SimulatedModules sim;
    testutil::TempDir folder;
    TessmuxModule module("E2E1");
    ASSERT_TRUE(module.opened());
    jobtest::FakeWindow window;
    jobs::DetachedProgramPort program;
    jobs::PrintRequestSlot print;
    jobs::SystemClock clock;
    const std::string logPath = folder.file("Spektola.joblog");
    jobs::JobEngine engine({jobs::Flavor::SingleModule, folder.path().string(), logPath},
                           {module, window, program, print, clock});
    jobtest::TimerDriver timers(engine, 500, 1000, 100);

    ASSERT_EQ(engine.start(makeTable({{"LOOP", "3"},
                                      {"ACQUIRE", "-1"},
                                      {"WRITE", "s.dat"},
                                      {"CLEAR", ""},
                                      {"NEXT", ""},
                                      {"END", ""}})),
              jobs::StartResult::Started);
    // 100 ms of the job's timers pass in 5 ms, so the module's 60 s preset takes a few ticks.
    long long last = 0;
    for (int i = 0; i < 20000 && engine.view().running; ++i) {
        ASSERT_TRUE(timers.step());
        std::this_thread::sleep_for(std::chrono::microseconds((timers.now() - last) * 50));
        last = timers.now();
    }
    ASSERT_FALSE(engine.view().running);

    ASSERT_EQ(module.written.size(), 3u);
    for (int pass = 1; pass <= 3; ++pass) {
        const std::string path = folder.file("s000" + std::to_string(pass) + ".dat");
        const std::vector<uint8_t> bytes = testutil::readAll(path);
        ASSERT_EQ(bytes.size(), 1024u + 4 * kChannels) << path;
        mca::McaStatus header = mca::defaultStatus();
        mca::decodeStatus(std::span(bytes.data(), 1024), header);
        EXPECT_EQ(header.stopped, 1) << path;
        EXPECT_GE(header.realTime, header.presetTime) << path;
        const auto& device = module.deviceAtWrite[static_cast<std::size_t>(pass - 1)];
        long long total = 0;
        for (int ch = 2; ch < kChannels; ++ch) {
            const uint8_t* p = bytes.data() + 1024 + 4 * ch;
            const int32_t count =
                static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24);
            ASSERT_EQ(count, device[static_cast<std::size_t>(ch)]) << path << " channel " << ch;
            total += count;
        }
        EXPECT_GT(total, 0) << path;
    }
    EXPECT_FALSE(fs::exists(folder.file("s0004.dat")));

    // LOOP, three passes of ACQUIRE, WRITE, CLEAR and NEXT, END: one line each.
    const auto log = jobtest::readLines(logPath);
    ASSERT_EQ(log.size(), 14u);
    EXPECT_NE(log[2].find("\trow 3\tWRITE\ts.dat\twritten " + folder.file("s0001.dat")),
              std::string::npos)
        << log[2];
    EXPECT_NE(log.back().find("\trow 6\tEND"), std::string::npos);
    EXPECT_EQ(engine.view().lastLogLine, log.back());
}

TEST(JobEndToEnd, DetachedProgramRunsOnAfterItsStartReturned) {
    testutil::TempDir folder;
    const std::string script = folder.file("slow.sh");
    const std::string marker = folder.file("done");
    std::ofstream(script) << "#!/bin/sh\nsleep 1\ntouch '" << marker << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    jobs::DetachedProgramPort port;
    std::string error;
    const long long pid = port.start(script, folder.path().string(), error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_FALSE(port.finished(pid));
    EXPECT_FALSE(fs::exists(marker));
    for (int i = 0; i < 1000 && !port.finished(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(port.finished(pid));
    EXPECT_TRUE(fs::exists(marker));
}

// How a PROGRAM's process ended is known once it has: its exit status, or the signal that
// ended it.
TEST(JobEndToEnd, AProgramsEndIsToldWithItsExitStatus) {
    struct Case {
        const char* body;
        const char* end;
    };
    for (const Case c : {Case{"exit 0", "exit status 0"}, Case{"exit 3", "exit status 3"},
                         Case{"kill -9 $$", "ended by signal 9"}}) {
        SCOPED_TRACE(c.body);
        testutil::TempDir folder;
        const std::string script = folder.file("tool.sh");
        std::ofstream(script) << "#!/bin/sh\n" << c.body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        jobs::DetachedProgramPort port;
        std::string error;
        const long long pid = port.start(script, folder.path().string(), error);
        ASSERT_GT(pid, 0) << error;
        for (int i = 0; i < 1000 && !port.finished(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(port.finished(pid));
        EXPECT_EQ(port.endText(pid).rfind(c.end, 0), 0u) << port.endText(pid);
    }
}

} // namespace
