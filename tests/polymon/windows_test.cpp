// SPDX-License-Identifier: Apache-2.0
// The controller's monitor window and job window offscreen, against simulated modules, with a
// scripted operator: what the monitor shows of a chosen module, its keys, copies, dialogs and
// file write; the job window's files, keep file and start rules.
#include "ui/jobcon_form.h"
#include "ui/main_form.h"
#include "ui/monitor_form.h"
#include "ui/status_panel.h"
#include "ui/work_main.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/job_table.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include "acq/recovery.h"
#include "common/job_file.h"
#include "common/setup_file.h"
#include "common/spectrum_file.h"
#include "formats/spectrum_io.h"
#include "formats/suite_record.h"
#include "widgets/colour_dialog.h"
#include "widgets/link_texts.h"
#include "widgets/peak_fit_window.h"
#include "widgets/small_dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

namespace polymon {
namespace {

namespace fs = std::filesystem;

class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() : sim(config()) {
        testutil::widgetApp();
        QApplication::clipboard()->clear();
        form = std::make_unique<TfrmMain>(prompt, QString::fromStdString(dir.path().string()));
        form->startPollingThread = false;
        form->startUp();
    }
    ~WindowsTest() override {
        prompt.answers.clear();
        for (int n = 1; n <= kLastModule; ++n)
            if (form->controller().connected(n)) form->controller().disconnectModule(n, false);
        form->close();
    }
    static std::string config() {
        std::string c;
        for (int n : {1, 3, 4, 7, 12}) c += "[module A" + std::to_string(n) + "]\nrate = 5000\n";
        c += "[module A5]\nrate = 5000\n";
        return c;
    }
    // Connects module n with its own setup (changed by `change`) and lets it count a while.
    void connect(int n, const std::function<void(mca::McaStatus&)>& change = {}) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, "A" + std::to_string(n));
        if (change) change(r);
        mca::saveSetupFile(form->controller().setupPath(n), r, n);
        ASSERT_TRUE(form->controller().connectModule(n));
    }
    // Module n's counts with a recognisable pattern, and its view prepared.
    void fill(int n, int16_t size) {
        form->controller().module(n).write([&](mca::McaStatus& r, acq::Counts& counts) {
            r.mode = mca::kModePha;
            r.phaMemorySize = size;
            for (std::size_t i = 0; i < counts.size(); ++i)
                counts[i] = static_cast<int32_t>(i % 97 + n);
        });
        form->controller().prepareModuleView(n);
    }
    TMainForm& monitor(int module) {
        form->openMonitor(module);
        return *form->monitor();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    testutil::TempDir dir;
    testutil::SimModules sim;
    testutil::FakePrompt prompt;
    std::unique_ptr<TfrmMain> form;
};

// ---------------------------------------------------------------------------------------------
// Monitor window

TEST_F(WindowsTest, DoubleClickOnModule12ThumbnailShowsItsSpectrum) {
    connect(12);
    fill(12, 2048);
    form->showMultiDisplay(1);
    form->multiDisplay()->thumbnailDoubleClicked(3); // the fourth box of page 9..16
    TMainForm* m = form->monitor();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->moduleNumber()->text(), QStringLiteral("12"));
    EXPECT_EQ(m->memoryLabel()->text(), QStringLiteral("2048"));
    EXPECT_EQ(m->view().module(), 12);
    acq::Counts counts;
    form->controller().module(12).copy(nullptr, &counts);
    EXPECT_TRUE(
        std::equal(counts.begin() + 2, counts.begin() + 2048, m->view().counts().begin() + 2));
    EXPECT_EQ(m->view().view().width, 2048);
    EXPECT_EQ(m->view().view().cursor, 1024);
}

TEST_F(WindowsTest, RightKeyAndDotStopAtTheLastChannel) {
    connect(3);
    fill(3, 8192);
    TMainForm& m = monitor(3);
    for (const auto& press : std::vector<std::function<void()>>{
             [&] { QTest::keyClick(&m, Qt::Key_Right); },
             [&] { QTest::keyClick(&m, Qt::Key_Period, Qt::NoModifier); }}) {
        m.view().moveCursor(8189);
        for (int i = 0; i < 5; ++i) press();
        EXPECT_EQ(m.view().view().cursor, 8191);
        EXPECT_EQ(m.view().view().start + m.view().view().width, 8192);
    }
}

