// SPDX-License-Identifier: Apache-2.0
// The efficiency calibration and activity windows on spectra of the simulated module: a curve
// saved through the Save button and read back, a failed save told to the operator, the report of
// a Cs-137 source on the clipboard, per kg, and a bad reference date refused.
// The two commands sit at the end of the Calc menu and open one window each on the slot shown;
// the peak fit command after them fits a real spectrum imported into the work slot and a peak's
// row moves the plot's cursor to it.
// The activity window takes its net areas from the regions or from the peak fit; fitted lines
// are marked in the report, and a background spectrum is refused with fitted areas.
// With ACTIVITY_SHOT_DIR set, both windows are saved there as images (for looking at them).
#include "analysis/activity_sim.h"
#include "common/spectrum_file.h"
#include "spektola/fake_prompt.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/analysis/activity_windows.h"
#include "ui/commands/command_table.h"
#include "ui/display/plot_control.h"
#include "ui/main_form.h"
#include "widgets/peak_fit_window.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace activitysim;

namespace {

spektola::SlotCopy slotOf(const Measured& m) {
    return spektola::SlotCopy::of(m.record, m.counts);
}

QPushButton* buttonNamed(QWidget& w, const QString& text) {
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The slot shown and the clipboard of the main window; no printer.
struct TestPort : spektola::ui::ActivityPort {
    const Measured* shown = nullptr;
    QString clipboard;
    spektola::SlotCopy slot() const override { return slotOf(*shown); }
    void copyText(const QString& text) override { clipboard = text; }
};

void screenshot(QWidget& w, const char* name) {
    const char* dir = std::getenv("ACTIVITY_SHOT_DIR");
    if (!dir) return;
    w.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    w.grab().save(QString::fromUtf8(dir) + "/" + name);
}

TEST(ActivityWindows, CalibrateSaveAndReport) {
    testutil::widgetApp();
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
    const std::vector<std::pair<std::string, double>> mix = {
        {"Eu-152", 30000.0}, {"Am-241", 20000.0}, {"Cs-137", 8000.0}, {"Co-60", 8000.0}};
    const Measured calibration = measureSlot(activityText(mix), 2000, 3);
    const std::string certificate = dir.file("mix_certificate.csv");
    std::ofstream(certificate) << analysis::certificateText(certificateFor(mix));

    TestPort port;
    port.shown = &calibration;
    spektola::ui::ActivityContext c{prompt, port, QStringLiteral("mix.dat"),
                                    QString::fromStdString(kDataDir)};
    spektola::ui::EfficiencyWindow eff(c);
    EXPECT_FALSE(eff.calibrate()); // no certificate yet
    EXPECT_TRUE(eff.message().contains("certificate"));
    ASSERT_TRUE(eff.loadCertificate(QString::fromStdString(certificate)));
    ASSERT_TRUE(eff.calibrate()) << eff.message().toStdString();
    EXPECT_TRUE(eff.message().startsWith("Order 3 fit of")) << eff.message().toStdString();
    auto* table = eff.findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), int(eff.result().lines.size()));
    screenshot(eff, "efficiency.png");

    // Save through the button: the file reads back as the fitted curve.
    const QString effPath = QString::fromStdString(dir.file("hpge_eff"));
    prompt.fileAnswers.push_back(effPath);
    QPushButton* save = buttonNamed(eff, "Save...");
    ASSERT_NE(save, nullptr);
    save->click();
    const analysis::EfficiencyRead back = analysis::readEfficiencyFile(dir.file("hpge_eff.csv"));
    ASSERT_TRUE(back.curve) << back.error;
    EXPECT_EQ(back.curve->coefficients, eff.result().fit.curve->coefficients);
    // A file that cannot be written is told, not lost silently.
    EXPECT_FALSE(eff.save(QString::fromStdString(dir.file("missing/folder/eff.csv"))));
    ASSERT_FALSE(prompt.messages.empty());
    EXPECT_TRUE(prompt.messages.back().text.contains("Cannot write"));

