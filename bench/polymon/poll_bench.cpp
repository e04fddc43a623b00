// SPDX-License-Identifier: Apache-2.0
// The controller's polling thread with 16 simulated modules at 50,000 counts/s each, polled at
// the minimum interval (10 ms), against the same controller with no module connected. Counters:
// cpu_percent (process CPU time over wall time, of one core), polls_per_module_per_s and the
// cycle time in which every module's status is refreshed once.
#include "core/controller.h"

#include "common/setup_file.h"
#include "platform/prompt.h"
#include "spektola/fake_prompt.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resident memory of this process in kB.
double residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// state.range(0) modules; state.range(1) the module time scale: 1 for the CPU figures, 120 for
// ten minutes of module time in five seconds (the memory figures).
void pollModules(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    testutil::TempDir dir;
    setenv("TESSMUX_STATE_DIR", dir.file("state").c_str(), 1);
    setenv("TESSMUX_TIME_SCALE", std::to_string(state.range(1)).c_str(), 1);
    std::string config;
    for (int n = 1; n <= 16; ++n) config += "[module B" + std::to_string(n) + "]\nrate = 50000\n";
    std::ofstream(dir.file("tessmux.conf")) << config;
    setenv("TESSMUX_CONFIG", dir.file("tessmux.conf").c_str(), 1);
    testutil::FakePrompt prompt;
    polymon::Controller c(prompt, dir.path().string());
    for (int n = 1; n <= modules; ++n) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, "B" + std::to_string(n));
        r.presetTime = 100000;
        mca::saveSetupFile(c.setupPath(n), r, n);
    }
    c.startup();
    c.setPollInterval(10);
    for (int n = 1; n <= modules; ++n) c.connectModule(n);
    c.startAll();
    struct CountingView : polymon::ControllerView {
        std::atomic<long> polls{0};
        void pollDone(int module, bool, bool) override {
            if (module > 0) ++polls;
        }
    } view;
    std::atomic<long>& polls = view.polls;
    c.setView(&view);
    c.startPolling();
    double cpu = 0, wall = 0, rssWarm = 0, rssEnd = 0;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        // Memory after one second of warm-up (buffers, first reads) and at the end.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rssWarm = residentKb();
        std::this_thread::sleep_for(std::chrono::seconds(4));
        rssEnd = residentKb();
        cpu += cpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    c.stopPolling();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["polls_per_module_per_s"] =
        modules > 0 ? static_cast<double>(polls.load()) / modules / wall : 0.0;
    // Module 1 is polled too, so a cycle is P intervals (P + 1 when module 1 is off).
    state.counters["cycle_ms"] = modules > 0 ? 10.0 * modules : 0.0;
    state.counters["rss_after_warmup_kb"] = rssWarm;
    state.counters["rss_end_kb"] = rssEnd;
    state.counters["rss_growth_percent"] = rssWarm > 0 ? 100.0 * (rssEnd - rssWarm) / rssWarm : 0.0;
    c.shutdown();
    unsetenv("TESSMUX_CONFIG");
}

} // namespace

BENCHMARK(pollModules)
    ->Args({16, 1})
    ->Args({0, 1})
    ->Args({16, 120})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_MAIN();
