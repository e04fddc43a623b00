// SPDX-License-Identifier: Apache-2.0
// The peak-search command on an 8192-channel work spectrum, driven through the main window with
// its dialog answered at once: dialog filled, library search, ROI table stored, ROI information
// and plot redrawn. BM_PlotRefresh is one refresh of the same plot; the ratio of the two is the
// cost of a search in refreshes.
#include "ui/display/plot_control.h"
#include "ui/main_form.h"

#include "numbra/synthetic_spectrum.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "ui/commands/command_table.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using namespace spektola;

struct Window {
    testutil::SimModules sim;
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
    std::unique_ptr<TMainForm> form;

    Window() {
        testutil::widgetApp();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
        for (const char* table : {"mca.iso", "std_mix.eng"})
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR "/data/") + table,
                                       dir.file(table));
        form = std::make_unique<TMainForm>(QStringLiteral("1"), QStringList{}, prompt);
        form->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
        form->resize(1280, 800);
        form->show();
        testutil::waitUntil([&] { return form->startupFinished(); }, 10000);
        form->acquisition().dispTimer.stop();

        TComData& d = form->data();
        const std::vector<int32_t> counts =
            synth::spectrum(8192, synth::Calibration{0.0, 0.25, 0.0}, synth::standardMix(), 5);
        mca::McaStatus& r = d.status[kWorkSlot];
        r.mode = mca::kModePha;
        r.phaMemorySize = 8192;
        r.peakSearch.stopLimit = 8186;
        r.energyB = 0.25f;
        std::copy(counts.begin(), counts.end(), d.spectra[kWorkSlot].begin());
        form->plot().selectSpectrum(kWorkSlot);
        form->plot().resetView(kWorkSlot, 8192);
        form->plot().refreshPlot();
        // OK at once, with the slot's own settings.
        form->execDialog = [](QDialog&) { return int(QDialog::Accepted); };
    }
};

Window& window() {
    static Window w;
    return w;
}

void BM_PeakSearchCommand(benchmark::State& state) {
    Window& w = window();
    QAction* item = w.form->commands().action(spektola::ui::CommandId::PeakFind1);
    for (auto _ : state) {
        item->trigger();
        w.form->acquisition().dispTimer.stop();
    }
    state.counters["peaks"] = w.form->data().status[kWorkSlot].roiLower[0];
}
BENCHMARK(BM_PeakSearchCommand)->Unit(benchmark::kMillisecond);

void BM_PlotRefresh(benchmark::State& state) {
    Window& w = window();
    for (auto _ : state) w.form->plot().refreshPlot();
}
BENCHMARK(BM_PlotRefresh)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