TEST_F(WindowsTest, BitmapCopyIsTakenByTheNextRefresh) {
    connect(1);
    fill(1, 1024);
    TMainForm& m = monitor(1);
    // Something on the clipboard: the question comes first; Cancel leaves it there.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    prompt.answers.push_back(platform::MessageResult::Cancel);
    m.copyBitmapData();
    EXPECT_EQ(prompt.count(QStringLiteral("Is the content of Clip Board deleted?")), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    struct Case {
        bool wholeWindow;
        char request;
    };
    for (const Case c : {Case{false, 'S'}, Case{true, 'F'}}) {
        form->runDialog = [&](QDialog& d) {
            auto& choice = dynamic_cast<widgets::TClearRoiDlg&>(d);
            EXPECT_EQ(choice.windowTitle(), QStringLiteral("Copy to clipboard"));
            EXPECT_TRUE(choice.currentButton->isChecked()); // "&Spectrum area" preselected
            if (c.wholeWindow) choice.allButton->setChecked(true);
            return int(QDialog::Accepted);
        };
        m.copyBitmapData();
        EXPECT_EQ(m.copyRequest(), c.request);
        EXPECT_TRUE(QApplication::clipboard()->image().isNull()); // nothing before the refresh
        m.refresh();
        EXPECT_EQ(m.copyRequest(), 0);
        const QImage copied = QApplication::clipboard()->image();
        if (c.wholeWindow)
            EXPECT_EQ(copied.size(), m.size());
        else
            EXPECT_EQ(copied.size(), m.plotImage().size());
        QApplication::clipboard()->clear();
    }
}

TEST_F(WindowsTest, ColourDialogSetsTheSharedColours) {
    connect(1);
    fill(1, 1024);
    form->runDialog = [](QDialog& d) {
        auto& colours = dynamic_cast<widgets::TChngVColDlg&>(d);
        EXPECT_EQ(colours.windowTitle(), QStringLiteral("Change View Color"));
        EXPECT_FALSE(colours.findChild<QWidget*>(QStringLiteral("Sample5"))->isVisibleTo(&d));
        colours.selectRole(1);    // "Back"
        colours.chooseSwatch(6);  // white
        colours.selectRole(4);    // "Marker"
        colours.chooseSwatch(14); // gray: the last equal palette entry
        return int(QDialog::Accepted);
    };
    TMainForm& m = monitor(1);
    form->controller().fullRedraw = false;
    m.colourSet();
    EXPECT_EQ(form->controller().record(0).colours[1], 6);
    EXPECT_EQ(form->controller().record(0).colours[4], 16);
    EXPECT_TRUE(form->controller().fullRedraw.load()); // the thumbnails follow
    EXPECT_EQ(m.view().background(), qRgb(255, 255, 255));
    // The whole window area takes it, not only the channel strip.
    for (const char* name : {"pnlDispChn", "Panel8", "ListBox1"}) {
        QWidget* w = m.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white)) << name;
    }
    EXPECT_EQ(m.centralWidget()->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(m.centralWidget()->autoFillBackground());
}

// The polling redraws the monitor for its own module's polls only, and at most once per display
// frame however fast the polls come; the thumbnails likewise.
TEST_F(WindowsTest, PollsRedrawTheirOwnWindowsAtMostOncePerFrame) {
    connect(3);
    connect(5);
    form->showMultiDisplay(0);
    form->multiDisplay()->thumbnailDoubleClicked(2); // the monitor shows module 3
    TMainForm* m = form->monitor();
    ASSERT_NE(m, nullptr);
    auto runFor = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    runFor(50);
    int before = m->refreshes();
    for (int i = 0; i < 200; ++i) form->polled(5, true, false);
    runFor(100);
    EXPECT_EQ(m->refreshes(), before) << "redrawn for another module's polls";

    before = m->refreshes();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) {
        form->polled(3, true, false);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    runFor(50);
    const int frames = 250 / form->frameMs() + 2;
    EXPECT_GT(m->refreshes(), before);
    EXPECT_LE(m->refreshes() - before, frames) << "more than one redraw per frame";
}

// The monitor is opened from the multi display; closing the multi display closes it, and the
// polling no longer refreshes it.
TEST_F(WindowsTest, ClosingTheMultiDisplayClosesTheMonitor) {
    connect(3);
    form->showMultiDisplay(0);
    form->multiDisplay()->thumbnailDoubleClicked(2);
    ASSERT_NE(form->monitor(), nullptr);
    ASSERT_TRUE(form->monitor()->isVisible());
    form->multiDisplay()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->monitor() == nullptr || !form->monitor()->monitorOpen());
    EXPECT_EQ(form->multiDisplay(), nullptr);
}

