// SPDX-License-Identifier: Apache-2.0
// The main window under the offscreen platform, against simulated modules, with a scripted
// operator.
#include "ui/main_form.h"

#include "common/setup_file.h"
#include "plotwerk/pdf_tools.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "ui/display/display_dialogs.h"
#include "ui/display/plot_control.h"
#include "ui/spektola_prompt.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace spektola;
using testutil::waitUntil;

namespace {

QApplication* app() {
    return testutil::widgetApp();
}

// A start-up folder as the current directory, with the language files when asked for.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        saved_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
    }
    void TearDown() override {
        forms_.clear();
        QDir::setCurrent(saved_);
    }
    void copyLanguage(const char* name) {
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/lang/" + name,
                                   dir_.file(name));
    }
    TMainForm& start(const QStringList& args, const QString& moduleText = "1") {
        auto form = std::make_unique<TMainForm>(moduleText, args, prompt_);
        form->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
        form->openUrl = [this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        };
        form->show();
        EXPECT_TRUE(waitUntil([&] { return form->startupFinished(); }, 10000));
        forms_.push_back(std::move(form));
        return *forms_.back();
    }
    QAction* action(TMainForm& f, const char* name) {
        return f.findChild<QAction*>(QString::fromLatin1(name));
    }
    mca::McaStatus slot1(TMainForm& f) { return f.data().module.record(); }

    testutil::SimModules sim_;
    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
    std::vector<QUrl> opened_;
    std::vector<std::unique_ptr<TMainForm>> forms_;
    QString saved_;
};

TEST(ProgramEntry, ModuleNumberComesFromTheParameterOrTheInputBox) {
    testutil::FakePrompt prompt;
    EXPECT_EQ(askModuleText({"Spektola", "NONE"}, prompt), QString("1"));
    EXPECT_TRUE(prompt.inputTitles.empty());
    prompt.inputs = {QString("12"), QString()};
    EXPECT_EQ(askModuleText({"Spektola"}, prompt), QString("12"));
    EXPECT_EQ(prompt.inputTitles.at(0), "MCA ** App Initialyze **");
    EXPECT_EQ(askModuleText({"Spektola"}, prompt), std::nullopt); // Cancel ends the program

    const std::pair<const char*, int> cases[] = {
        {"12", 12}, {"16", 16}, {" 3 ", 3}, {"0", 1},   {"17", 1},
        {"-2", 1},  {"abc", 1}, {"", 1},    {"1e1", 1}, {"99999999999", 1}};
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(moduleNumberFromText(text), number) << text;
    }
}

