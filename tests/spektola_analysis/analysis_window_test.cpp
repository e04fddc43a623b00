// SPDX-License-Identifier: Apache-2.0
// The analysis windows of the main window, offscreen, with a scripted operator: the dialogs'
// typing rules and parameter files, and each command from its menu row to the slot, the ROI
// table, the clipboard and the calibration check view.
#include "ui/analysis/analysis_commands.h"
#include "ui/analysis/analysis_dialogs.h"
#include "ui/main_form.h"

#include "acquisition/message_ids.h"
#include "numbra/numbra.h"
#include "numbra/synthetic_spectrum.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "tessmux/tessmux.h"
#include "ui/commands/command_table.h"
#include "ui/display/plot_control.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace spektola;
using testutil::waitUntil;

namespace {

const std::string kDataDir = SUITE_BINARY_DIR "/data";

template <class T> T* child(QObject& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

void type(QLineEdit* edit, const char* keys) {
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromLatin1(keys));
}

// ---- Dialogs on their own ----

TEST(AnalysisDialogs, NumericFieldsKeepTheirShapeWhileTyping) {
    testutil::widgetApp();
    testutil::FakePrompt prompt;
    ui::TfrmPeakFind peak(analysis::PeakFindMode::PeakSearch, analysis::PeakFindForm{}, prompt);
    ui::TOKBottomDlg4 two;
    ui::TAddMEMDlg constant;
    ui::TUserEngForm table;
    struct Case {
        QDialog* dialog;
        const char* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {&peak, "Edit3", "12.5", "12.5"},   // a sensitivity with a fraction
        {&peak, "Edit3", "12.5.", "12.5"},  // a second "." restores the text before it
        {&peak, "Edit3", "12.5-", "12.5"},  // so does a "-"
        {&peak, "Edit1", "12a3", "123"},    // a letter is dropped
        {&peak, "Edit1", "123456", "1234"}, // at most 4 digits
        {&peak, "Edit5", "123", "12"},      // at most 2
        {&two, "Edit1", "-12.5", "-12.5"},  // a leading "-" in an energy
        {&two, "Edit1", "12-5", "125"},     // "-" in the middle is undone
        {&two, "Edit2", "12.5", "125"},     // channels take digits only
        {&two, "Edit3", "12345678901", "1234567890"},
        {&constant, "MaskEdit1", "2.9", "2.9"},
        {&constant, "MaskEdit1", "-123456789", "-1234567"},
        {&table, "Edit20", "1234567890", "123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        QLineEdit* edit = child<QLineEdit>(*c.dialog, c.field);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        type(edit, c.typed);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
    }
}

TEST(AnalysisDialogs, PeakFindParameterFileSavesAndLoads) {
    testutil::widgetApp();
    testutil::TempDir dir;
    testutil::FakePrompt prompt;
    analysis::PeakFindForm form = analysis::initialForm(analysis::PeakFindParams{});
    ui::TfrmPeakFind dialog(analysis::PeakFindMode::PeakSearch, form, prompt);

    // A name without "." gets ".pfd"; the sensitivity is written as a number.
    child<QLineEdit>(dialog, "Edit3")->setText("12.5");
    prompt.fileAnswers = {QString::fromStdString(dir.file("run"))};
    dialog.saveParameters();
    std::ifstream saved(dir.file("run.pfd"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(saved, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "20");
    EXPECT_EQ(lines[2], "12.50");

    // A line with a comment after a double quote loses the character before the quote.
    std::ofstream(dir.file("c.pfd")) << "12\"comment\n4000\n";
    prompt.fileAnswers = {QString::fromStdString(dir.file("c.pfd"))};
    dialog.loadParameters();
    EXPECT_EQ(child<QLineEdit>(dialog, "Edit1")->text(), "1");
    EXPECT_EQ(child<QLineEdit>(dialog, "Edit2")->text(), "4000");
    EXPECT_EQ(child<QLineEdit>(dialog, "Edit3")->text(), "12.5"); // no third line

    // A file that cannot be opened changes nothing and says so; so does a folder that cannot
    // take the file.
    prompt.fileAnswers = {QString::fromStdString(dir.file("missing.pfd"))};
    dialog.loadParameters();
    prompt.fileAnswers = {QString::fromStdString(dir.file("no/such/run"))};
    dialog.saveParameters();
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[0].text, "The error occurred!");
    EXPECT_EQ(prompt.messages[0].caption, "Pead Find parameter file load");
    EXPECT_EQ(prompt.messages[1].caption, "Pead Find parameter file save");
    EXPECT_EQ(child<QLineEdit>(dialog, "Edit1")->text(), "1");

    // "(&R)efer..." after the energy table name chooses that file.
    child<QLineEdit>(dialog, "editEngFName")->setFocus();
    QApplication::processEvents();
    dialog.show();
    child<QLineEdit>(dialog, "editEngFName")->setFocus();
    QApplication::processEvents();
    prompt.fileAnswers = {QStringLiteral("/tables/my.eng")};
    dialog.refer();
    EXPECT_EQ(dialog.form().engFileName, "/tables/my.eng");
}

// Enter moves the focus to the next control that takes keys, passing over labels and hidden
// controls, so that what is typed next lands there. The keys go to the window, as typed.
TEST(AnalysisDialogs, EnterMovesOnToTheNextControlThatTakesKeys) {
    testutil::widgetApp();
    testutil::FakePrompt prompt;
    const analysis::PeakFindForm form = analysis::initialForm(analysis::PeakFindParams{});
    ui::TfrmPeakFind search(analysis::PeakFindMode::PeakSearch, form, prompt);
    ui::TfrmPeakFind calibration(analysis::PeakFindMode::AutoCalibration, form, prompt);
    ui::TOKBottomDlg4 two;
    ui::TUserEngForm table;
    struct Case {
        QDialog* dialog;
        const char* from;
        const char* to;
    } cases[] = {
        {&search, "Edit1", "Edit2"}, // the label "Low Ch" stands between them
        {&search, "Edit6", "ComboBox1"},
        {&search, "ComboBox1", "editEngFName"},
        {&search, "editEngFName", "Edit7"},
        {&search, "Edit10", "OKBtn"},
        {&calibration, "Edit6", "editEngFName"}, // the calibration switch is hidden
        {&calibration, "Edit9", "OKBtn"},        // so are the print switch and the isotope table
        {&two, "Edit1", "Edit2"},
        {&two, "Edit2", "Edit3"},
        {&two, "Edit4", "Button1"},
        {&table, "Edit1", "Edit2"},
        {&table, "Edit10", "Edit11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog->objectName().toStdString() + " " + c.from);
        if (QApplication::activeWindow() != c.dialog) {
            c.dialog->show();
            c.dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(c.dialog));
        }
        QWidget* from = child<QWidget>(*c.dialog, c.from);
        ASSERT_NE(from, nullptr);
        from->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(c.dialog->windowHandle(), Qt::Key_Return);
        QWidget* now = QApplication::focusWidget();
        EXPECT_EQ(now ? now->objectName().toStdString() : "", c.to)
            << (now ? now->metaObject()->className() : "no focus");
        if (auto* edit = qobject_cast<QLineEdit*>(now)) {
            // Tab's focus selects the text, so the key typed next replaces it.
            QTest::keyClick(c.dialog->windowHandle(), '7');
            EXPECT_EQ(edit->text().toStdString(), "7");
        }
    }
}

// The check view marks the largest residual as it is shown (to 0.01): the "-0.00" of an exact
// fit is not marked, and residuals that show the same are marked alike.
TEST(AnalysisDialogs, CheckViewMarksTheLargestResidualAsShown) {
    testutil::widgetApp();
    struct Case {
        std::vector<double> residuals;
        std::vector<int> marked; // rows
    } cases[] = {
        {{-3e-5, 2e-5}, {}},           // an exact fit: "-0.00", "+0.00"
        {{0.0049, -0.004, 0.0}, {}},   // all shown as 0.00
        {{0.004, -0.126, 0.121}, {1}}, // -0.13 is the largest
        {{0.1301, -0.1349}, {0, 1}},   // both shown as 0.13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.residuals.size());
        analysis::CalibrationCheck check;
        for (std::size_t i = 0; i < c.residuals.size(); ++i) {
            const float table = 500.0f * float(i + 1);
            check.pairs.push_back({table, table, double(table) + c.residuals[i], c.residuals[i]});
        }
        ui::TfrmCalibCheck view(check, 0, QStringLiteral("keV"), true);
        QTableWidget* grid = view.pairs();
        int column = -1;
        for (int k = 0; k < grid->columnCount(); ++k)
            if (grid->horizontalHeaderItem(k)->text().startsWith("Residual")) column = k;
        ASSERT_GE(column, 0);
        std::vector<int> marked;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, column)->data(Qt::ForegroundRole).isValid()) marked.push_back(r);
        EXPECT_EQ(marked, c.marked);
    }
}

TEST(AnalysisDialogs, CalibrationModeHidesTheSearchOnlyControls) {
    testutil::widgetApp();
    testutil::FakePrompt prompt;
    ui::TfrmPeakFind dialog(analysis::PeakFindMode::AutoCalibration, analysis::PeakFindForm{},
                            prompt);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Auto Energy Calib");
    for (const char* hidden : {"ComboBox1", "ComboBox3", "editIsoFName", "Edit10"})
        EXPECT_FALSE(child<QWidget>(dialog, hidden)->isVisible()) << hidden;
    for (const char* shown : {"editEngFName", "Edit7", "ComboBox2", "Edit8", "Edit9"})
        EXPECT_TRUE(child<QWidget>(dialog, shown)->isVisible()) << shown;
}

// The check view of a calibration whose pairs cannot vouch for it: each pair with its peak's
// net area and its energy under the old calibration, the warnings in plain words, and Cancel as
// the default button, so that Enter keeps the old calibration. A calibration with nothing to
// warn about keeps OK as the default.
TEST(AnalysisDialogs, CalibrationCheckWarnsAndMakesCancelTheDefault) {
    testutil::widgetApp();
    analysis::CalibrationCheck chance;
    chance.oldCoef = analysis::kDefaultRecordCalibration;
    chance.newCoef = mca::EnergyCalibration::fromRecordCoefficients(7.95e-7f, 0.3455f, 557.24f);
    chance.firstCountedChannel = 300;
    const float channels[] = {302.01f, 1775.61f, 2232.34f};
    const float energies[] = {661.66f, 1173.23f, 1332.49f};
    chance.pairs = analysis::pairsWithResiduals(channels, energies, chance.newCoef, chance.oldCoef);
    const double net[] = {5865, 47, 2149}, u[] = {210, 18, 177};
    for (std::size_t i = 0; i < 3; ++i) {
        analysis::CalibrationPair& p = chance.pairs[i];
        p.fromPeak = true;
        p.netArea = net[i];
        p.netUncertainty = u[i];
        p.weak = net[i] < 3 * u[i];
    }
    chance.pairs[0].atLowerEdge = true;
    chance.pairsExact = true;
    analysis::CalibrationCheck sound = chance;
    sound.pairs.push_back(sound.pairs[2]);
    sound.pairs[3].channel = 2600.0f;
    for (analysis::CalibrationPair& p : sound.pairs) {
        p.weak = false;
        p.atLowerEdge = false;
    }

    struct Case {
        const char* name;
        const analysis::CalibrationCheck& check;
        bool warns;
    } cases[] = {{"chance", chance, true}, {"sound", sound, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TfrmCalibCheck view(c.check, 1000, QStringLiteral("keV"), false);
        view.show();
        QTableWidget* grid = child<QTableWidget>(view, "PairGrid");
        ASSERT_NE(grid, nullptr);
        QStringList headers;
        for (int col = 0; col < grid->columnCount(); ++col)
            headers << grid->horizontalHeaderItem(col)->text();
        EXPECT_EQ(headers, (QStringList{"Peak [ch]", "Net [cts]", "Old [keV]", "Table [keV]",
                                        "New [keV]", "Residual [keV]", "Note"}));
        EXPECT_EQ(grid->item(0, 0)->text(), "302.01");
        EXPECT_EQ(grid->item(0, 1)->text(), QString::fromUtf8("5865 \u00b1 210"));
        EXPECT_EQ(grid->item(0, 2)->text(), "151.01"); // where the old calibration put it
        EXPECT_EQ(grid->item(0, 3)->text(), "661.66");
        QLabel* warning = child<QLabel>(view, "WarningLbl");
        auto* ok = child<QPushButton>(view, "OKBtn");
        auto* cancel = child<QPushButton>(view, "CancelBtn");
        EXPECT_EQ(ok->isDefault(), !c.warns);
        EXPECT_EQ(cancel->isDefault(), c.warns);
        if (c.warns) {
            EXPECT_EQ(grid->item(0, 6)->text(), "lower-level edge");
            EXPECT_EQ(grid->item(1, 6)->text(), "weak");
            ASSERT_NE(warning, nullptr);
            const QStringList lines = warning->text().split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 3);
            EXPECT_TRUE(lines[0].startsWith(
                QString::fromUtf8("\u2022 The fit is not checked: 3 pairs for 3 coefficients.")))
                << lines[0].toStdString();
            EXPECT_EQ(lines[1],
                      QString::fromUtf8("\u2022 ") +
                          "Channel 302.01 (table 661.66 keV) is at the lower-level edge: "
                          "the counts begin at channel 300, and the step a lower-level cut "
                          "makes there is no peak.");
            EXPECT_EQ(lines[2],
                      QString::fromUtf8("\u2022 ") +
                          "Channel 1775.61 (table 1173.23 keV) is a weak peak: net area 47 "
                          "+/- 18 counts, less than 3 standard uncertainties; it may be "
                          "noise.");
        } else {
            EXPECT_EQ(grid->item(0, 6)->text(), "");
            EXPECT_EQ(warning, nullptr);
        }
        // Enter presses the default button.
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(view.result(), c.warns ? QDialog::Rejected : QDialog::Accepted);
    }
}

// ---- Commands on the main window ----

// A PHA spectrum of the simulated module with `liveSeconds` of live time.
std::vector<int32_t> acquire(const std::string& detector, const std::string& source, int memory,
                             uint32_t liveSeconds) {
    std::ostringstream config;
    config << "[module 0000]\nsource = " << source << "\nrate = 40000\nbackground = 200\n"
           << "detector = " << detector << "\ndead_time_us = 0\nseed = 11\n";
    testutil::SimModules sim(config.str(), "2000");
    const int16_t h = Mca_Open_Dll("0000");
    if (h < 0) return {};
    Adc_Lld_Dll(h, 100);
    Adc_Uld_Dll(h, 4000);
    Adc_Zero_Dll(h, 2770);
    Mca_Preset_Dll(h, static_cast<int16_t>(memory), liveSeconds, 6, 1);
    Mca_Clr_Dll(h);
    Mca_Start_Dll(h);
    int32_t live = 0, real = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Mca_Sts_Dll(h, &live, &real) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint32_t> raw(mca::kMaxChannels, 0);
    Mca_Read_Dll(h, static_cast<int16_t>(memory), raw.data());
    Mca_Close_Dll(h);
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    for (int ch = 0; ch < memory; ++ch)
        counts[std::size_t(ch)] = static_cast<int32_t>(std::min<uint32_t>(raw[ch], 2147483647u));
    return counts;
}

const synth::Calibration kTruth{2e-7, 0.47, 1.0};

class AnalysisWindowTest : public ::testing::Test {
protected:
    using Script = std::function<int(QDialog&)>;