TEST_F(WindowsTest, CursorJumpByChannelOrEnergy) {
    connect(4, [](mca::McaStatus& r) {
        r.energyA = 0;
        r.energyB = 2;
        r.energyC = 10;
    });
    fill(4, 4096);
    TMainForm& m = monitor(4);
    const struct {
        const char* text;
        int cursor;
    } cases[] = {{"300", 300}, {"610.0", 300}, {"100000", 4095}, {"610.5", 300}};
    for (const auto& c : cases) {
        m.view().moveCursor(2000);
        form->runDialog = [&](QDialog& d) {
            dynamic_cast<widgets::TOKRightDlg1&>(d).lowerEdit->setText(QString::fromLatin1(c.text));
            return int(QDialog::Accepted);
        };
        m.cursorJump();
        EXPECT_EQ(m.view().view().cursor, c.cursor) << c.text;
    }
    // Shift + "-" opens the same dialog.
    bool asked = false;
    form->runDialog = [&](QDialog& d) {
        asked = d.windowTitle() == QStringLiteral("Curs Jump");
        return int(QDialog::Rejected);
    };
    QTest::keyRelease(&m, Qt::Key_Underscore, Qt::ShiftModifier);
    EXPECT_TRUE(asked);
}

// "Peak fit..." of the File menu fits the module shown in the shared window; a peak's row moves
// the monitor's cursor to it while that module is shown, and only the window's marker after
// another module was chosen.
TEST_F(WindowsTest, PeakFitWindowMovesTheMonitorCursorOfItsModule) {
    connect(4, [](mca::McaStatus& r) {
        r.energyA = 0;
        r.energyB = 0.5;
        r.energyC = 0;
    });
    form->controller().module(4).write([&](mca::McaStatus& r, acq::Counts& counts) {
        r.mode = mca::kModePha;
        r.phaMemorySize = 1024;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double x = (double(i) - 500.0) / 3.0;
            counts[i] = static_cast<int32_t>(40 + std::lround(8000.0 * std::exp(-0.5 * x * x)));
        }
    });
    form->controller().prepareModuleView(4);
    connect(1);
    fill(1, 1024);
    TMainForm& m = monitor(4);
    QAction* item = nullptr;
    for (QAction* a : m.findChildren<QAction*>())
        if (a->text() == QStringLiteral("Peak fi&t...")) item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* w = qobject_cast<widgets::PeakFitWindow*>(m.peakFitWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->windowTitle().contains("MCA #4")) << w->windowTitle().toStdString();
    const analysis::PeakFitResult& r = w->result();
    ASSERT_EQ(r.peaks.size(), 1u) << w->message().toStdString();
    EXPECT_NEAR(r.peaks[0].energy, 250.0, 0.1);
    m.view().moveCursor(100);
    w->choosePeak(0);
    EXPECT_EQ(m.view().view().cursor, 500);
    EXPECT_EQ(w->markerChannel(), 500);

    form->openMonitor(1); // the monitor now shows module 1
    m.view().moveCursor(100);
    w->choosePeak(0);
    EXPECT_EQ(m.view().view().cursor, 100);
    EXPECT_EQ(w->markerChannel(), 500);
}

TEST_F(WindowsTest, SpaceShowsTheNaturalChannels) {
    connect(1);
    fill(1, 1024);
    TMainForm& m = monitor(1);
    m.view().moveCursor(100);
    QTest::keyRelease(&m, Qt::Key_Space);
    widgets::TFrmNaturalCh* natural = m.naturalChannelWindow();
    ASSERT_NE(natural, nullptr);
    ASSERT_TRUE(natural->isVisible());
    EXPECT_EQ(natural->grid()->columnCount(), 2);
    EXPECT_EQ(natural->channelText(6), QStringLiteral("100"));
    EXPECT_EQ(natural->countText(6), QString::asprintf("%10d", 100 % 97 + 1));
    QTest::keyRelease(&m, Qt::Key_Space);
    EXPECT_FALSE(natural->isVisible());
}

