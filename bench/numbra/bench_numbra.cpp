// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the calculation library on realistic spectra (fixed seeds).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "numbra/numbra.h"
#include "synthetic_spectrum.h"
#include "test_helpers.h"

namespace {

const synth::Calibration kCal8k{0.0, 0.25, 0.5};
const synth::Calibration kCal4k{2e-7, 0.47, 1.0};

const std::vector<int32_t>& spectrum(int channels) {
    static const std::vector<int32_t> s8k = synth::spectrum(8192, kCal8k, synth::csCoK(), 2024);
    static const std::vector<int32_t> s4k =
        synth::spectrum(4096, kCal4k, synth::standardMix(), 2025);
    return channels == 8192 ? s8k : s4k;
}

NumbraPeakParam params(int channels) {
    NumbraPeakParam p = testutil::defaultParams(channels);
    p.sensitivity = 10.0f;
    return p;
}

int64_t plainSum(const std::vector<int32_t>& counts) {
    int64_t total = 0;
    for (int32_t c : counts) total += c;
    return total;
}

void BM_PlainSum(benchmark::State& state) {
    const std::vector<int32_t>& counts = spectrum(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(plainSum(counts));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainSum)->Arg(8192)->Arg(4096);

struct PeakArrays {
    int32_t left[100], right[100], kind[100];
    float channel[100], net[100], background[100], error[100], fwhm[100];
};

void BM_CalcPeakFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t>& counts = spectrum(n);
    const NumbraPeakParam p = params(n);
    PeakArrays a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CalcPeakFind(counts.data(), &p, a.left, a.right, a.channel, a.net,
                                              a.background, a.error, a.fwhm, a.kind));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CalcPeakFind)->Arg(8192)->Arg(4096);

// The peak search of 8192 channels against one plain pass summing the same counts, measured
// in the same run; target: ratio within 30.
void BM_PeakSearchVsPlainSum(benchmark::State& state) {
    const std::vector<int32_t>& counts = spectrum(8192);
    const NumbraPeakParam p = params(8192);
    PeakArrays a;
    using clock = std::chrono::steady_clock;
    clock::duration sumTime{}, peakTime{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(plainSum(counts));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(CalcPeakFind(counts.data(), &p, a.left, a.right, a.channel, a.net,
                                              a.background, a.error, a.fwhm, a.kind));
        const auto t2 = clock::now();
        sumTime += t1 - t0;
        peakTime += t2 - t1;
    }
    const double iters = static_cast<double>(state.iterations());
    const double sumNs = std::chrono::duration<double, std::nano>(sumTime).count() / iters;
    const double peakNs = std::chrono::duration<double, std::nano>(peakTime).count() / iters;
    state.counters["sum_ns"] = sumNs;
    state.counters["peak_ns"] = peakNs;
    state.counters["ratio"] = peakNs / sumNs;
}
BENCHMARK(BM_PeakSearchVsPlainSum);

void BM_CalcControlPeakFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t>& counts = spectrum(n);
    NumbraPeakWork work{};
    work.param = params(n);
    std::strncpy(work.isoFileName, NUMBRA_BENCH_ISO, sizeof work.isoFileName - 1);
    const synth::Calibration& cal = n == 8192 ? kCal8k : kCal4k;
    work.energyCoef[0] = static_cast<float>(cal.a);
    work.energyCoef[1] = static_cast<float>(cal.b);
    work.energyCoef[2] = static_cast<float>(cal.c);
    CalcControlPeakFind(counts.data(), &work); // settles the allocator
    const size_t before = mallinfo2().uordblks;
    for (auto _ : state) benchmark::DoNotOptimize(CalcControlPeakFind(counts.data(), &work));
    // Heap in use after all the calls minus before: no allocation outlives a call.
    state.counters["heap_growth_bytes"] =
        static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
    state.counters["peaks"] = work.peakCount;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CalcControlPeakFind)->Arg(8192)->Arg(4096);

// Constant work per channel whatever the filter width: the filter slides incrementally.
void BM_PklocateFilterWidth(benchmark::State& state) {
    const std::vector<int32_t>& counts = spectrum(8192);
    NumbraPeakParam p = params(8192);
    p.filterWidth = static_cast<int32_t>(state.range(0));
    std::vector<float> centroids(100);
    int32_t left[100], right[100];
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcPklocate(counts.data(), &p, centroids.data(), left, right));
    state.SetItemsProcessed(state.iterations() * 8192);
    state.counters["ns_per_channel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 8192,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PklocateFilterWidth)->Arg(2)->Arg(8)->Arg(32);

void BM_CalcSmooth(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t>& source = spectrum(n);
    std::vector<int32_t> counts(source);
    for (auto _ : state) {
        std::memcpy(counts.data(), source.data(), n * sizeof(int32_t));
        benchmark::DoNotOptimize(
            CalcSmooth(counts.data(), static_cast<int32_t>(state.range(1)), n));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CalcSmooth)->Args({8192, 5})->Args({8192, 9})->Args({4096, 5});

void BM_CalcAreaNet(benchmark::State& state) {
    std::vector<int32_t> counts(spectrum(8192));
    counts.resize(NUMBRA_MAX_CHANNELS);
    const int32_t centre = static_cast<int32_t>(kCal8k.channel(661.657));
    const int32_t half = static_cast<int32_t>(state.range(0)) / 2;
    float gross, net, bg;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CalcAreaNet(counts.data(), centre - half, centre + half, &gross, &net, &bg));
}
BENCHMARK(BM_CalcAreaNet)->Arg(20)->Arg(400);

void BM_CalcEngCalib(benchmark::State& state) {
    const std::vector<int32_t>& counts = spectrum(4096);
    NumbraPeakParam p = params(4096);
    p.calibrationType = static_cast<int32_t>(state.range(0));
    p.knownPeakChannel = 0.0f;
    float coef[3];
    int32_t pairs = 0;
    for (auto _ : state) {
        pairs = CalcEngCalib(counts.data(), &p, NUMBRA_BENCH_ENG, coef);
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = pairs;
}
BENCHMARK(BM_CalcEngCalib)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