    void SetUp() override {
        testutil::widgetApp();
        saved_ = QDir::currentPath();
        startIn(dir_.path());
    }
    // The main window started in `folder`, which holds the default tables.
    void startIn(const std::filesystem::path& folder) {
        form_.reset();
        QDir::setCurrent(QString::fromStdString(folder.string()));
        for (const char* table : {"mca.iso", "std_mix.eng"})
            std::filesystem::copy_file(kDataDir + "/" + table, folder / table,
                                       std::filesystem::copy_options::skip_existing);
        form_ = std::make_unique<TMainForm>(QStringLiteral("1"), QStringList{}, prompt_);
        form_->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
        form_->show();
        ASSERT_TRUE(waitUntil([&] { return form_->startupFinished(); }, 10000));
        prompt_.beeps = 0;
        form_->execDialog = [this](QDialog& d) {
            shown_.push_back(d.objectName());
            if (scripts_.empty()) return int(QDialog::Rejected);
            Script s = std::move(scripts_.front());
            scripts_.pop_front();
            return s(d);
        };
        prompt_.messages.clear();
    }
    void TearDown() override {
        form_.reset();
        QDir::setCurrent(saved_);
    }

    TMainForm& form() { return *form_; }
    TComData& data() { return form_->data(); }
    void trigger(const char* name) {
        QAction* a = form_->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // Counts and size of a slot other than the module's, shown.
    void putSpectrum(int slot, const std::vector<int32_t>& counts, int memory) {
        mca::McaStatus& r = data().status[std::size_t(slot)];
        r.mode = mca::kModePha;
        r.phaMemorySize = static_cast<int16_t>(memory);
        r.peakSearch.stopLimit = static_cast<int16_t>(memory - 6);
        data().spectra[std::size_t(slot)].fill(0);
        std::copy(counts.begin(), counts.begin() + std::min<std::size_t>(counts.size(), 8192),
                  data().spectra[std::size_t(slot)].begin());
        form().plot().selectSpectrum(slot);
    }
    void setCoefficients(int slot, const mca::EnergyCalibration& c) {
        data().module.write([&](mca::McaStatus& r, acq::Counts&) {
            if (slot == kModuleSlot) c.toRecord(r);
        });
        c.toRecord(data().status[std::size_t(slot)]);
    }
    mca::EnergyCalibration coefficients(const mca::McaStatus& r) {
        return mca::EnergyCalibration::fromRecord(r);
    }
    // A script for the peak-search dialog: field texts and list indices to set before OK.
    Script peakFind(std::vector<std::pair<const char*, QString>> fields, int printSwitch = -1,
                    int calibSwitch = -1) {
        return [fields, printSwitch, calibSwitch](QDialog& d) {
            for (const auto& [name, text] : fields) child<QLineEdit>(d, name)->setText(text);
            if (printSwitch >= 0) child<QComboBox>(d, "ComboBox3")->setCurrentIndex(printSwitch);
            if (calibSwitch >= 0) child<QComboBox>(d, "ComboBox1")->setCurrentIndex(calibSwitch);
            return int(QDialog::Accepted);
        };
    }

    testutil::SimModules sim_;
    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
    std::unique_ptr<TMainForm> form_;
    std::deque<Script> scripts_;
    std::vector<QString> shown_;
    QString saved_;
};

TEST_F(AnalysisWindowTest, CalcRowsAreAvailableOnceTheWindowIsReady) {
    for (const char* name : {"PeakFind1", "AutoCalib1", "N2Point1", "N320Point1", "UserEngTable1",
                             "FWHM1", "FWHM2", "PeakCh1", "PeackCh1", "Constant2", "MCA3",
                             "ReadFile3", "N9Points2", "TwoPoint", "ManyPoint", "AutoCalibA1"}) {
        QAction* a = form().findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }
}

// Cs-137 + Co-60 + K-40 from the simulated HPGe detector through the peak-search command: the
// peaks become the slot's ROIs and the clipboard report names the lines.
TEST_F(AnalysisWindowTest, PeakSearchOnASimulatedSpectrumStoresRoisAndCopiesTheReport) {
    const std::vector<int32_t> counts = acquire("hpge", "Cs-137:1, Co-60:1, K-40:8", 4096, 120);
    ASSERT_FALSE(counts.empty());
    sim_ = testutil::SimModules();
    putSpectrum(kWorkSlot, counts, 4096);
    data().status[kWorkSlot].roiDisplay = 0;
    QGuiApplication::clipboard()->clear();
    scripts_.push_back(
        peakFind({{"Edit3", "10.0"}, {"Edit4", "5"}, {"Edit5", "3"}, {"Edit10", "1.0"}},
                 analysis::kPrintClipboard));
    trigger("PeakFind1");

    EXPECT_EQ(shown_, std::vector<QString>{"frmPeakFind"});
    EXPECT_TRUE(prompt_.messages.empty()) << prompt_.messages.at(0).text.toStdString();
    const mca::McaStatus& r = data().status[kWorkSlot];
    const int peaks = r.roiLower[0];
    EXPECT_GE(peaks, 4);
    EXPECT_EQ(r.roiDisplay, 1);
    EXPECT_TRUE(form().commands().action(ui::CommandId::ROIONOFF1)->isChecked());
    EXPECT_GT(r.roiLower[1], 0);
    EXPECT_GT(r.roiUpper[1], r.roiLower[1]);
    EXPECT_FLOAT_EQ(r.peakSearch.sensitivity, 10.0f);
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.startsWith("[ AUTOMATIC PEAK SEARCH (Find) ]\tReport\t"))
        << report.toStdString();
    for (const char* nuclide : {"Cs-137", "Co-60", "K-40"})
        EXPECT_TRUE(report.contains(QString::fromLatin1(nuclide))) << nuclide;
    // The module's setup record keeps its settings: the work slot was searched.
    EXPECT_NE(data().setup.peakSearch.sensitivity, 10.0f);
    EXPECT_TRUE(form().acquisition().dispTimer.isActive());
}

// 150 lines on a germanium-like scale: the search stops at its limit of 99 peaks. The peaks
// found are stored, the window says where the search stopped and how to go on, and the
// clipboard report ends with the same note.
TEST_F(AnalysisWindowTest, PeakSearchAtItsLimitSaysWhereItStopped) {
    std::vector<synth::Line> lines;
    for (int k = 0; k < 150; ++k) lines.push_back({60.0 + k * 19.5, 20000.0});
    putSpectrum(kWorkSlot, synth::spectrum(4096, {0.0, 0.75, 0.0}, lines, 5), 4096);
    setCoefficients(kWorkSlot, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.75f, 0.0f));
    QGuiApplication::clipboard()->clear();
    scripts_.push_back(peakFind({{"Edit3", "10.0"}}, analysis::kPrintClipboard));
    trigger("PeakFind1");

