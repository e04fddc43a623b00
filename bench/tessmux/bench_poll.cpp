// SPDX-License-Identifier: Apache-2.0
// One poll of a controller: read 8192 channels, status and dead time, on a module acquiring at
// 50,000 counts per second on the wall clock. A controller that polls 16 modules every 100 ms
// makes 160 polls a second: the CPU time of one poll times 160 is its share of one core
// (31 us per poll = 0.5 %; the limit of 5 % allows 312 us).
#include "tessmux/tessmux.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Module {
    std::string dir;
    int16_t handle = -1;

    Module() {
        char tmpl[] = "/tmp/tessmux-bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/tessmux.conf")
            << "[module *]\nsource = Cs-137, Co-60\nrate = 50000\nbackground = 100\n";
        setenv("TESSMUX_STATE_DIR", dir.c_str(), 1);
        setenv("TESSMUX_CONFIG", (dir + "/tessmux.conf").c_str(), 1);
        setenv("TESSMUX_TIME_SCALE", "1", 1);
        handle = Mca_Open_Dll("0000");
        Adc_Lld_Dll(handle, 0);
        Adc_Uld_Dll(handle, 4095);
        Mca_Preset_Dll(handle, 8192, 0, 6, 1); // no preset: acquires until stopped
        Mca_Start_Dll(handle);
    }
    ~Module() {
        Mca_Stop_Dll(handle);
        Mca_Close_Dll(handle);
        std::filesystem::remove_all(dir);
    }
};

void poll(int16_t h, std::vector<uint32_t>& buffer) {
    int32_t live, real;
    Mca_Read_Dll(h, 8192, buffer.data());
    benchmark::DoNotOptimize(Mca_Sts_Dll(h, &live, &real));
    benchmark::DoNotOptimize(Mca_DTime(h));
    benchmark::DoNotOptimize(buffer.data());
}

// Back-to-back polls: each one counts the few microseconds since the last.
void BM_PollBackToBack(benchmark::State& state) {
    Module m;
    std::vector<uint32_t> buffer(8192);
    for (auto _ : state) poll(m.handle, buffer);
}
BENCHMARK(BM_PollBackToBack);

// Polls `interval` apart on a module; only the poll itself is timed.
void pollEvery(benchmark::State& state, std::chrono::milliseconds interval) {
    Module m;
    std::vector<uint32_t> buffer(8192);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(interval);
        state.ResumeTiming();
        poll(m.handle, buffer);
    }
}

// Polls 100 ms apart, as Polymon polls each of 16 modules: each poll counts 100 ms of
// acquisition (about 5000 events).
void BM_PollEvery100ms(benchmark::State& state) {
    pollEvery(state, std::chrono::milliseconds(100));
}
BENCHMARK(BM_PollEvery100ms)->Iterations(50)->UseRealTime();

// A poll after a long unattended interval (an hour of module time at scale 3600 per second):
// the cost stays bounded by the memory size.
void BM_PollAfterLongInterval(benchmark::State& state) {
    setenv("TESSMUX_TIME_SCALE", "36000", 1); // 100 ms of wall time = one hour
    pollEvery(state, std::chrono::milliseconds(100));
}
BENCHMARK(BM_PollAfterLongInterval)->Iterations(20)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