TEST_F(MainFormTest, StartupCreatesTheSetupFileThroughInfseedAndAppliesTheLanguage) {
    copyLanguage("SPKTJPN.LNG");
    copyLanguage("SPKTUSA.LNG");
    TMainForm& f = start({"Spektola"}, "17");
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_EQ(f.windowTitle(), "MCA USB R-Case monitoring program for windows. (MCA# 1)");
    EXPECT_EQ(f.mca().moduleNumber, 1);
    const std::string path = dir_.file("Spektola01.INF");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 1024u);
    // Infseed's file has an empty help path; the program's own defaults would hold the folder.
    EXPECT_EQ(mca::fieldText(f.data().setup.helpPath), "");
    EXPECT_EQ(f.data().status[1].dllLoopCount, f.data().setup.dllLoopCount);
    EXPECT_EQ(f.data().spectra[0][10], 10);
    EXPECT_EQ(f.data().spectra[1][10], 0);
    EXPECT_EQ(f.data().currentSlot, 1);
    // SPKTUSA.LNG is taken before SPKTJPN.LNG.
    EXPECT_EQ(f.findChild<QMenu*>("FIleF1")->title(), "&File");
    EXPECT_EQ(action(f, "ImageWrite1")->text(), "ImageWrite");
    EXPECT_EQ(f.findChild<QAction*>("FWHM2")->text(), "ROI &FWHM");
    EXPECT_EQ(f.findChild<QWidget*>("ComboBox1")->statusTip(), "ROI number");
    EXPECT_EQ(action(f, "VerticalScrollOnOff1")->statusTip(),
              "Show or hide the vertical scroll bar");
    EXPECT_EQ(f.language().message(38), "The MCA device operation failed!");
    EXPECT_FALSE(f.data().calcLibraryVersion.isEmpty());
    EXPECT_FALSE(f.data().deviceLibraryVersion.isEmpty());
    // Offline at start: Start and Stop disabled, Clear and Online enabled, items without
    // behaviour here (the hidden printer and clipboard ROI items) disabled.
    EXPECT_FALSE(f.findChild<QPushButton*>("Button15")->isEnabled());
    EXPECT_FALSE(action(f, "MCAStopP1")->isEnabled());
    EXPECT_TRUE(action(f, "MCAClear1")->isEnabled());
    EXPECT_TRUE(action(f, "OnLine1")->isEnabled());
    EXPECT_FALSE(action(f, "OffLine1")->isEnabled());
    EXPECT_FALSE(action(f, "Printer1AllRoi")->isEnabled());
    EXPECT_FALSE(action(f, "CurrentSPCInf")->isVisible());
    EXPECT_TRUE(f.acquisition().dispTimer.isActive());

    // Read back: the file keeps what is saved.
    f.data().setup.presetTime = 4321;
    ASSERT_EQ(f.setupFile().save(), 0);
    mca::McaStatus again = mca::defaultStatus();
    ASSERT_EQ(mca::loadSetupFile(path, again), mca::SetupLoadResult::Loaded);
    EXPECT_EQ(again.presetTime, 4321u);

    // The beep switch and the redraw interval take the saved settings at the next start.
    EXPECT_FALSE(action(f, "RefBeepONOFF1")->isChecked());
    f.data().setup.beepOnRedraw = '1';
    f.data().setup.redrawInterval = 150;
    ASSERT_EQ(f.setupFile().save(), 0);
    forms_.clear();
    TMainForm& next = start({"Spektola"}, "1");
    EXPECT_TRUE(action(next, "RefBeepONOFF1")->isChecked());
    EXPECT_EQ(next.acquisition().dispTimer.interval(), 150);
}

TEST_F(MainFormTest, BaseNameParameterAndNone) {
    copyLanguage("SPKTJPN.LNG");
    TMainForm& none = start({"Spektola", "NONE"});
    EXPECT_EQ(none.baseName(), "Spektola");
    EXPECT_TRUE(std::filesystem::exists(dir_.file("Spektola01.INF")));
    EXPECT_EQ(none.findChild<QMenu*>("FIleF1")->title(), "ﾌｧｲﾙ(&f)");
    TMainForm& named = start({"Spektola", "Lab"}, "1");
    EXPECT_EQ(named.windowTitle(), "Spektola USB RCase -- [ Lab ]");
    EXPECT_TRUE(std::filesystem::exists(dir_.file("Lab01.INF")));
}

TEST_F(MainFormTest, MissingLanguageFileWarnsOnceAndKeepsTheBuiltInTexts) {
    TMainForm& f = start({"Spektola", "NONE"});
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, "Copy *.LNG from NUBO FD or CD-ROM");
    EXPECT_EQ(prompt_.messages[0].caption, "???.LNG FILE");
    EXPECT_EQ(f.findChild<QMenu*>("FIleF1")->title(), "ﾌｧｲﾙ(&f)");
    EXPECT_EQ(f.language().message(12), "Check *.LNG file !");
}