    ASSERT_EQ(prompt_.messages.size(), 1u);
    const testutil::ShownMessage& m = prompt_.messages[0];
    EXPECT_TRUE(m.text.startsWith("The search stopped at its limit of 99 peaks at channel "))
        << m.text.toStdString();
    EXPECT_TRUE(m.text.contains("(High Ch) were not searched. Search again from Low Ch "));
    EXPECT_EQ(m.caption, "  ** Peak Find **");
    EXPECT_EQ(m.icon, platform::MessageIcon::Information);
    EXPECT_EQ(data().status[kWorkSlot].roiLower[0], 99); // the peaks found are stored
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.endsWith("\nNote:\t" + m.text + "\n")) << report.toStdString();
}

// Many random lines at sensitivity 3: the automatic calibration matches by chance. The check view
// shows the pairs with their residuals; Cancel keeps the old calibration, OK stores the new one.
TEST_F(AnalysisWindowTest, ChanceCalibrationIsShownAndOnlyOkStoresIt) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> energy(60.0, 1950.0);
    std::vector<synth::Line> lines;
    for (int k = 0; k < 70; ++k) lines.push_back({energy(rng), 4000.0});
    putSpectrum(kWorkSlot, synth::spectrum(4096, kTruth, lines, 7), 4096);
    const mca::EnergyCalibration truth = mca::EnergyCalibration::fromRecordCoefficients(
        float(kTruth.a), float(kTruth.b), float(kTruth.c));
    setCoefficients(kWorkSlot, truth);
    const mca::EnergyCalibration setupBefore = coefficients(data().setup);

    int rows = 0;
    QString residuals;
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        scripts_.push_back(peakFind({{"Edit3", "3"}}));
        scripts_.push_back([&, ok](QDialog& d) {
            rows = child<QTableWidget>(d, "PairGrid")->rowCount();
            residuals = child<QLabel>(d, "ResidualLbl")->text();
            EXPECT_NE(child<QPushButton>(d, "CancelBtn"), nullptr);
            return int(ok ? QDialog::Accepted : QDialog::Rejected);
        });
        trigger("AutoCalib1");
        ASSERT_EQ(shown_.size(), ok ? 4u : 2u);
        EXPECT_EQ(shown_.back(), "frmCalibCheck");
        EXPECT_GE(rows, 7);
        EXPECT_TRUE(residuals.contains("largest")) << residuals.toStdString();
        const mca::EnergyCalibration now = coefficients(data().status[kWorkSlot]);
        if (!ok) {
            EXPECT_EQ(now, truth);
            EXPECT_EQ(coefficients(data().setup), setupBefore);
        } else {
            // The chance scale is far from the true one, and the setup record follows the slot.
            EXPECT_GT(std::fabs(now.energy(2000) - kTruth.energy(2000)), 20.0);
            EXPECT_EQ(coefficients(data().setup), now);
        }
    }
}