TEST_F(WindowsTest, FileWriteTakesTheCommentAndWritesTheImageSideFile) {
    connect(7, [](mca::McaStatus& r) { r.imageSideFile = '1'; });
    fill(7, 1024);
    std::ofstream(path("seven.bmp")) << "old";
    TMainForm& m = monitor(7);
    form->runDialog = [](QDialog& d) {
        auto& comment = dynamic_cast<widgets::TSetCmntDlg&>(d);
        EXPECT_EQ(comment.windowTitle(), QStringLiteral("Set file comment"));
        comment.setComment(QStringLiteral("night run"));
        return int(QDialog::Accepted);
    };
    prompt.fileAnswers.push_back(QString::fromStdString(path("seven.dat")));
    m.fileWrite();
    // The image side file existed: the operator was asked (and said OK).
    EXPECT_EQ(prompt.count(QStringLiteral("The same Bitmap file exists.Do you overwrite?")), 1);
    mca::McaStatus header = mca::defaultStatus();
    std::array<int32_t, mca::kMaxChannels> counts{};
    ASSERT_EQ(mca::readSpectrumFile(path("seven.dat"), header, counts).result, 0);
    EXPECT_EQ(mca::fieldText(header.comment), "night run");
    EXPECT_EQ(mca::fieldText(form->controller().module(7).record().comment), "night run");
    EXPECT_FALSE(QImage(QString::fromStdString(path("seven.bmp"))).isNull());

    // Copy data file of module 7: the file of the start-up folder, tagged as the first module.
    m.copyDataFile();
    const QString text = QApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Nubo:CmuClip McaFile="))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("cliptemp.dat(MCA #01)"))) << text.toStdString();
    ASSERT_EQ(mca::readSpectrumFile(path("cliptemp.dat"), header, counts).result, 0);
    EXPECT_EQ(counts[500], 500 % 97 + 7);
}

// Export writes the current module's spectrum in the chosen exchange format, reads it back and
// says how it compared; a file that could not be written is said, never passed over.
TEST_F(WindowsTest, ExportWritesTheModuleInAnExchangeFormatAndChecksIt) {
    connect(4);
    fill(4, 1024);
    TMainForm& m = monitor(4);
    // The times as the record holds them.
    static const std::array<int32_t, mca::kMaxChannels> none{};
    const formats::FromSuite times =
        formats::fromSuiteRecord(form->controller().module(4).record(), none, 1024);
    ASSERT_TRUE(times.ok) << times.error;
    QStringList offered;
    auto choose = [&](const QString& wanted) {
        form->runDialog = [&offered, wanted](QDialog& d) {
            auto& ask = dynamic_cast<QInputDialog&>(d);
            offered = ask.comboBoxItems();
            ask.setTextValue(wanted);
            return int(QDialog::Accepted);
        };
    };
    for (const QString& item :
         {QStringLiteral("IAEA SPE (*.spe)"), QStringLiteral("N42 2011 (*.n42)")}) {
        choose(item);
        const std::string out = path(item.startsWith("IAEA") ? "four.spe" : "four.n42");
        prompt.fileAnswers.push_back(QString::fromStdString(out));
        prompt.messages.clear();
        ASSERT_TRUE(m.exportSpectrum());
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_TRUE(prompt.messages[0].text.contains("round trip checked"))
            << prompt.messages[0].text.toStdString();
        const formats::ReadResult back = formats::readSpectrumFile(out);
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.spectrum.counts.size(), 1024u);
        for (std::size_t i = 2; i < 1024; ++i) ASSERT_EQ(back.spectrum.counts[i], i % 97 + 4) << i;
        EXPECT_NEAR(back.spectrum.liveTime, times.spectrum.liveTime, 1e-6);
        EXPECT_NEAR(back.spectrum.realTime, times.spectrum.realTime, 1e-6);
    }
    EXPECT_EQ(offered, (QStringList{"IAEA SPE (*.spe)", "N42 2006 (*.n42)", "N42 2011 (*.n42)",
                                    "CSV (*.csv)"}));

    choose(QStringLiteral("CSV (*.csv)"));
    prompt.fileAnswers.push_back(QString::fromStdString(path("no/such/folder/four.csv")));
    prompt.messages.clear();
    EXPECT_FALSE(m.exportSpectrum());
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(prompt.messages[0].text.contains("not written"));
}

// A module whose device reports no dead time (a serial-port spectrometer): the exported file's
// remarks say that its live time is estimated; a simulated module's file says nothing of it.
TEST_F(WindowsTest, ExportOfASerialModuleSaysItsLiveTimeIsEstimated) {
    connect(4);
    fill(4, 1024);
    TMainForm& m = monitor(4);
    form->runDialog = [](QDialog& d) {
        dynamic_cast<QInputDialog&>(d).setTextValue(QStringLiteral("IAEA SPE (*.spe)"));
        return int(QDialog::Accepted);
    };
    const std::string simulated = std::getenv("TESSMUX_CONFIG");
    const std::string serial = path("serial.conf");
    std::ofstream(serial) << "[module A4]\nbackend = serial\ndevice = /dev/ttyNONE\n"
                             "dead_time_us = 12\n[module *]\n";
    for (const auto& [config, noted] : {std::pair{simulated, false}, std::pair{serial, true}}) {
        SCOPED_TRACE(config);
        setenv("TESSMUX_CONFIG", config.c_str(), 1);
        const std::string out = path(noted ? "serial.spe" : "simulated.spe");
        prompt.fileAnswers.push_back(QString::fromStdString(out));
        ASSERT_TRUE(m.exportSpectrum());
        const formats::ReadResult back = formats::readSpectrumFile(out);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.spectrum.remarks.find("Live time is estimated: real time less 12 \xC2\xB5s "
                                             "per event (the detector reports no dead time)") !=
                      std::string::npos,
                  noted)
            << back.spectrum.remarks;
    }
    setenv("TESSMUX_CONFIG", simulated.c_str(), 1);
}