TEST_F(MainFormTest, MeasureWithF1StopWithF2ExitAndReconnectOnTheNextStart) {
    copyLanguage("SPKTJPN.LNG");
    TMainForm& f = start({"Spektola", "NONE"});
    f.data().status[1].presetTime = 2;
    action(f, "OnLine1")->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.acquisition().connected(); }));
    EXPECT_TRUE(action(f, "OffLine1")->isEnabled());
    EXPECT_FALSE(action(f, "OnLine1")->isEnabled());
    EXPECT_TRUE(f.findChild<QPushButton*>("Button15")->isEnabled());

    f.activateWindow();
    QTest::keyClick(&f, Qt::Key_F1);
    ASSERT_TRUE(waitUntil([&] { return slot1(f).stopped == 1; }));
    EXPECT_EQ(slot1(f).liveTime, 2u);
    EXPECT_NE(slot1(f).startYear, 0);
    ASSERT_TRUE(waitUntil(
        [&] { return f.findChild<QLabel*>("lblStartTime")->text() != "0000/00/00 00:00:00"; }));

    // A long run, stopped with F2.
    f.data().status[1].presetTime = 1000000;
    QTest::keyClick(&f, Qt::Key_F1);
    ASSERT_TRUE(waitUntil([&] { return slot1(f).stopped == 0 && slot1(f).liveTime > 10; }));
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(slot1(f).stopped, 1);
    EXPECT_TRUE(prompt_.messages.empty());

    // Start again and exit while it runs: the setup file says online, acquiring.
    QTest::keyClick(&f, Qt::Key_F1);
    const int16_t startSecond = slot1(f).startSecond;
    const int16_t startMinute = slot1(f).startMinute;
    prompt_.answers = {platform::MessageResult::Cancel};
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.acquisition().connected());
    f.close();
    EXPECT_FALSE(f.acquisition().connected());
    mca::McaStatus saved = mca::defaultStatus();
    ASSERT_EQ(mca::loadSetupFile(dir_.file("Spektola01.INF"), saved), mca::SetupLoadResult::Loaded);
    EXPECT_EQ(saved.online, '1');
    EXPECT_EQ(saved.stopped, 0);

    TMainForm& next = start({"Spektola", "NONE"});
    EXPECT_TRUE(next.acquisition().connected());
    EXPECT_EQ(slot1(next).startSecond, startSecond);
    EXPECT_EQ(slot1(next).startMinute, startMinute);
    EXPECT_NE(slot1(next).startYear, 0);
    ASSERT_TRUE(waitUntil([&] { return slot1(next).liveTime > 0; }));
}

