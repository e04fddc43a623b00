// SPDX-License-Identifier: Apache-2.0
// The activity analysis of an 8192-channel HPGe spectrum against the whole installed nuclide
// library (peak search, FWHM fit, every line's region and continuum windows, the means and
// limits), to compare with one plot refresh (bench/render): it should stay below ten of them.
#include "analysis/activity.h"
#include "numbra/synthetic_spectrum.h"

#include <benchmark/benchmark.h>

namespace {

const std::string kDataDir = ANALYSIS_BENCH_DATA_DIR;

void BM_ActivityWholeLibrary(benchmark::State& state) {
    const analysis::NuclideLibraryRead lib = analysis::readNuclideLibrary(kDataDir);
    if (!lib.library) {
        state.SkipWithError(lib.error.c_str());
        return;
    }
    std::vector<synth::Line> lines = synth::standardMix();
    for (const auto& l : synth::csCoK()) lines.push_back(l);
    analysis::AnalysisSpectrum s;
    const std::vector<int32_t> counts = synth::spectrum(8192, {0.0, 0.25, 0.125}, lines, 77);
    s.spectrum.counts.assign(counts.begin(), counts.end());
    s.spectrum.calibration = mca::EnergyCalibration::quadratic(0.0, 0.25, 0.125);
    s.spectrum.liveTime = s.spectrum.realTime = 3600.0;
    s.spectrum.start = mca::DateTime{2026, 6, 1, 10, 0, 0};
    s.peakSearch.sensitivity = 10.0f;
    s.peakSearch.fwhm = 6;
    s.peakSearch.filterWidth = 3;
    s.peakSearch.startChannel = 100;
    s.peakSearch.stopLimit = 8186;
    // A typical coaxial HPGe curve: 3 % at 100 keV falling to 0.24 % at 1332 keV.
    analysis::EfficiencyCurve eff;
    eff.order = 2;
    eff.coefficients = {-16.1, 4.12, -0.4};
    eff.covariance.assign(9, 0.0);
    for (int i = 0; i < 3; ++i) eff.covariance[i * 4] = 1e-6;
    eff.lowestKeV = 50.0;
    eff.highestKeV = 2000.0;
    int shown = 0;
    for (auto _ : state) {
        const analysis::ActivityReport r =
            analysis::analyseActivity(s, eff, *lib.library, analysis::ActivityOptions{});
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        shown = 0;
        for (const auto& n : r.nuclides) shown += n.shows();
        benchmark::DoNotOptimize(r);
    }
    state.counters["nuclides"] = double(lib.library->nuclides.size());
    state.counters["shown"] = shown;
}
BENCHMARK(BM_ActivityWholeLibrary)->Unit(benchmark::kMillisecond);

} // namespace
