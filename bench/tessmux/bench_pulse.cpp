// SPDX-License-Identifier: Apache-2.0
// The pulse processor on one core at 192 kHz: the CPU time to process one second of signal is
// its share of a core (the goal is below 3 %: 30 ms per second of signal). The counter
// "core_share" gives it directly; blocks of 1024 samples, as a capture period delivers them.
#include "tessmux/pulse.h"
#include "wavegen.h"

#include <benchmark/benchmark.h>

#include <span>
#include <vector>

namespace {

using namespace tessmux;

const std::vector<int32_t>& signal(double cps) {
    static std::vector<int32_t> s1000, s5000;
    auto& s = cps < 2000 ? s1000 : s5000;
    if (s.empty()) {
        wavegen::Options o;
        o.module.source = {{"Cs-137", 1.0}, {"Co-60", 1.0}};
        o.module.rate_cps = cps;
        o.duration = 2;
        s = wavegen::generate(o).samples;
    }
    return s;
}

void BM_Process192kHz(benchmark::State& state) {
    const auto& s = signal(double(state.range(0)));
    pulse::Settings settings;
    settings.height = state.range(1) ? pulse::HeightMethod::Shaped : pulse::HeightMethod::Peak;
    pulse::Processor p(settings, 16, 192000);
    std::vector<pulse::Pulse> out;
    size_t at = 0;
    for (auto _ : state) {
        if (at + 1024 > s.size()) at = 0;
        out.clear();
        p.process(std::span<const int32_t>(s).subspan(at, 1024), out);
        benchmark::DoNotOptimize(out.data());
        at += 1024;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
    // Seconds of CPU per second of signal.
    state.counters["core_share"] =
        benchmark::Counter(double(state.iterations()) * 1024 / 192000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Process192kHz)
    ->ArgsProduct({{1000, 5000}, {0, 1}})
    ->ArgNames({"cps", "shaped"})
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