// A three-line table on a spectrum behind a lower-level cut at channel 300: the automatic
// calibration matches the step at the cut and two background peaks, and the new curve passes
// through all three. The check view says why the pairs prove nothing, and Enter there keeps the
// old calibration.
TEST_F(AnalysisWindowTest, ChanceMatchAtTheLowerLevelIsNotAcceptedByEnter) {
    std::vector<synth::Line> lines = {{661.657, 60000}, {1173.228, 40000}, {1332.492, 36000}};
    for (double keV : {186.2, 238.6, 295.2, 351.9, 583.2, 609.3, 911.2, 1460.8, 1764.5})
        lines.push_back({keV, 900.0});
    std::vector<int32_t> counts = synth::spectrum(4096, {0.0, 0.5, 0.0}, lines, 3);
    std::fill(counts.begin(), counts.begin() + 300, 0);
    putSpectrum(kWorkSlot, counts, 4096);
    std::vector<float> table = {661.66f, 1173.23f, 1332.49f};
    table.resize(NUMBRA_ENG_TABLE_SIZE, 0.0f);
    const std::string eng = dir_.file("three.eng");
    ASSERT_EQ(FileEngWrite(eng.c_str(), table.data(), NUMBRA_ENG_TABLE_SIZE), 0);
    const mca::EnergyCalibration before = coefficients(data().status[kWorkSlot]);

    QString warning;
    scripts_.push_back(peakFind({{"Edit3", "3"}, {"editEngFName", QString::fromStdString(eng)}}));
    scripts_.push_back([&](QDialog& d) {
        if (QLabel* w = child<QLabel>(d, "WarningLbl")) warning = w->text();
        d.show();
        QTest::keyClick(&d, Qt::Key_Return);
        return d.result();
    });
    trigger("AutoCalib1");
    EXPECT_EQ(shown_, (std::vector<QString>{"frmPeakFind", "frmCalibCheck"}));
    EXPECT_TRUE(warning.contains("The fit is not checked: 3 pairs for 3 coefficients."))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains("is at the lower-level edge")) << warning.toStdString();
    EXPECT_EQ(coefficients(data().status[kWorkSlot]), before);
}

