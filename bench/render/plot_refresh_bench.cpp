// SPDX-License-Identifier: Apache-2.0
// One full refresh of 8192 channels in steps mode with ROIs and overlap on a 1920 x 1080 plot,
// against a plain fill of an image of the same size (the floor).
#include "render/plot_renderer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace render;

// A gamma spectrum: falling continuum, a few photopeaks, Poisson noise.
std::vector<int32_t> spectrum(unsigned seed, double scale) {
    std::mt19937 gen(seed);
    std::vector<int32_t> c(mca::kMaxChannels);
    const double peaks[][3] = {{662 * 2.0, 9000, 18},
                               {1173 * 2.0, 3000, 25},
                               {1332 * 2.0, 2600, 27},
                               {511 * 2.0, 1500, 16},
                               {1461 * 2.0, 800, 28}};
    for (int ch = 0; ch < mca::kMaxChannels; ++ch) {
        double mean = 4000.0 * std::exp(-ch / 900.0) + 30.0;
        for (const auto& p : peaks) mean += p[1] * std::exp(-0.5 * std::pow((ch - p[0]) / p[2], 2));
        std::poisson_distribution<int> d(mean * scale);
        c[static_cast<std::size_t>(ch)] = d(gen);
    }
    return c;
}

struct Scene {
    std::vector<int32_t> counts = spectrum(1, 1.0);
    std::vector<int32_t> overlap = spectrum(2, 0.7);
    mca::McaStatus record = mca::defaultStatus();
    SlotView view;
    PlotRenderer plot{QSize(1920, 1080)};

    Scene() {
        record.phaMemorySize = 8192;
        record.lineDisplay = '1';
        record.autoScale = 0;
        record.frameDisplay = 1;
        record.roiDisplay = 1;
        const int rois[][2] = {{1290, 1360}, {2310, 2380}, {2630, 2700}, {990, 1050}, {2880, 2960}};
        int n = 1;
        for (const auto& r : rois) {
            record.roiLower[n] = static_cast<int16_t>(r[0]);
            record.roiUpper[n] = static_cast<int16_t>(r[1]);
            ++n;
        }
        record.savedVerticalScale = 0;
        initSlotView(view, 8192, record);
        PlotSource s;
        s.counts = counts;
        s.overlap = overlap;
        s.record = &record;
        s.view = &view;
        plot.setSource(s);
        plot.fitFullScale();
        plot.refresh();
    }
};

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "spektola_display_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication a(argc, argv);
    return a;
}

void BM_PlainFill(benchmark::State& state) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(0xff000000u);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMicrosecond);

void BM_RefreshSteps(benchmark::State& state) {
    app();
    Scene scene;
    for (auto _ : state) {
        const RefreshResult r = scene.plot.refresh();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(scene.plot.image().constBits());
    }
}
BENCHMARK(BM_RefreshSteps)->Unit(benchmark::kMicrosecond);

void BM_RefreshLogDots(benchmark::State& state) {
    app();
    Scene scene;
    scene.record.lineDisplay = '0';
    scene.view.linear = 0;
    scene.plot.markLayoutDirty();
    for (auto _ : state) {
        const RefreshResult r = scene.plot.refresh();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RefreshLogDots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
