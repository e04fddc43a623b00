// SPDX-License-Identifier: Apache-2.0
// Fakes of the job engine's ports and a timer driver that fires the three job timers in the
// order their QTimers would, on a simulated millisecond clock.
#pragma once

#include "common/job_file.h"
#include "common/status_record.h"
#include "jobs/job_engine.h"
#include "jobs/print_request.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jobtest {

// Modules that measure only when a test says so. start() starts every connected module from
// zero; finish() ends a measurement with the elapsed time at the preset.
class FakeModules : public jobs::ModulePort {
public:
    struct Module {
        int number = 1;
        mca::McaStatus record{};
        std::vector<int32_t> counts = std::vector<int32_t>(mca::kMaxChannels, 0);
        bool acquiring = false;
    };

    explicit FakeModules(std::initializer_list<int> numbers = {1}) {
        for (int n : numbers) {
            Module m;
            m.number = n;
            m.record = mca::defaultStatus();
            m.record.mcaNumber = static_cast<int16_t>(n);
            m.record.phaMemorySize = 1024;
            m.record.mode = mca::kModePha;
            m.record.phaStopMode = 0;
            m.record.presetTime = 100;
            m.record.stopped = 1;
            modules.push_back(m);
        }
    }

    std::vector<Module> modules;
    std::vector<std::string> calls;
    int starts = 0;
    bool autoFinish = false; // a measurement ends as soon as its state is read
    mca::McaStatus workRecord = mca::defaultStatus();
    std::vector<int32_t> workCounts = std::vector<int32_t>(mca::kMaxChannels, 7);
    int reads = 0;

    Module& module(int number) {
        return *std::find_if(modules.begin(), modules.end(),
                             [&](const Module& m) { return m.number == number; });
    }
    void finish(int number) {
        Module& m = module(number);
        m.acquiring = false;
        m.record.stopped = 1;
        m.record.realTime = m.record.liveTime = m.record.presetTime;
    }

    std::vector<int> connectedModules() const override {
        std::vector<int> out;
        for (const Module& m : modules) out.push_back(m.number);
        return out;
    }
    void setPreset(uint32_t preset) override {
        calls.push_back("preset " + std::to_string(preset));
        for (Module& m : modules) m.record.presetTime = preset;
    }
    int start() override {
        calls.push_back("start");
        ++starts;
        for (Module& m : modules) {
            m.acquiring = true;
            m.record.stopped = 0;
            m.record.realTime = m.record.liveTime = 0;
            // Counts that name the module and the measurement: 1000 x start + channel.
            for (std::size_t ch = 0; ch < m.counts.size(); ++ch)
                m.counts[ch] = static_cast<int32_t>(starts * 1000 + m.number * 100000 + ch % 1000);
        }
        return 0;
    }
    void markAcquiring() override {
        calls.push_back("mark");
        for (Module& m : modules) m.record.stopped = 0;
    }
    int stop() override {
        calls.push_back("stop");
        for (Module& m : modules) m.acquiring = false, m.record.stopped = 1;
        return 0;
    }
    int clear() override {
        calls.push_back("clear");
        for (Module& m : modules) std::fill(m.counts.begin(), m.counts.end(), 0);
        return 0;
    }
    std::vector<jobs::ModuleState> states() const override {
        std::vector<jobs::ModuleState> out;
        for (const Module& m : modules) {
            if (autoFinish && m.acquiring) const_cast<FakeModules*>(this)->finish(m.number);
            out.push_back({m.number, m.acquiring, m.record.mode, m.record.phaStopMode,
                           m.record.presetTime, m.record.liveTime, m.record.realTime});
        }
        return out;
    }
    bool snapshot(int number, jobs::ModuleSnapshot& out) override {
        for (const Module& m : modules) {
            if (m.number != number) continue;
            out.number = number;
            out.record = m.record;
            out.counts = m.counts;
            out.deadPercent = 3;
            return true;
        }
        return false;
    }
    void readTarget(mca::McaStatus& record,
                    std::span<int32_t, mca::kMaxChannels> counts) const override {
        record = workRecord;
        std::copy(workCounts.begin(), workCounts.end(), counts.begin());
    }
    void storeRead(const mca::McaStatus& record,
                   std::span<const int32_t, mca::kMaxChannels> counts) override {
        ++reads;
        workRecord = record;
        std::copy(counts.begin(), counts.end(), workCounts.begin());
    }
};

class FakeWindow : public jobs::WindowPort {
public:
    int beeps = 0;
    int pauseDepth = 0;
    int maxPauseDepth = 0;
    int redraws = 0;
    std::vector<jobs::DisplayChoice> selections;
    std::vector<std::string> messages;
    std::vector<std::string> images;
    bool programShown = false; // minimised for a running program
    bool imageFails = false;