    // The report of a Cs-137 source of 2000 Bq.
    const Measured sample = measureSlot("Cs-137:2000", 1000, 4);
    port.shown = &sample;
    c.slotName = QStringLiteral("cs137.dat");
    spektola::ui::ActivityWindow act(c);
    EXPECT_FALSE(act.calculate()); // no efficiency yet
    ASSERT_TRUE(act.loadEfficiency(QString::fromStdString(dir.file("hpge_eff.csv"))));
    ASSERT_TRUE(act.calculate()) << act.message().toStdString();
    const analysis::NuclideResult* cs = act.report().find("Cs-137");
    ASSERT_NE(cs, nullptr);
    ASSERT_TRUE(cs->detected);
    EXPECT_LT(std::abs(cs->activity - 2000.0), 3 * cs->activityUnc);
    QPushButton* copy = buttonNamed(act, "Copy");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_TRUE(port.clipboard.contains("Cs-137\tmean\t")) << port.clipboard.toStdString();
    EXPECT_TRUE(port.clipboard.contains("Spectrum\tcs137.dat"));
    screenshot(act, "activity.png");

    const double perSample = cs->activity;
    act.setSampleAmount(0.5, false);
    ASSERT_TRUE(act.calculate());
    EXPECT_EQ(act.report().unit, "Bq/kg");
    EXPECT_NEAR(act.report().find("Cs-137")->activity, 2 * perSample, 1e-9 * perSample);
    act.setReferenceDate(QStringLiteral("2026-02-30 10:00:00"));
    EXPECT_FALSE(act.calculate());
    EXPECT_TRUE(act.message().contains("reference date"));
    EXPECT_EQ(spektola::ui::columnsOf(QStringLiteral("a\tbb\tc\td\te\tf\n1\t2\t3\t4\t5\t6\n")),
              QStringList({"a bb c d e f", "1 2  3 4 5 6"}));

    // Every file chooser of both windows gets its filter in Qt's form (a "Name (*.x)|*.x" list
    // showed no files at all).
    buttonNamed(eff, "Certificate...")->click();
    buttonNamed(act, "Efficiency...")->click();
    buttonNamed(act, "Background...")->click();
    ASSERT_EQ(prompt.fileFilters.size(), 4u);
    for (const QString& filter : prompt.fileFilters) {
        EXPECT_FALSE(filter.contains(QLatin1Char('|'))) << filter.toStdString();
        EXPECT_TRUE(filter.contains(QStringLiteral("(*."))) << filter.toStdString();
    }
}

