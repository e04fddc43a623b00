// SPDX-License-Identifier: Apache-2.0
// The peak fit of an 8192-channel HPGe spectrum with 100 lines (0.25 keV a channel, FWHM
// sqrt(0.64 + 0.00195 E) keV, a falling continuum), and the refit of one region after its bounds
// moved. Goals: the whole fit under 200 ms and a refit under 20 ms on one core. Beside them, the
// fit of two real scintillator spectra (1024 channels), whose wide peaks on Compton edges take
// several fits a region; no goal, the figure to watch.
#include "analysis/peak_fit.h"
#include "formats/spectrum_io.h"
#include "formats/suite_record.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> hundredLines() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> where(60.0, 2000.0), size(0.0, 1.0);
    std::vector<double> mu(8192, 0.0);
    for (int c = 0; c < 8192; ++c) {
        const double e = 0.25 * c + 0.125;
        mu[c] = 5.0 + 400.0 * std::exp(-e / 150.0) + 30.0 * std::exp(-e / 800.0);
    }
    for (int k = 0; k < 100; ++k) {
        const double e = where(rng);
        const double area = 300.0 * std::pow(100.0, size(rng)); // 300 .. 30000 counts
        const double sigma = std::sqrt(0.64 + 0.00195 * e) / 2.3548 / 0.25;
        const double ch = (e - 0.125) / 0.25;
        for (int c = std::max(0, int(ch - 8 * sigma)); c < std::min(8192, int(ch + 8 * sigma)); ++c)
            mu[c] += area * 0.5 *
                     (std::erf((c + 0.5 - ch) / (sigma * std::sqrt(2.0))) -
                      std::erf((c - 0.5 - ch) / (sigma * std::sqrt(2.0))));
    }
    std::vector<int32_t> counts(8192, 0);
    for (int c = 2; c < 8192; ++c) counts[c] = std::poisson_distribution<int32_t>(mu[c])(rng);
    return counts;
}

const mca::EnergyCalibration kScale = mca::EnergyCalibration::quadratic(0.0, 0.25, 0.125);

void BM_PeakFitWholeSpectrum(benchmark::State& state) {
    const auto counts = hundredLines();
    std::size_t peaks = 0, regions = 0;
    for (auto _ : state) {
        const analysis::PeakFitResult r = analysis::fitPeaks(counts, 8192, kScale);
        peaks = r.peaks.size();
        regions = r.regions.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["peaks"] = static_cast<double>(peaks);
    state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_PeakFitWholeSpectrum)->Unit(benchmark::kMillisecond);

// The region of the strongest peak, its bounds moved out by 4 channels each side.
void BM_PeakFitRefitRegion(benchmark::State& state) {
    const auto counts = hundredLines();
    const analysis::PeakFitResult fitted = analysis::fitPeaks(counts, 8192, kScale);
    int region = 0;
    double best = 0.0;
    for (const auto& p : fitted.peaks)
        if (p.area > best) {
            best = p.area;
            region = p.region;
        }
    for (auto _ : state) {
        analysis::PeakFitResult r = fitted;
        const auto& g = r.regions[region];
        const bool ok = analysis::refitRegion(counts, r, region, g.left - 4, g.right + 4);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["peaks_in_region"] = static_cast<double>(fitted.regions[region].peaks.size());
}
BENCHMARK(BM_PeakFitRefitRegion)->Unit(benchmark::kMillisecond);

#if defined(__x86_64__)
// What a caller's 256-bit vector code can leave behind (Qt's, building the peak fit window): the
// upper halves of the vector registers in use, which slow every SSE instruction after it until
// they are cleared.
// (Plain asm in a function the compiler takes for SSE code, so that it adds no vzeroupper.)
void leaveUpperVectorStateInUse() {
    asm volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");
}
#endif

// A real file of tests/data/real-files, fitted with its own calibration (`dirty`: after vector
// code that left the registers' upper halves in use, as in the window).
void BM_PeakFitScintillatorFile(benchmark::State& state, const char* name, bool dirty = false) {
    const formats::ReadResult read =
        formats::readSpectrumFile(std::string(ANALYSIS_BENCH_REAL_FILES) + "/" + name);
    if (!read.ok) {
        state.SkipWithError(read.error.c_str());
        return;
    }
    const formats::SuiteSpectrum s = formats::toSuiteRecord(read.spectrum);
    const auto scale = formats::peakFitCalibration(s);
    std::size_t peaks = 0;
    for (auto _ : state) {
#if defined(__x86_64__)
        if (dirty && __builtin_cpu_supports("avx")) leaveUpperVectorStateInUse();
#endif
        const analysis::PeakFitResult r = analysis::fitPeaks(s.counts, s.channels, scale);
        peaks = r.peaks.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["peaks"] = static_cast<double>(peaks);
}
BENCHMARK_CAPTURE(BM_PeakFitScintillatorFile, nai_cs137, "rase_generic-nai_VABCD_M001_Cs137.n42")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakFitScintillatorFile, csi_th232, "radiacode_th232_plus_background.xml")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakFitScintillatorFile, csi_th232_after_avx,
                  "radiacode_th232_plus_background.xml", true)
    ->Unit(benchmark::kMillisecond);

} // namespace