    void beep() override { ++beeps; }
    void pauseDisplay(bool paused) override {
        pauseDepth += paused ? 1 : -1;
        maxPauseDepth = std::max(maxPauseDepth, pauseDepth);
    }
    void selectDisplay(jobs::DisplayChoice c) override { selections.push_back(c); }
    void requestRedraw() override { ++redraws; }
    bool writeImage(const std::string& path, std::string& error) override {
        if (imageFails) {
            error = "no plot";
            return false;
        }
        images.push_back(path);
        std::ofstream(path) << "BM";
        return true;
    }
    void programRunning(bool running) override { programShown = running; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

class FakeProgram : public jobs::ProgramPort {
public:
    std::vector<std::string> started;
    bool running = false;
    long long start(const std::string& path, const std::string&, std::string&) override {
        started.push_back(path);
        running = true;
        return 4242;
    }
    bool finished(long long) override { return !running; }
    std::string end = "exit status 0";
    std::string endText(long long) override { return end; }
};

class FakeClock : public jobs::Clock {
public:
    mca::LocalDateTime time{2024, 5, 1, 12, 0, 0};
    mca::LocalDateTime now() const override { return time; }
};

// Fires JobconTimer, WaitTimer and CheckStatTimer like QTimers: a timer switched on fires one
// interval later and then every interval while it stays on.
class TimerDriver {
public:
    TimerDriver(jobs::JobEngine& engine, int jobconMs, int waitMs, int checkMs)
        : engine_(engine), interval_{jobconMs, waitMs, checkMs} {}

    long long now() const { return now_; }
    int fired(int timer) const { return fired_[timer]; }

    // Fires the next due timer; false when no timer is on.
    bool step() {
        sync();
        int next = -1;
        for (int t = 0; t < 3; ++t)
            if (on_[t] && (next < 0 || due_[t] < due_[next])) next = t;
        if (next < 0) return false;
        now_ = due_[next];
        due_[next] += interval_[next];
        ++fired_[next];
        if (next == 0) engine_.jobconTick();
        if (next == 1) engine_.waitTick();
        if (next == 2) engine_.checkStatTick();
        sync();
        return true;
    }
    // Steps until `done` holds or `maxSteps` timers fired; returns done().
    bool runUntil(const std::function<bool()>& done, int maxSteps = 10000) {
        for (int i = 0; i < maxSteps && !done(); ++i)
            if (!step()) break;
        return done();
    }
    bool runToEnd(int maxSteps = 10000) {
        return runUntil([&] { return !engine_.view().running; }, maxSteps);
    }

private:
    void sync() {
        const jobs::TimerStates& t = engine_.view().timers;
        const bool want[3] = {t.jobcon, t.wait, t.checkStat};
        for (int i = 0; i < 3; ++i) {
            if (want[i] && !on_[i]) due_[i] = now_ + interval_[i];
            on_[i] = want[i];
        }
    }

    jobs::JobEngine& engine_;
    int interval_[3];
    bool on_[3] = {};
    long long due_[3] = {};
    int fired_[3] = {};
    long long now_ = 0;
};

inline mca::JobTable makeTable(std::initializer_list<std::pair<const char*, const char*>> rows) {
    mca::JobTable table;
    mca::clearJobTable(table);
    int k = 0;
    for (const auto& [name, parameter] : rows) {
        table[static_cast<std::size_t>(k)].code = mca::jobCommandCode(name);
        table[static_cast<std::size_t>(k)].setParameterText(parameter);
        ++k;
    }
    return table;
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One engine over fakes in a fresh start-up folder.
struct EngineRig {
    explicit EngineRig(jobs::Flavor flavor = jobs::Flavor::SingleModule,
                       std::initializer_list<int> numbers = {1})
        : modules(numbers),
          engine(jobs::EngineConfig{flavor, dir.path().string(), dir.file("Spektola.joblog")},
                 jobs::Ports{modules, window, program, print, clock}),
          timers(engine, flavor == jobs::Flavor::SingleModule ? 500 : 1000, 1000,
                 flavor == jobs::Flavor::SingleModule ? 100 : 1000) {}

    std::string file(const std::string& name) const { return dir.file(name); }
    std::vector<std::string> log() const { return readLines(dir.file("Spektola.joblog")); }

    testutil::TempDir dir;
    FakeModules modules;
    FakeWindow window;
    FakeProgram program;
    jobs::PrintRequestSlot print;
    FakeClock clock;
    jobs::JobEngine engine;
    TimerDriver timers;
};

} // namespace jobtest