// The calibration switch of the peak search: Cancel in the check view ends the command with
// nothing stored; OK searches with the new coefficients.
TEST_F(AnalysisWindowTest, PeakSearchCalibrationWaitsForTheCheckView) {
    putSpectrum(kWorkSlot, synth::spectrum(4096, kTruth, synth::standardMix(), 99), 4096);
    data().status[kWorkSlot].roiLower[0] = 0;
    for (const bool ok : {false, true}) {
        scripts_.push_back(peakFind({}, analysis::kPrintNone, 1));
        scripts_.push_back([ok](QDialog& d) {
            EXPECT_EQ(d.objectName(), "frmCalibCheck");
            return int(ok ? QDialog::Accepted : QDialog::Rejected);
        });
        trigger("PeakFind1");
        const mca::McaStatus& r = data().status[kWorkSlot];
        if (!ok) {
            EXPECT_EQ(r.roiLower[0], 0);
            EXPECT_EQ(coefficients(r), analysis::kDefaultRecordCalibration);
        } else {
            EXPECT_GT(r.roiLower[0], 0);
            EXPECT_NEAR(coefficients(r).energy(2000), kTruth.energy(2000), 1.0);
        }
    }
}

// A start-up folder whose path is longer than the calculation library's 64-byte name fields:
// the dialogs show and use the whole paths of the tables, and the report names them.
TEST_F(AnalysisWindowTest, TablesInAFolderWithALongPath) {
    const std::filesystem::path folder =
        dir_.path() / "gamma-lab measurements 2026" / "HPGe detector 2 - long running series";
    std::filesystem::create_directories(folder);
    startIn(folder);
    const QString iso = QString::fromStdString((folder / "mca.iso").string());
    const QString eng = QString::fromStdString((folder / "std_mix.eng").string());
    ASSERT_GT(iso.size(), 63);
    putSpectrum(kWorkSlot, synth::spectrum(4096, kTruth, synth::standardMix(), 99), 4096);
    for (const bool calibrate : {false, true}) {
        SCOPED_TRACE(calibrate ? "with the calibration" : "search only");
        shown_.clear();
        prompt_.messages.clear();
        data().status[kWorkSlot].roiLower[0] = 0;
        QString shownIso, shownEng;
        scripts_.push_back([&](QDialog& d) {
            shownIso = child<QLineEdit>(d, "editIsoFName")->text();
            shownEng = child<QLineEdit>(d, "editEngFName")->text();
            child<QComboBox>(d, "ComboBox1")->setCurrentIndex(calibrate ? 1 : 0);
            child<QComboBox>(d, "ComboBox3")->setCurrentIndex(analysis::kPrintClipboard);
            return int(QDialog::Accepted);
        });
        if (calibrate) scripts_.push_back([](QDialog&) { return int(QDialog::Accepted); });
        QGuiApplication::clipboard()->clear();
        trigger("PeakFind1");
        EXPECT_EQ(shownIso.toStdString(), iso.toStdString());
        EXPECT_EQ(shownEng.toStdString(), eng.toStdString());
        EXPECT_TRUE(prompt_.messages.empty()) << prompt_.messages.at(0).text.toStdString();
        EXPECT_EQ(shown_.size(), calibrate ? 2u : 1u);
        EXPECT_GT(data().status[kWorkSlot].roiLower[0], 0);
        const QString report = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(report.contains("\t" + iso + "\n")) << report.toStdString();
        EXPECT_EQ(report.contains("\t" + eng + "\n"), calibrate) << report.toStdString();
    }

    // The energy table editor writes under the whole name it shows.
    const QString table = QString::fromStdString((folder / "my own energy table").string());
    prompt_.answers = {platform::MessageResult::Yes};
    scripts_.push_back([&](QDialog& d) {
        child<QLineEdit>(d, "PathEdit")->setText(table);
        child<QPushButton>(d, "OKBtn")->click();
        return d.result();
    });
    trigger("UserEngTable1");
    EXPECT_TRUE(std::filesystem::exists(table.toStdString() + ".eng"));
}