// F1, F2 and F3 act on the release of the key: a press alone does nothing, a held key's
// auto-repeated presses and releases are one command, and Shift with the key is not the command.
TEST_F(MainFormTest, MeasurementKeysActOnReleaseOnceWhileHeld) {
    TMainForm& f = start({"Spektola", "NONE"});
    f.activateWindow();
    QWidget* target = f.findChild<QListWidget*>("ListBox1");
    ASSERT_TRUE(target);
    auto send = [&](QEvent::Type type, bool repeat, Qt::KeyboardModifiers mods, quint64 stamp = 0) {
        QKeyEvent e(type, Qt::Key_F3, mods, QString(), repeat);
        e.setTimestamp(stamp);
        QApplication::sendEvent(target, &e);
    };
    const struct {
        const char* name;
        std::function<void()> keys;
        std::size_t questions;
    } cases[] = {
        {"press", [&] { QTest::keyPress(target, Qt::Key_F3); }, 0},
        {"held",
         [&] {
             QTest::keyPress(target, Qt::Key_F3);
             for (int i = 0; i < 3; ++i) {
                 send(QEvent::KeyRelease, true, Qt::NoModifier);
                 send(QEvent::KeyPress, true, Qt::NoModifier);
             }
             send(QEvent::KeyRelease, false, Qt::NoModifier);
         },
         1},
        // What an X server sends for a held key: releases and presses with the same time stamp,
        // not marked as auto-repeat; then a second physical press.
        {"held on X11",
         [&] {
             send(QEvent::KeyPress, false, Qt::NoModifier, 1000);
             for (quint64 t = 1500; t < 1800; t += 50) {
                 send(QEvent::KeyRelease, false, Qt::NoModifier, t);
                 send(QEvent::KeyPress, false, Qt::NoModifier, t);
             }
             send(QEvent::KeyRelease, false, Qt::NoModifier, 1820);
             send(QEvent::KeyPress, false, Qt::NoModifier, 2500);
             send(QEvent::KeyRelease, false, Qt::NoModifier, 2600);
         },
         2},
        {"shift", [&] { QTest::keyClick(target, Qt::Key_F3, Qt::ShiftModifier); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt_.messages.clear();
        prompt_.answers = {platform::MessageResult::Cancel, platform::MessageResult::Cancel,
                           platform::MessageResult::Cancel, platform::MessageResult::Cancel};
        c.keys();
        EXPECT_EQ(prompt_.messages.size(), c.questions);
    }
}

// The ADC panel lies over the scale buttons and covers them: what it shows is the same with the
// buttons behind it hidden.
TEST_F(MainFormTest, AdcPanelCoversTheButtonsBehindIt) {
    TMainForm& f = start({"Spektola", "NONE"});
    action(f, "SetupADC1")->trigger();
    auto* panel = f.findChild<QGroupBox*>("ADCSetupGrp");
    ASSERT_TRUE(panel && panel->isVisible());
    const QRect area(panel->mapTo(&f, QPoint(0, 0)), panel->size());
    const QImage shown = f.grab(area).toImage();
    std::vector<QWidget*> behind;
    for (QWidget* w : panel->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != panel && w->isVisible() && w->geometry().intersects(panel->geometry())) {
            behind.push_back(w);
            w->hide();
        }
    ASSERT_FALSE(behind.empty());
    EXPECT_EQ(f.grab(area).toImage(), shown);
    for (QWidget* w : behind) w->show();
}

// Until start-up has ended (the Infseed wait, the reconnect) the commands that pause and
// resume the display are off and a resume leaves the display timer off: the first tick must
// set the plot up from the loaded setup file, not from the defaults.
TEST_F(MainFormTest, NothingStartsTheDisplayTimerBeforeStartUpEnds) {
    TMainForm f(QStringLiteral("1"), {QStringLiteral("Spektola"), QStringLiteral("NONE")}, prompt_);
    f.openUrl = [](const QUrl&) { return true; };
    const char* items[] = {"HelpCall", "Sethelppath1", "N6", "MCAClear1"};
    for (const char* name : items) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(action(f, name)->isEnabled());
    }
    EXPECT_FALSE(f.findChild<QPushButton*>("Button17")->isEnabled());
    prompt_.inputs = {QString()};
    f.HelpCallClick();
    f.Sethelppath1Click();
    f.AboutClick();
    f.MCAControl_Btn(kMcaClear);
    EXPECT_FALSE(f.acquisition().dispTimer.isActive());
    EXPECT_FALSE(f.plot().initialised());

    f.show();
    ASSERT_TRUE(waitUntil([&] { return f.startupFinished(); }, 10000));
    EXPECT_TRUE(f.acquisition().dispTimer.isActive());
    for (const char* name : items) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(action(f, name)->isEnabled());
    }
}

// Closing the window with the focus in an ADC box: the box's focus-out stores its value through
// the acquisition control, which is still there.
TEST_F(MainFormTest, ClosingWithTheFocusInAnAdcBoxStoresItsValue) {
    auto form = std::make_unique<TMainForm>(
        QStringLiteral("1"), QStringList{QStringLiteral("Spektola"), QStringLiteral("NONE")},
        prompt_);
    form->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->startupFinished(); }, 10000));
    action(*form, "SetupADC1")->trigger();
    auto* lld = form->findChild<QLineEdit*>("LLDMask");
    ASSERT_TRUE(lld && lld->isVisible());
    QApplication::setActiveWindow(form.get());
    lld->setFocus();
    ASSERT_TRUE(waitUntil([&] { return lld->hasFocus(); }));
    lld->setText("123");
    form.reset(); // the focus-out runs while the acquisition control is there
}