QRadioButton* radioNamed(QWidget& w, const QString& text) {
    for (auto* b : w.findChildren<QRadioButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Lines of the report whose net area came from the peak fit.
int fittedLines(const analysis::ActivityReport& r) {
    int n = 0;
    for (const auto& nuc : r.nuclides)
        for (const auto& l : nuc.lines) n += (l.flags & analysis::kFlagFitted) != 0;
    return n;
}

TEST(ActivityWindows, NetAreasFromRegionsOrFittedPeaks) {
    testutil::widgetApp();
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
    const Measured sample = measureSlot("Cs-137:2000, Co-60:1500", 1000, 7);
    TestPort port;
    port.shown = &sample;
    spektola::ui::ActivityContext c{prompt, port, QStringLiteral("sample.dat"),
                                    QString::fromStdString(kDataDir)};
    spektola::ui::ActivityWindow act(c);
    const std::string eff = dir.file("eff.csv");
    std::ofstream(eff) << analysis::efficiencyFileText(calibrate(6));
    ASSERT_TRUE(act.loadEfficiency(QString::fromStdString(eff)));
    QRadioButton* regions = radioNamed(act, "regions");
    QRadioButton* fitted = radioNamed(act, "fitted peaks");
    ASSERT_NE(regions, nullptr);
    ASSERT_NE(fitted, nullptr);
    EXPECT_TRUE(regions->isChecked()); // the specified measure unless the operator chooses

    ASSERT_TRUE(act.calculate()) << act.message().toStdString();
    EXPECT_EQ(fittedLines(act.report()), 0);
    const analysis::ActivityReport byRegions = act.report();

    QTest::mouseClick(fitted, Qt::LeftButton);
    ASSERT_TRUE(fitted->isChecked());
    ASSERT_TRUE(act.calculate()) << act.message().toStdString();
    EXPECT_TRUE(act.message().contains("peak fit")) << act.message().toStdString();
    for (const char* name : {"Cs-137", "Co-60"}) {
        const analysis::NuclideResult* n = act.report().find(name);
        ASSERT_NE(n, nullptr) << name;
        ASSERT_TRUE(n->detected) << name;
        bool anyFitted = false;
        for (const auto& l : n->lines)
            if (l.usedInMean) anyFitted |= (l.flags & analysis::kFlagFitted) != 0;
        EXPECT_TRUE(anyFitted) << name;
        // Both measures of the same spectrum agree within their uncertainties.
        const analysis::NuclideResult* r = byRegions.find(name);
        EXPECT_LT(std::abs(n->activity - r->activity),
                  3 * std::hypot(n->activityUnc, r->activityUnc))
            << name;
    }
    // The table shows the flag.
    auto* table = act.findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    bool shown = false;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int col = 0; col < table->columnCount(); ++col)
            if (auto* item = table->item(row, col))
                shown |= item->text().contains(QStringLiteral("fitted"));
    EXPECT_TRUE(shown);
    screenshot(act, "activity_fitted.png");

    // The fit has no background spectrum: refused and told, not silently ignored.
    mca::McaStatus bgRecord = sample.record;
    const std::string bgPath = dir.file("background.dat");
    ASSERT_EQ(mca::writeSpectrumFile(bgPath, bgRecord, sample.counts, 0).result,
              mca::kSpectrumWritten);
    ASSERT_TRUE(act.loadBackground(QString::fromStdString(bgPath))) << act.message().toStdString();
    EXPECT_FALSE(act.calculate());
    EXPECT_TRUE(act.message().contains("background")) << act.message().toStdString();
    act.setFittedAreas(false);
    EXPECT_TRUE(regions->isChecked());
    EXPECT_TRUE(act.calculate()) << act.message().toStdString();
    EXPECT_EQ(fittedLines(act.report()), 0);
}

TEST(ActivityWindows, CalcMenuCommandsOpenOneWindowEachOnTheSlotShown) {
    testutil::widgetApp();
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    const Measured sample = measureSlot("Cs-137:2000", 1000, 5);
    {
        testutil::SimModules sim;
        spektola::TMainForm form(QStringLiteral("1"), QStringList{}, prompt);
        form.show();
        ASSERT_TRUE(testutil::waitUntil([&] { return form.startupFinished(); }, 10000));
        // The visible end of the Calc menu: the overlay submenu, a separator, the new commands.
        QMenu* calc = form.commands().menu(spektola::ui::CommandId::CalcC1);
        ASSERT_NE(calc, nullptr);
        QStringList texts;
        for (QAction* a : calc->actions())
            if (a->isVisible()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        ASSERT_GE(texts.size(), 5);
        EXPECT_EQ(texts.mid(texts.size() - 5),
                  QStringList({"SPCの重ね表示(&O)", "-", "効率校正(&Y)...", "放射能 [Bq](&B)...",
                               "Peak fi&t..."}));

        spektola::TComData& d = form.data();
        d.status[spektola::kWorkSlot] = sample.record;
        std::copy(sample.counts.begin(), sample.counts.end(),
                  d.spectra[spektola::kWorkSlot].begin());
        form.plot().selectSpectrum(spektola::kWorkSlot);
        for (const char* name : {"EfficiencyCalib1", "Activity1", "Activity1"}) {
            QAction* a = form.findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->isEnabled()) << name;
            a->trigger();
        }
        EXPECT_EQ(form.findChildren<spektola::ui::EfficiencyWindow*>().size(), 1);
        const auto windows = form.findChildren<spektola::ui::ActivityWindow*>();
        ASSERT_EQ(windows.size(), 1); // the second command raised the first window
        spektola::ui::ActivityWindow& act = *windows.front();
        const std::string eff = dir.file("eff.csv");
        std::ofstream(eff) << analysis::efficiencyFileText(calibrate(6));
        ASSERT_TRUE(act.loadEfficiency(QString::fromStdString(eff)));
        ASSERT_TRUE(act.calculate()) << act.message().toStdString();
        const analysis::NuclideResult* cs = act.report().find("Cs-137");
        ASSERT_NE(cs, nullptr);
        EXPECT_LT(std::abs(cs->activity - 2000.0), 3 * cs->activityUnc);
    }
    QDir::setCurrent(saved);
}

TEST(ActivityWindows, PeakFitCommandOnAnImportedSpectrumMovesTheCursor) {
    testutil::widgetApp();
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    {
        testutil::SimModules sim;
        spektola::TMainForm form(QStringLiteral("1"), QStringList{}, prompt);
        form.resize(1000, 700);
        form.show();
        ASSERT_TRUE(testutil::waitUntil([&] { return form.startupFinished(); }, 10000));
        // A background spectrum of an HPGe detector (8192 channels, K-40 and the chains).
        prompt.fileAnswers.push_back(QStringLiteral(SUITE_SOURCE_DIR) +
                                     "/tests/data/real-files/"
                                     "gammavision_1110C_NAA_cave_background_May_2017.spe");
        form.commands().action(spektola::ui::CommandId::Import1)->trigger();
        form.plot().selectSpectrum(spektola::kWorkSlot);
        QAction* fit = form.commands().action(spektola::ui::CommandId::PeakFit1);
        ASSERT_NE(fit, nullptr);
        ASSERT_TRUE(fit->isEnabled());
        fit->trigger();
        const auto windows = form.findChildren<widgets::PeakFitWindow*>();
        ASSERT_EQ(windows.size(), 1);
        widgets::PeakFitWindow& w = *windows.front();
        const analysis::PeakFitResult& r = w.result();
        ASSERT_GT(r.peaks.size(), 10u) << w.message().toStdString();
        // K-40 at 1460.8 keV among the peaks; its row moves the plot's cursor to its channel.
        int row = -1;
        for (int i = 0; i < int(r.peaks.size()); ++i)
            if (std::abs(r.peaks[std::size_t(i)].energy - 1460.82) < 1.0) row = i;
        ASSERT_GE(row, 0);
        QTableWidget* table = w.peakTable();
        table->scrollToItem(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(row, 1)).center());
        EXPECT_EQ(w.markerChannel(), int(std::lround(r.peaks[std::size_t(row)].centroid)));
        EXPECT_EQ(form.plot().cursorChannel(), w.markerChannel());
        if (const char* shots = std::getenv("PEAKFIT_SHOT_DIR")) {
            w.resize(1000, 800);
            for (int i = 0; i < 30; ++i) QApplication::processEvents();
            w.grab().save(QString::fromUtf8(shots) + "/peak_fit_real_background.png");
            form.grab().save(QString::fromUtf8(shots) + "/spektola_cursor_on_k40.png");
            w.showWhole();
            if (auto* tabs = w.findChild<QTabWidget*>()) tabs->setCurrentIndex(1);
            for (int i = 0; i < 30; ++i) QApplication::processEvents();
            w.grab().save(QString::fromUtf8(shots) + "/peak_fit_real_whole_nuclides.png");
        }
        // Another file read into the slot: the window's peaks are not its channels, and a row
        // moves only the window's marker (it moved the cursor to a channel of the new spectrum).
        prompt.fileAnswers.push_back(QStringLiteral(SUITE_SOURCE_DIR) +
                                     "/tests/data/real-files/"
                                     "maestro_hpge-det2_AX170825_40cm_Ba133.Spe");
        form.commands().action(spektola::ui::CommandId::Import1)->trigger();
        form.plot().selectSpectrum(spektola::kWorkSlot);
        const int cursor = form.plot().cursorChannel();
        const int other = row == 0 ? 1 : 0;
        table->scrollToItem(table->item(other, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(other, 1)).center());
        EXPECT_EQ(w.markerChannel(), int(std::lround(r.peaks[std::size_t(other)].centroid)));
        EXPECT_EQ(form.plot().cursorChannel(), cursor);
        // A second command fits the slot shown again in a new window, closing the first.
        fit->trigger();
        QApplication::processEvents();
        EXPECT_EQ(form.findChildren<widgets::PeakFitWindow*>().size(), 1);
    }
    QDir::setCurrent(saved);
}

} // namespace