TEST_F(AnalysisWindowTest, TwoPointCalibrationFromMarkersAndTheReadOnlyCheck) {
    setCoefficients(kModuleSlot, mca::EnergyCalibration::fromRecordCoefficients(1e-6f, 0.3f, 5.0f));
    form().plot().setRightButtonMode('1');
    for (int ch : {2000, 500, 1200}) {
        form().plot().moveCursor(ch);
        form().plot().addMarker();
    }
    trigger("TwoPoint");
    auto* dialog = form().findChild<ui::TOKBottomDlg4*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(child<QLineEdit>(*dialog, "Edit2")->text(), "500");
    EXPECT_EQ(child<QLineEdit>(*dialog, "Edit4")->text(), "1200");

    dialog->setForm({"100", "200", "1100", "2200"});
    bool readOnly = false;
    scripts_.push_back([&](QDialog& d) {
        readOnly = child<QPushButton>(d, "CancelBtn") == nullptr;
        EXPECT_EQ(child<QTableWidget>(d, "PairGrid")->rowCount(), 2);
        return int(QDialog::Accepted);
    });
    child<QPushButton>(*dialog, "OKBtn")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(readOnly);
    for (const mca::McaStatus& r : {data().module.record(), data().setup}) {
        EXPECT_EQ(r.energyA, 0.0f);
        EXPECT_FLOAT_EQ(r.energyB, 0.5f);
        EXPECT_NEAR(r.energyC, 0.0f, 1e-4);
    }
}