// The Setup menu offers "Sound-card input..." only for a sound-card module: not for a simulated
// one.
TEST_F(WindowsTest, SetupMenuOffersNoSoundCardInputForASimulatedModule) {
    connect(4);
    TMainForm& m = monitor(4);
    auto* action = m.findChild<QAction*>(QStringLiteral("SoundCardAction"));
    ASSERT_NE(action, nullptr);
    QMenu* setup = nullptr;
    for (QMenu* menu : m.findChildren<QMenu*>())
        if (menu->actions().contains(action)) setup = menu;
    ASSERT_NE(setup, nullptr);
    action->setVisible(true);
    emit setup->aboutToShow();
    EXPECT_FALSE(action->isVisible());
}

// The comment box belongs to the module shown: after another module is chosen (a click, a
// double click, a poll's refresh) it shows that module's comment, and typing edits that module's
// block only.
TEST_F(WindowsTest, CommentBoxFollowsTheCurrentModule) {
    connect(3);
    connect(5);
    Controller& c = form->controller();
    setBlockComment(c.block(3), "three");
    setBlockComment(c.block(5), "five");
    form->showMultiDisplay(0);
    form->multiDisplay()->thumbnailDoubleClicked(2);
    TMainForm* m = form->monitor();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->comment()->text(), QStringLiteral("three"));

    form->multiDisplay()->thumbnailClicked(4); // module 5 becomes current
    EXPECT_EQ(m->view().module(), 5);
    EXPECT_EQ(m->comment()->text(), QStringLiteral("five"));
    m->comment()->setFocus();
    m->comment()->end(false);
    QTest::keyClicks(m->comment(), QStringLiteral("X"));
    EXPECT_EQ(blockComment(c.block(5)), "fiveX");
    EXPECT_EQ(blockComment(c.block(3)), "three");

    // Back to module 3 by a double click on the open monitor; then the comment dialog changes
    // module 3's comment: the next refresh shows it while the box is not being edited.
    form->multiDisplay()->thumbnailDoubleClicked(2);
    EXPECT_EQ(m->comment()->text(), QStringLiteral("three"));
    m->listBox()->setFocus();
    setBlockComment(c.block(3), "changed");
    form->polled(3, false, false);
    form->flushRedraws();
    EXPECT_EQ(m->comment()->text(), QStringLiteral("changed"));
}

// ---------------------------------------------------------------------------------------------
// Job window

class JobconTest : public WindowsTest {
protected:
    TfrmJobcon& jobcon() {
        form->showJobcon();
        return *form->jobcon();
    }
    QAction* mainAction(const char* name) const {
        return form->findChild<QAction*>(QString::fromLatin1(name));
    }
    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
};

// The older format: 100 records of a 16-bit code and a 32-byte parameter.
std::vector<uint8_t> oldJobFile(const std::vector<std::pair<int16_t, std::string>>& rows) {
    std::vector<uint8_t> bytes(mca::kOldJobFileBytes, 0);
    for (std::size_t k = 0; k < 100; ++k) {
        const int16_t code = k < rows.size() ? rows[k].first : -1;
        bytes[34 * k] = static_cast<uint8_t>(code & 0xff);
        bytes[34 * k + 1] = static_cast<uint8_t>((code >> 8) & 0xff);
        if (k < rows.size())
            std::copy(rows[k].second.begin(), rows[k].second.end(), bytes.begin() + 34 * k + 2);
    }
    return bytes;
}

TEST_F(JobconTest, LoadsTheOldFormatAndRefusesOtherSizes) {
    const std::string longName(31, 'p');
    writeBytes("old.job", oldJobFile({{mca::kJobLoop, "3"},
                                      {mca::kJobWrite, longName},
                                      {mca::kJobNext, ""},
                                      {mca::kJobEnd, ""}}));
    TfrmJobcon& j = jobcon();
    prompt.fileAnswers.push_back(QString::fromStdString(path("old.job")));
    j.Load1Click();
    jobs::JobGrid g = j.grid();
    EXPECT_EQ(g.row(1).command, QStringLiteral("LOOP"));
    EXPECT_EQ(g.row(2).command, QStringLiteral("WRITE"));
    EXPECT_EQ(g.row(2).parameter, QString::fromStdString(longName));
    EXPECT_EQ(g.row(4).command, QStringLiteral("END"));
    EXPECT_EQ(j.editState(), jobs::kEditChanged);
    EXPECT_TRUE(prompt.messages.empty());

    // 1000 bytes: not a job file; the operator is told and nothing changes.
    writeBytes("short.job", std::vector<uint8_t>(1000, 1));
    prompt.fileAnswers.push_back(QString::fromStdString(path("short.job")));
    j.Load1Click();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].caption, QStringLiteral("Open File"));
    EXPECT_NE(prompt.messages[0].text.indexOf(QStringLiteral("1000 bytes")), -1);
    EXPECT_EQ(j.grid().row(2).parameter, QString::fromStdString(longName));
    EXPECT_EQ(j.table()[1].parameterText(), longName);

    // A file that cannot be opened.
    prompt.fileAnswers.push_back(QString::fromStdString(path("missing.job")));
    j.Load1Click();
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[1].text,
              QStringLiteral("The error was caused by the JOBCON data writing."));
}

