// SPDX-License-Identifier: Apache-2.0
// The peak-search command from OK to the ROIs stored in the slot's record, on an 8192-channel
// spectrum of Cs-137, Co-60 and K-40 with the default tables. The plot redraw that follows is
// one plot refresh (bench/render).
#include "analysis/calc_module.h"
#include "analysis/report.h"
#include "numbra/synthetic_spectrum.h"

#include <benchmark/benchmark.h>

namespace {

const std::string kDataDir = ANALYSIS_BENCH_DATA_DIR;

struct Fixture {
    Fixture() {
        counts = synth::spectrum(8192, {0.0, 0.25, 0.5}, synth::csCoK(), 1234);
        record = mca::defaultStatus();
        record.phaMemorySize = 8192;
        record.peakSearch.stopLimit = 8186;
        record.energyB = 0.25f;
        record.energyC = 0.5f;
    }
    std::vector<int32_t> counts;
    mca::McaStatus record;
};

// sensitivity 3.0 (the default: many small peaks) and 10.0 (the lines of the source).
void BM_PeakSearchCommand(benchmark::State& state) {
    const Fixture f;
    const float sensitivity = static_cast<float>(state.range(0));
    int peaks = 0;
    for (auto _ : state) {
        const analysis::CalcModule module(f.record, f.counts, "bench.dat", kDataDir);
        analysis::PeakFindParams params = module.params();
        params.sensitivity = sensitivity;
        const analysis::PeakSearchResult r = module.peakSearch(params, std::nullopt);
        mca::McaStatus slot = f.record;
        analysis::applyPeakSearch(r, slot, nullptr);
        peaks = r.ok ? r.work->peakCount : -1;
        benchmark::DoNotOptimize(slot);
    }
    state.counters["peaks"] = peaks;
}
BENCHMARK(BM_PeakSearchCommand)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

// The clipboard report of the same search (isotope table read and text built).
void BM_PeakSearchReport(benchmark::State& state) {
    const Fixture f;
    const analysis::CalcModule module(f.record, f.counts, "bench.dat", kDataDir);
    const analysis::PeakSearchResult r = module.peakSearch(module.params(), std::nullopt);
    if (!r.ok) {
        state.SkipWithError("peak search failed");
        return;
    }
    analysis::ReportInput in;
    in.work = r.work.get();
    for (auto _ : state) {
        const analysis::IsotopeTableRead iso =
            analysis::readIsotopeTable(module.params().isoFileName);
        if (!iso.table) {
            state.SkipWithError("no isotope table");
            return;
        }
        benchmark::DoNotOptimize(analysis::clipboardReportText(in, *iso.table));
    }
}
BENCHMARK(BM_PeakSearchReport)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