TEST_F(AnalysisWindowTest, MultiPointCalibrationUsesTheRowsUpToTheFirstEmptyCell) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> rows;
        bool changed;
        bool stays; // a cell that is no number keeps the dialog open
    } cases[] = {
        {{{"100", "200"}, {"600", "1200"}, {"1100", "2200"}}, true, false},
        {{{"100", "200"}, {"600", "1200"}}, false, false},
        {{{"100", "200"}, {"600", ""}, {"1100", "2200"}}, false, false},
        {{{"100", "200"}, {"600", "1200"}, {"abc", "2200"}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size());
        const mca::EnergyCalibration before =
            mca::EnergyCalibration::fromRecordCoefficients(1e-6f, 0.3f, 5.0f);
        setCoefficients(kModuleSlot, before);
        data().setup.energyB = 0.3f;
        shown_.clear();
        prompt_.messages.clear();
        trigger("N320Point1");
        auto* dialog = form().findChild<ui::TOKBottomDlg5*>();
        ASSERT_NE(dialog, nullptr);
        analysis::CalibrationGrid grid{};
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            grid[i] = {c.rows[i].first, c.rows[i].second};
        dialog->setGrid(grid);
        scripts_.push_back([](QDialog&) { return int(QDialog::Accepted); });
        child<QPushButton>(*dialog, "OKBtn")->click();
        EXPECT_EQ(dialog->isVisible(), c.stays);
        EXPECT_EQ(prompt_.messages.size(), c.stays ? 1u : 0u);
        const mca::EnergyCalibration now = coefficients(data().module.record());
        if (c.changed) {
            EXPECT_NEAR(now.b(), 0.5, 1e-4);
            EXPECT_NEAR(now.c(), 0.0, 0.05);
            EXPECT_EQ(coefficients(data().setup), now);
            EXPECT_EQ(shown_, std::vector<QString>{"frmCalibCheck"});
        } else {
            EXPECT_EQ(now, before);
            EXPECT_TRUE(shown_.empty());
        }
        dialog->reject();
    }
}

