// SPDX-License-Identifier: Apache-2.0
// Polymon's real windows, offscreen, with 16 simulated modules at 50,000 counts/s each polled at
// the minimum interval (10 ms): the CPU the program takes with the main window alone, and with
// the multi display (page 1 to 8) and the monitor window of module 3 shown. Counters:
// cpu_percent (process CPU time over wall time, of one core, polling thread included) and
// monitor_redraws_per_s.
#include "ui/main_form.h"
#include "ui/monitor_form.h"

#include "common/setup_file.h"
#include "spektola/fake_prompt.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// state.range(0): 0 the main window alone, 1 with the multi display and a monitor window.
void polymonWindows(benchmark::State& state) {
    const bool displays = state.range(0) != 0;
    testutil::TempDir dir;
    setenv("TESSMUX_STATE_DIR", dir.file("state").c_str(), 1);
    setenv("TESSMUX_TIME_SCALE", "1", 1);
    std::string config;
    for (int n = 1; n <= 16; ++n) config += "[module C" + std::to_string(n) + "]\nrate = 50000\n";
    std::ofstream(dir.file("tessmux.conf")) << config;
    setenv("TESSMUX_CONFIG", dir.file("tessmux.conf").c_str(), 1);
    testutil::FakePrompt prompt;
    polymon::TfrmMain form(prompt, QString::fromStdString(dir.path().string()));
    form.startPollingThread = false;
    form.show();
    polymon::Controller& c = form.controller();
    for (int n = 1; n <= 16; ++n) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, "C" + std::to_string(n));
        r.presetTime = 100000;
        mca::saveSetupFile(c.setupPath(n), r, n);
    }
    c.setPollInterval(10);
    for (int n = 1; n <= 16; ++n)
        if (!c.connectModule(n)) state.SkipWithError("a simulated module did not open");
    c.startAll();
    if (displays) {
        form.showMultiDisplay(0);
        form.openMonitor(3);
    }
    c.startPolling();
    double cpu = 0, wall = 0;
    int redraws = 0;
    for (auto _ : state) {
        const int before = form.monitor() ? form.monitor()->refreshes() : 0;
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += cpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        redraws += (form.monitor() ? form.monitor()->refreshes() : 0) - before;
    }
    c.stopPolling();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["monitor_redraws_per_s"] = redraws / wall;
    c.shutdown();
    unsetenv("TESSMUX_CONFIG");
}

} // namespace

BENCHMARK(polymonWindows)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