TEST_F(JobconTest, SaveWritesDotJobAndTheKeepFileCarriesTheJob) {
    fs::create_directories(path("jobs"));
    TfrmJobcon& j = jobcon();
    j.selectCommand(6); // LOOP
    j.InsertButtonClick();
    j.setCurrentRow(2);
    j.selectCommand(8); // NEXT
    j.InsertButtonClick();
    prompt.fileAnswers.push_back(QString::fromStdString(path("jobs/day1.txt")));
    j.Save1Click();
    EXPECT_FALSE(fs::exists(path("jobs/day1.txt")));
    ASSERT_TRUE(fs::exists(path("jobs/day1.JOB")));
    EXPECT_EQ(fs::file_size(path("jobs/day1.JOB")), mca::kJobFileBytes);
    mca::JobTable t{};
    ASSERT_EQ(mca::readJobFileBySize(path("jobs/day1.JOB"), t), mca::JobFileResult::Ok);
    EXPECT_EQ(t[0].code, mca::kJobLoop);
    EXPECT_EQ(t[1].code, mca::kJobNext);
    EXPECT_EQ(t[2].code, mca::kJobEnd);

    // Closing keeps the job in Polymon.TMP; a new program's window shows it.
    j.close();
    ASSERT_TRUE(fs::exists(path("Polymon.TMP")));
    EXPECT_TRUE(mainAction("SaveFiles1")->isEnabled());
    form.reset();
    form = std::make_unique<TfrmMain>(prompt, QString::fromStdString(dir.path().string()));
    form->startPollingThread = false;
    form->startUp();
    EXPECT_EQ(jobcon().grid().row(2).command, QStringLiteral("NEXT"));
    EXPECT_EQ(jobcon().grid().row(3).command, QStringLiteral("END"));
}

TEST_F(JobconTest, StartNeedsAModuleAndATaskAndLocksTheEditing) {
    TfrmJobcon& j = jobcon();
    EXPECT_EQ(j.editState(), jobs::kEditEmpty); // showing the window (its headers) is no edit
    auto* start = j.findChild<QPushButton*>(QStringLiteral("StartButton"));
    auto* stop = j.findChild<QPushButton*>(QStringLiteral("StopButton"));
    j.StartButtonClick();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, QStringLiteral("OffLine !!"));
    EXPECT_EQ(prompt.messages[0].buttons, platform::MessageButtons::Yes);
    // The job window's boxes open over it, not over the main window.
    EXPECT_EQ(prompt.messages[0].owner, &j);

    connect(1);
    j.StartButtonClick();
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[1].text, QStringLiteral("The task is not set."));

    j.selectCommand(2); // WAIT
    j.InsertButtonClick();
    j.findChild<QTableWidget*>(QStringLiteral("CntrlGrid"))->item(1, 2)->setText("100");
    // The edited grid asks first; Cancel starts nothing.
    prompt.answers.push_back(platform::MessageResult::Cancel);
    j.StartButtonClick();
    EXPECT_EQ(prompt.messages.back().text, QStringLiteral("Is setting replaced?"));
    EXPECT_FALSE(j.runner().running());

    j.StartButtonClick();
    ASSERT_TRUE(j.runner().running());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    for (const char* name : {"SaveFiles1", "QuickSaveFiles1", "SetFileComment1", "SetFilePath1"})
        EXPECT_FALSE(mainAction(name)->isEnabled()) << name;
    j.runner().engine().jobconTick(); // the WAIT row
    j.runner().timers.jobconTimer.stop();
    emit j.runner().changed();
    EXPECT_EQ(j.statusText(), QStringLiteral("100"));

    stop->click();
    EXPECT_FALSE(j.runner().running());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    for (const char* name : {"SaveFiles1", "QuickSaveFiles1", "SetFileComment1", "SetFilePath1"})
        EXPECT_TRUE(mainAction(name)->isEnabled()) << name;
    EXPECT_EQ(j.statusText(), QStringLiteral("100")); // Stop keeps the label's text
}