TEST_F(AnalysisWindowTest, EnergyTableEditorWritesTheTableAndReportsAFailedWrite) {
    struct Case {
        const char* name;
        bool written;
    } cases[] = {{"tbl", true}, {"no/such/tbl", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt_.messages.clear();
        QString first;
        // The question is the prompt's: Yes makes a new table.
        prompt_.answers = {platform::MessageResult::Yes};
        shown_.clear();
        scripts_.push_back([&](QDialog& d) {
            first = child<QLineEdit>(d, "Edit1")->text();
            child<QLineEdit>(d, "PathEdit")->setText(QString::fromStdString(dir_.file(c.name)));
            child<QPushButton>(d, "OKBtn")->click();
            return d.result();
        });
        trigger("UserEngTable1");
        EXPECT_EQ(first, "112.1");
        EXPECT_EQ(shown_, std::vector<QString>{"UserEngForm"});
        ASSERT_GE(prompt_.messages.size(), 1u);
        EXPECT_EQ(prompt_.messages[0].text, "New Create ?");
        EXPECT_EQ(prompt_.messages[0].caption, "  ** Edit User EngTbl **");
        EXPECT_EQ(prompt_.messages[0].icon, platform::MessageIcon::Information);
        EXPECT_EQ(prompt_.messages[0].buttons, platform::MessageButtons::YesNoCancel);
        const std::string path = dir_.file(c.name) + ".eng";
        if (c.written) {
            float energies[20] = {};
            ASSERT_EQ(FileEngRead(path.c_str(), energies, 20), 0);
            EXPECT_FLOAT_EQ(energies[0], 112.1f);
            EXPECT_EQ(prompt_.messages.size(), 1u);
        } else {
            ASSERT_EQ(prompt_.messages.size(), 2u);
            EXPECT_EQ(prompt_.messages[1].text, "Can't save file !!");
            EXPECT_EQ(prompt_.messages[1].caption, "Energy table File Save");
        }
    }
    // Cancel at the question ends the command before the editor.
    shown_.clear();
    prompt_.messages.clear();
    prompt_.answers = {platform::MessageResult::Cancel};
    trigger("UserEngTable1");
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(prompt_.messages.size(), 1u);
}

TEST_F(AnalysisWindowTest, FwhmAndPeakChannelShowTheSelectedRoi) {
    std::vector<int32_t> counts(8192, 0);
    for (int ch = 995; ch <= 1014; ++ch) counts[std::size_t(ch)] = 1000 - 40 * std::abs(ch - 1005);
    putSpectrum(kWorkSlot, counts, 4096);
    mca::McaStatus& r = data().status[kWorkSlot];
    r.selectedRoi = 1;
    r.roiLower[1] = 0;
    for (const char* item : {"FWHM1", "PeackCh1"}) {
        prompt_.messages.clear();
        trigger(item);
        ASSERT_EQ(prompt_.messages.size(), 1u);
        EXPECT_EQ(prompt_.messages[0].text, form().language().message(msg::kNoRoiSelected));
        EXPECT_EQ(prompt_.messages[0].buttons, platform::MessageButtons::Yes);
        EXPECT_EQ(prompt_.messages[0].icon, platform::MessageIcon::Warning);
    }
    r.roiLower[1] = 995;
    r.roiUpper[1] = 1014;
    prompt_.messages.clear();
    trigger("FWHM2");
    trigger("PeakCh1");
    ASSERT_EQ(prompt_.messages.size(), 2u);
    EXPECT_EQ(prompt_.messages[0].caption, "** FWHM **");
    EXPECT_TRUE(prompt_.messages[0].text.startsWith("ROI No.  = 1\nFWHM(ch) = "));
    EXPECT_EQ(prompt_.messages[1].caption, "  ** Peak Ch **");
    const QString listing = prompt_.messages[1].text;
    EXPECT_TRUE(listing.contains(QString::fromUtf8("995 [ch] ･･･\n"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QString::fromUtf8("･･･ 1014 [ch]\n")));
    // 11 channels from the centroid (1004.62) - 5.
    EXPECT_TRUE(listing.contains(" 999 [ch] =      760 [cts]\n"));
    EXPECT_TRUE(listing.contains("1009 [ch] =      840 [cts]\n"));
    EXPECT_FALSE(listing.contains("1010 [ch] ="));
    EXPECT_TRUE(listing.endsWith("Peak [ch] = 1004.62 [ch]")) << listing.toStdString();
}

TEST_F(AnalysisWindowTest, ArithmeticWritesTheCalcSlotAndSelectsIt) {
    struct Case {
        const char* item;
        int op;
        const char* value;
        int32_t memory;
        int32_t module;
        std::optional<int32_t> result; // nothing: a beep and no result
        int size;
    } cases[] = {
        {"Constant1", 1, "10", 5, 0, -5, 1024},        // "－" unclipped
        {"Constant2", 3, "3", 10, 0, 3, 1024},         // "÷" truncates
        {"Constant1", 3, "0", 10, 0, std::nullopt, 0}, // "÷" below 1 beeps
        {"Constant1", 0, "2.9", 1, 0, 3, 1024},        // the integer part counts
        {"MCA3", 2, "2", 3, 4, 24, 4096},              // module "×": memory x module x k
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.value);
        putSpectrum(kMemSlot, std::vector<int32_t>(1024, c.memory), 1024);
        data().module.write([&](mca::McaStatus& r, acq::Counts& counts) {
            r.mode = mca::kModePha;
            r.phaMemorySize = 4096;
            counts.fill(c.module);
        });
        form().plot().selectSpectrum(kWorkSlot);
        data().spectra[kCalcSlot].fill(77);
        prompt_.beeps = 0;
        scripts_.push_back([&](QDialog& d) {
            child<QComboBox>(d, "ComboBox1")->setCurrentIndex(c.op);
            child<QLineEdit>(d, "MaskEdit1")->setText(c.value);
            return int(QDialog::Accepted);
        });
        trigger(c.item);
        if (!c.result) {
            EXPECT_EQ(prompt_.beeps, 1);
            EXPECT_EQ(data().spectra[kCalcSlot][100], 77);
            EXPECT_EQ(data().currentSlot, kWorkSlot);
            continue;
        }
        EXPECT_EQ(data().spectra[kCalcSlot][100], *c.result);
        EXPECT_EQ(data().status[kCalcSlot].phaMemorySize, c.size);
        EXPECT_EQ(data().currentSlot, kCalcSlot);
        EXPECT_TRUE(child<QRadioButton>(form(), "RadioButton6")->isChecked());
        EXPECT_EQ(form().plot().view(kCalcSlot).width, c.size);
        EXPECT_EQ(form().plot().view(kCalcSlot).cursor, c.size / 2);
    }
}

TEST_F(AnalysisWindowTest, SmoothingGoesIntoTheCalcSlotOnlyFromWorkCalcOrMemory) {
    form().plot().selectSpectrum(kModuleSlot);
    data().spectra[kCalcSlot].fill(77);
    trigger("N5Points1");
    EXPECT_EQ(prompt_.beeps, 1);
    EXPECT_EQ(data().spectra[kCalcSlot][1000], 77);

    std::vector<int32_t> spike(4096, 0);
    spike[1000] = 1000;
    putSpectrum(kWorkSlot, spike, 4096);
    trigger("N5Points2");
    EXPECT_EQ(prompt_.beeps, 1);
    EXPECT_EQ(data().currentSlot, kWorkSlot);
    EXPECT_EQ(data().spectra[kWorkSlot][1000], 1000);
    EXPECT_LT(data().spectra[kCalcSlot][1000], 1000);
    EXPECT_GT(data().spectra[kCalcSlot][999], 0);
    EXPECT_EQ(data().status[kCalcSlot].phaMemorySize, 4096);
}

} // namespace