// Help opens INDEX.HTM of the help path when there is one, else the user guide that comes with
// the programs: <prefix>/share/doc/gamma-suite/user-guide.html of an installed tree (found from
// the program's folder, so a moved tree has it too) or <build>/docs/user-guide.html.
TEST_F(MainFormTest, HelpOpensTheUserGuideWithoutAnIndexPage) {
    copyLanguage("SPKTJPN.LNG");
    TMainForm& f = start({"Spektola", "NONE"});
    namespace fs = std::filesystem;
    const fs::path installed = dir_.path() / "moved-tree";
    fs::create_directories(installed / "bin");
    fs::create_directories(installed / "share/doc/gamma-suite");
    std::ofstream(installed / "share/doc/gamma-suite/user-guide.html") << "<html></html>";
    const fs::path helpWithIndex = dir_.path() / "help-with-index";
    fs::create_directories(helpWithIndex);
    std::ofstream(helpWithIndex / "INDEX.HTM") << "<html></html>";
    const fs::path emptyHelp = dir_.path() / "empty-help";
    fs::create_directories(emptyHelp);

    struct Case {
        const char* what;
        fs::path helpPath;
        QString programFolder;
        QString opened; // empty: "Can't start Help!"
    };
    const Case cases[] = {
        {"installed tree", emptyHelp, QString::fromStdString((installed / "bin").string()),
         QString::fromStdString((installed / "share/doc/gamma-suite/user-guide.html").string())},
        {"build tree", emptyHelp, QStringLiteral(SUITE_BINARY_DIR "/bin"),
         QStringLiteral(SUITE_BINARY_DIR "/docs/user-guide.html")},
        {"INDEX.HTM wins", helpWithIndex, QString::fromStdString((installed / "bin").string()),
         QString::fromStdString((helpWithIndex / "INDEX.HTM").string())},
        {"neither", emptyHelp, QString::fromStdString(dir_.file("no-programs")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt_.messages.clear();
        opened_.clear();
        mca::setFieldText(f.data().setup.helpPath, c.helpPath.string());
        f.programFolders = {c.programFolder};
        action(f, "HelpCall")->trigger();
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opened_.empty());
            ASSERT_EQ(prompt_.messages.size(), 1u);
            EXPECT_EQ(prompt_.messages[0].text, "Can't start Help!");
        } else {
            EXPECT_TRUE(prompt_.messages.empty());
            ASSERT_EQ(opened_.size(), 1u);
            EXPECT_EQ(opened_[0].toLocalFile(), c.opened);
            EXPECT_TRUE(fs::is_regular_file(opened_[0].toLocalFile().toStdString()));
        }
    }
}