// A new run shows no loop counts of the run before; the grid's headers stay in view whatever
// row a run scrolled to.
TEST_F(JobconTest, NewRunClearsTheLoopCountsAndTheHeadersStayInView) {
    connect(1);
    TfrmJobcon& j = jobcon();
    ASSERT_EQ(j.runner().start(testutil::jobTable({{mca::kJobLoop, "3"}, {mca::kJobWait, "100"}})),
              jobs::StartResult::Started);
    for (int i = 0; i < 2; ++i) j.runner().engine().jobconTick();
    emit j.runner().changed();
    EXPECT_EQ(j.loopText(), QStringLiteral("1/3"));
    j.runner().stop();
    emit j.runner().changed();
    ASSERT_EQ(j.runner().start(testutil::jobTable({{mca::kJobWait, "100"}})),
              jobs::StartResult::Started);
    emit j.runner().changed();
    EXPECT_EQ(j.loopText(), QStringLiteral("/"));
    j.runner().stop();

    auto* g = j.findChild<QTableWidget*>(QStringLiteral("CntrlGrid"));
    ASSERT_NE(g, nullptr);
    g->scrollToBottom();
    QCoreApplication::processEvents();
    const QString number = g->item(0, 0)->text();
    const bool inHeader = g->horizontalHeader()->isVisible() &&
                          g->model()->headerData(0, Qt::Horizontal).toString() == number;
    const bool rowInView =
        !g->isRowHidden(0) && g->viewport()->rect().intersects(g->visualItemRect(g->item(0, 0)));
    EXPECT_TRUE(inHeader || rowInView) << "the header row scrolled out of view";
}

TEST_F(JobconTest, PathDialogFillsTheRowFromTheChosenFile) {
    connect(1);
    TfrmJobcon& j = jobcon();
    j.findChild<QAction*>(QStringLiteral("OpenFileDialog1"))->trigger();
    EXPECT_EQ(form->controller().module(1).record().pathOption, '1');
    prompt.fileAnswers.push_back(QStringLiteral("/data/run.v2/spec.001.#01"));
    j.selectCommand(3); // WRITE: cut at the first "." of the file name
    j.InsertButtonClick();
    EXPECT_EQ(j.grid().row(1).parameter, QStringLiteral("/data/run.v2/spec"));
    // A double click takes the command of its row, whatever the list shows.
    j.selectCommand(0);
    prompt.fileAnswers.push_back(QStringLiteral("/data/other.dat"));
    j.setCurrentRow(1);
    j.CntrlGridDblClick();
    EXPECT_EQ(j.grid().row(1).parameter, QStringLiteral("/data/other"));
}

// ---------------------------------------------------------------------------------------------
// A module that stops answering

TEST_F(WindowsTest, AModuleThatStopsAnsweringIsShownLostAndItsReturnIsTold) {
    using Link = acq::ModuleState::Link;
    struct Case {
        const char* fault;
        bool reset;
    };
    // The modules opened from here on run on the manual clock (tessmuxctl moves it).
    setenv("TESSMUX_TIME_SCALE", "manual", 1);
    form->showMultiDisplay(0); // module 5's thumbnail is shown: each poll reads its counts
    for (const Case c : {Case{"unplug_for=5", false}, Case{"unplug_reset=5", true}}) {
        SCOPED_TRACE(c.fault);
        prompt.messages.clear();
        connect(5);
        Controller& ctl = form->controller();
        acq::ModuleState& st = ctl.module(5);
        ctl.startAll();
        testutil::tessmuxctl("advance 10 A5");
        // Polls by hand; the window takes each one from its event queue.
        auto pollUntil = [&](const std::function<bool()>& done) {
            return testutil::waitUntil([&] {
                ctl.pollOnce();
                return done();
            });
        };
        auto counts = std::make_unique<acq::Counts>();
        auto total = [&] {
            st.copy(nullptr, counts.get());
            return std::accumulate(counts->begin() + 2, counts->begin() + 4096, uint64_t(0));
        };
        ASSERT_TRUE(pollUntil([&] { return total() > 0; }));
        const uint64_t before = total();
        QStatusBar* bar = form->statusBar();
        QTableWidget* status = form->statusPanel()->statusGrid();

        const uint32_t returnsBefore = st.returns.load();
        testutil::tessmuxctl("fault A5 " + std::string(c.fault));
        ASSERT_TRUE(pollUntil([&] { return st.snapshot()->link == Link::Lost; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->currentMessage(), widgets::moduleLostText(5, QStringLiteral("A5")));
        EXPECT_EQ(status->item(6, 0)->text(), QStringLiteral("Lost"));
        EXPECT_EQ(form->shape(5)->palette().color(QPalette::Window), QColor(Qt::red));
        EXPECT_EQ(total(), before) << "the counts read so far stay";
        // Told in a box that stays until the operator closes it, whatever the status bar says
        // next.
        form->statusBar()->showMessage(QStringLiteral("later news"));
        ASSERT_NE(form->attention(), nullptr);
        EXPECT_TRUE(form->attention()->isVisible());
        EXPECT_TRUE(form->attention()->text().contains(
            widgets::moduleLostText(5, QStringLiteral("A5")).trimmed()));
        form->attention()->close();

        // Back after 5 s of module time: the polling thread reopens it by itself.
        testutil::tessmuxctl("advance 5 A5");
        ASSERT_TRUE(pollUntil(
            [&] { return st.returns.load() == returnsBefore + 1 && !prompt.messages.empty(); }));
        EXPECT_EQ(prompt.messages.back().text,
                  widgets::moduleReturnedText(5, QStringLiteral("A5"), c.reset));
        if (!c.reset) {
            EXPECT_EQ(st.snapshot()->link, Link::Online);
            EXPECT_EQ(status->item(6, 0)->text(), QStringLiteral("Busy"));
            EXPECT_EQ(form->shape(5)->palette().color(QPalette::Window), QColor(0, 128, 128));
            testutil::tessmuxctl("advance 5 A5");
            EXPECT_TRUE(pollUntil([&] { return total() > before; })) << "polling goes on";
        } else {
            EXPECT_EQ(st.snapshot()->link, Link::Held);
            EXPECT_EQ(status->item(6, 0)->text(), QStringLiteral("Reset"));
            EXPECT_EQ(bar->currentMessage(), widgets::moduleHeldText(5));
            testutil::tessmuxctl("advance 5 A5");
            for (int i = 0; i < 5; ++i) ctl.pollOnce();
            EXPECT_EQ(total(), before) << "kept until the operator clears";
            prompt.answers.push_back(platform::MessageResult::Ok);
            ctl.clearAll();
            EXPECT_EQ(st.snapshot()->link, Link::Online);
            EXPECT_TRUE(pollUntil([&] { return total() == 0; }));
        }
        ctl.disconnectModule(5, true);
    }
}

// A power loss shorter than three polls: the module answers again at once, empty and stopped.
// Fewer counts or earlier times than those held are a reset whatever the number of failed polls:
// the counts held and the last checkpoint stay, and the return is told as after a long loss.
TEST_F(WindowsTest, AShortPowerLossIsAResetThatKeepsTheCountsAndTheCheckpoint) {
    using Link = acq::ModuleState::Link;
    setenv("TESSMUX_TIME_SCALE", "manual", 1);
    form->showMultiDisplay(0); // module 5's thumbnail is shown: each poll reads its counts
    for (const char* seconds : {"0.02", "1.5"}) {
        SCOPED_TRACE(seconds);
        prompt.messages.clear();
        connect(5);
        Controller& ctl = form->controller();
        acq::ModuleState& st = ctl.module(5);
        const std::string checkpoint = acq::recoveryFilePath(dir.path().string(), "Polymon", 5);
        ctl.startAll();
        testutil::tessmuxctl("advance 10 A5");
        auto counts = std::make_unique<acq::Counts>();
        auto total = [&] {
            st.copy(nullptr, counts.get());
            return std::accumulate(counts->begin() + 2, counts->begin() + 4096, uint64_t(0));
        };
        ASSERT_TRUE(testutil::waitUntil([&] {
            ctl.pollOnce();
            return total() > 0;
        }));
        const uint64_t before = total();
        const auto saved = acq::readRecoveryFile(checkpoint, nullptr);
        ASSERT_TRUE(saved);
        ASSERT_GT(saved->total(), 0u);

        // Off and on again between two polls.
        const uint32_t returnsBefore = st.returns.load();
        testutil::tessmuxctl("fault A5 unplug_reset=" + std::string(seconds));
        testutil::tessmuxctl("advance " + std::string(seconds) + " A5");
        // One poll of module 5 (the polls go round the connected modules).
        for (int i = 0; i < 2 && ctl.pollOnce() != 5; ++i) {
        }
        EXPECT_EQ(st.returns.load(), returnsBefore + 1);
        EXPECT_EQ(st.snapshot()->link, Link::Held);
        ASSERT_TRUE(testutil::waitUntil([&] { return !prompt.messages.empty(); }, 1000));
        EXPECT_EQ(prompt.messages.back().text,
                  widgets::moduleReturnedText(5, QStringLiteral("A5"), true));
        EXPECT_EQ(form->statusPanel()->statusGrid()->item(6, 0)->text(), QStringLiteral("Reset"));
        for (int i = 0; i < 5; ++i) ctl.pollOnce();
        EXPECT_EQ(total(), before) << "the counts held stay";
        const auto kept = acq::readRecoveryFile(checkpoint, nullptr);
        ASSERT_TRUE(kept) << "the last good checkpoint stays";
        EXPECT_EQ(kept->total(), saved->total());
        ctl.disconnectModule(5, true);
    }
}

} // namespace
} // namespace polymon