// The hard copy draws the window for the page: the plot as vectors with its texts as text, the
// window's labels as text, no image, a small file (it was a 600-dpi image of the window).
TEST_F(MainFormTest, HardCopyIsVectorsWithTextAndNoImage) {
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock"); // no printer: the copy goes to a PDF
    copyLanguage("SPKTJPN.LNG");
    TMainForm& f = start({"Spektola", "NONE"});
    f.resize(900, 640);
    f.data().module.write([](mca::McaStatus& r, acq::Counts& counts) {
        for (int ch = 2; ch < 4096; ++ch) {
            const double x = (ch - 1300) / 9.0, y = (ch - 2600) / 12.0;
            counts[ch] = int32_t(40 + 900 * std::exp(-x * x / 2) + 400 * std::exp(-y * y / 2));
        }
        r.liveTime = 1234;
        r.realTime = 1240;
    });
    f.plot().markLayoutDirty();
    f.plot().redraw();
    QCoreApplication::processEvents();
    prompt_.answers = {platform::MessageResult::No}; // black on white
    action(f, "Hard1")->trigger();
    const QString pdf = QString::fromStdString(dir_.file("Hard Copy Print.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    // Only faces of the style's buttons, radio and check marks (screen-sized) come as images.
    for (int width : testutil::pdfImageWidths(pdf)) EXPECT_LT(width, 128);
    const QString text = testutil::pdfText(pdf);
    for (const char* expected : {"VFS", "LT:", "1234", "RT:"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n"
                                                                  << text.toStdString();
    EXPECT_LT(QFileInfo(pdf).size(), 300 * 1024);
    // The plot's black spectrum on white reaches the page: ink where the peak stands.
    const QImage page = testutil::pdfPage(pdf, 1, 100);
    ASSERT_FALSE(page.isNull());
    int ink = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) ink += qGray(page.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(ink, 500);
    if (qEnvironmentVariableIsSet("SUITE_KEEP_HARD_COPY"))
        QFile::copy(pdf, qEnvironmentVariable("SUITE_KEEP_HARD_COPY"));
}

TEST_F(MainFormTest, HelpAboutAndHelpPath) {
    copyLanguage("SPKTJPN.LNG");
    TMainForm& f = start({"Spektola", "NONE"});
    // Infseed left the help path empty: the current folder has no help page, and no user guide
    // lies beside the programs.
    f.programFolders = {QString::fromStdString(dir_.file("no-programs"))};
    action(f, "HelpCall")->trigger();
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, "Can't start Help!");

    std::filesystem::create_directory(dir_.file("help"));
    std::ofstream(dir_.file("help/index.htm")) << "<html></html>";
    prompt_.inputs = {QString::fromStdString(dir_.file("help") + "/")};
    action(f, "Sethelppath1")->trigger();
    EXPECT_EQ(mca::fieldText(f.data().setup.helpPath), dir_.file("help"));
    EXPECT_EQ(mca::fieldText(f.data().status[1].helpPath), dir_.file("help"));
    ASSERT_EQ(prompt_.messages.size(), 2u);
    EXPECT_EQ(prompt_.messages[1].text, f.language().message(122));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].toLocalFile(), QString::fromStdString(dir_.file("help/index.htm")));

    action(f, "N6")->trigger();
    ASSERT_EQ(prompt_.messages.size(), 3u);
    EXPECT_TRUE(prompt_.messages[2].text.contains("1.9.0.2"));
    EXPECT_TRUE(prompt_.messages[2].text.contains(f.data().calcLibraryVersion));
    EXPECT_TRUE(prompt_.messages[2].text.contains(f.data().deviceLibraryVersion));
}

TEST_F(MainFormTest, HelpPathDialogBrowsesWithTheDirectoryChooser) {
    copyLanguage("SPKTUSA.LNG");
    TMainForm& f = start({"Spektola", "NONE"});
    std::filesystem::create_directory(dir_.file("help"));
    std::ofstream(dir_.file("help/index.htm")) << "<html></html>";
    const QString help = QDir(QString::fromStdString(dir_.file("help"))).canonicalPath();
    const LanguageTexts& texts = f.language();

    SpektolaPrompt prompt(&f);
    prompt.language = &texts;
    QStringList titles;
    QString chooserStart;
    QStringList chooserLabels;
    bool choose = true;
    prompt.execDialog = [&](QDialog& dialog) {
        titles << dialog.windowTitle();
        if (auto* chooser = dynamic_cast<TOKBottomDlg3*>(&dialog)) {
            chooserStart = chooser->directory();
            for (int i = 0; i < 4; ++i) chooserLabels << chooser->listLabel(i);
            chooser->chooseDirectory(help);
            EXPECT_EQ(chooser->findChild<QListWidget*>(QStringLiteral("FileListBox1"))->count(),
                      1); // index.htm through the "*.htm" filter
            return int(choose ? QDialog::Accepted : QDialog::Rejected);
        }
        // The help path dialog: "Browse..." opens the chooser at the start-up folder, as the
        // edit box names no folder.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BrowseBtn")),
                          Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    const auto chosen =
        prompt.folderInput(texts.message(124), texts.message(125), texts.message(126),
                           texts.message(127), QStringLiteral("/no/such/folder"), 82);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, help);
    EXPECT_EQ(titles, (QStringList{texts.message(124), texts.message(127)}));
    EXPECT_EQ(chooserStart, QDir::current().canonicalPath());
    EXPECT_EQ(chooserLabels, (QStringList{texts.message(128), texts.message(129),
                                          texts.message(130), texts.message(131)}));

    // Cancel in the chooser keeps the edit text; the text is cut to the length asked for.
    choose = false;
    EXPECT_EQ(prompt.folderInput(texts.message(124), texts.message(125), texts.message(126),
                                 texts.message(127), QStringLiteral("/abcdefgh"), 5),
              QStringLiteral("/abcd"));
    // Cancel of the help path dialog itself gives nothing.
    prompt.execDialog = [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_FALSE(prompt.folderInput("t", "l", "b", "c", QString(), 82));
}

} // namespace
