// SPDX-License-Identifier: Apache-2.0
// The job window on its own (data store, device wrapper and acquisition control without the main
// window), with a scripted operator: the grid's editing commands, the conversion and its
// question, Load, Save and the keep file.
#include "ui/jobs/jobcon_form.h"

#include "acquisition/message_ids.h"
#include "common/cp932.h"
#include "spektola/fake_prompt.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace spektola;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

namespace {

// Command list indices.
enum { kAcquire = 0, kStop = 1, kWait = 2, kWrite = 3, kRead = 4, kProgram = 5, kLoop = 6 };

class JobconFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::widgetApp();
        data_.startupFolder = dir_.path().string();
        language_ = fallbackLanguageTexts(LanguageTexts::Status::Missing);
        control_ = std::make_unique<AcquisitionControl>(data_, mca_, prompt_, language_);
    }
    void TearDown() override { form_.reset(); }

    ui::TJobconForm& form() {
        if (!form_) {
            form_ = std::make_unique<ui::TJobconForm>(
                ui::JobconContext{data_, mca_, *control_, prompt_, "Spektola", runner_, nullptr},
                nullptr);
            form_->open(language_);
        }
        return *form_;
    }
    // Builds a job through Insert on the END row: commands by list index, then the parameter
    // typed into the cell.
    void build(const std::vector<std::pair<int, QString>>& rows) {
        ui::TJobconForm& f = form();
        int r = f.grid().firstEndRow();
        for (const auto& [index, parameter] : rows) {
            f.setCurrentRow(r);
            f.selectCommand(index);
            f.InsertButtonClick();
            cell(r, 2)->setText(parameter);
            ++r;
        }
    }
    QTableWidgetItem* cell(int row, int column) {
        return form().findChild<QTableWidget*>("CntrlGrid")->item(row, column);
    }
    void expectRows(const std::vector<std::pair<QString, QString>>& expected, int lastRow = 100) {
        const auto g = form().grid();
        for (int r = 1; r <= lastRow; ++r) {
            const auto want = r <= static_cast<int>(expected.size())
                                  ? expected[std::size_t(r - 1)]
                                  : std::pair<QString, QString>{};
            EXPECT_EQ(g.row(r).command, want.first) << "row " << r;
            EXPECT_EQ(g.row(r).parameter, want.second) << "row " << r;
        }
    }

    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
    TComData data_;
    TMCA mca_{data_};
    LanguageTexts language_;
    std::unique_ptr<AcquisitionControl> control_;
    std::function<int(QDialog&)> dialogs_;
    widgets::DialogRunner runner_ = [this] {
        widgets::DialogRunner r;
        r = [this](QDialog& d) { return dialogs_ ? dialogs_(d) : 0; };
        return r;
    }();
    std::unique_ptr<ui::TJobconForm> form_;
};

TEST_F(JobconFormTest, ANewGridHoldsEndOnlyAndInsertKeepsEndLast) {
    ui::TJobconForm& f = form();
    expectRows({{"END", ""}});
    EXPECT_EQ(cell(0, 0)->text(), "  No.");
    EXPECT_EQ(cell(3, 0)->text(), "    3");
    EXPECT_EQ(cell(0, 1)->text(), language_.message(msg::kJobCommandHeader).rightJustified(9));
    EXPECT_EQ(cell(0, 2)->text(), language_.message(msg::kJobParameterHeader).rightJustified(13));

    // Insert of ACQUIRE on row 1: ACQUIRE, then END.
    f.setCurrentRow(1);
    f.selectCommand(kAcquire);
    f.InsertButtonClick();
    expectRows({{"ACQUIRE", ""}, {"END", ""}});

    // Change and Delete on the END row change nothing; Insert there moves END down.
    f.setCurrentRow(2);
    f.selectCommand(kStop);
    f.ChangeButtonClick();
    f.DeleteButtonClick();
    expectRows({{"ACQUIRE", ""}, {"END", ""}});
    f.selectCommand(kWait);
    f.InsertButtonClick();
    expectRows({{"ACQUIRE", ""}, {"WAIT", ""}, {"END", ""}});

    // Change on a command row takes the list's name and empties the parameter.
    cell(1, 2)->setText("100");
    f.setCurrentRow(1);
    f.selectCommand(kLoop);
    f.ChangeButtonClick();
    expectRows({{"LOOP", ""}, {"WAIT", ""}, {"END", ""}});

    // Insert in the middle moves the rows below down, both cells.
    cell(2, 2)->setText("5");
    f.setCurrentRow(2);
    f.selectCommand(kStop);
    f.InsertButtonClick();
    expectRows({{"LOOP", ""}, {"STOP", ""}, {"WAIT", "5"}, {"END", ""}});
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(JobconFormTest, NinetyNineCommandsAndEndFillTheTable) {
    std::vector<std::pair<int, QString>> rows;
    for (int i = 0; i < 99; ++i) rows.push_back({kWait, QString::number(i)});
    build(rows);
    const auto before = form().grid();
    ASSERT_EQ(before.row(100).command, "END");
    ASSERT_TRUE(prompt_.messages.empty());

    for (int current : {1, 50, 100}) {
        form().setCurrentRow(current);
        form().selectCommand(kAcquire);
        form().InsertButtonClick();
        ASSERT_EQ(prompt_.messages.size(), 1u) << current;
        EXPECT_EQ(prompt_.messages[0].text, language_.message(msg::kJobTableFull));
        EXPECT_EQ(prompt_.messages[0].icon, MessageIcon::Information);
        EXPECT_EQ(prompt_.messages[0].buttons, MessageButtons::Yes);
        prompt_.messages.clear();
        const auto after = form().grid();
        for (int r = 1; r <= 100; ++r) {
            EXPECT_EQ(after.row(r).command, before.row(r).command) << r;
            EXPECT_EQ(after.row(r).parameter, before.row(r).parameter) << r;
        }
    }
}

// The list ends in an empty item after RESETBIT; an index beyond the list selects that last item.
// The empty item names no command: a row holding it would end the converted job there (and keep
// the table's old entries after it), so Change and Insert leave the grid as it is.
TEST_F(JobconFormTest, TheEmptyListItemInsertsNothing) {
    build({{kAcquire, "10"}, {kWait, "5"}});
    const std::vector<std::pair<QString, QString>> before{
        {"ACQUIRE", "10"}, {"WAIT", "5"}, {"END", ""}};
    const int kResetBit = 16;
    struct Case {
        int index;
        int selected;
    } cases[] = {{17, 17}, {18, 17}, {99, 17}, {-3, kAcquire}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        form().selectCommand(c.index);
        EXPECT_EQ(form().selectedCommand(), c.selected);
        EXPECT_EQ(form().findChild<QListWidget*>("CodeList")->currentRow(), c.selected);
        if (c.selected != 17) continue;
        EXPECT_EQ(form().selectedName(), "");
        for (int row : {1, 3}) {
            form().setCurrentRow(row);
            form().InsertButtonClick();
            expectRows(before);
            form().ChangeButtonClick();
            expectRows(before);
        }
    }
    form().selectCommand(kResetBit);
    form().setCurrentRow(3);
    form().InsertButtonClick();
    expectRows({{"ACQUIRE", "10"}, {"WAIT", "5"}, {"RESETBIT", ""}, {"END", ""}});
    EXPECT_TRUE(prompt_.messages.empty());
}

// "&Auto Change Disp" chooses the main window's spectrum through the plot it was given.
TEST_F(JobconFormTest, TheAutomaticDisplayChangeGoesThroughThePlot) {
    struct Plot : ui::JobPlot {
        void redraw() override {}
        QImage plotImage() const override { return {}; }
        void showSpectrum(bool module) override { shown.push_back(module); }
        std::vector<bool> shown;
    } plot;
    auto f = std::make_unique<ui::TJobconForm>(
        ui::JobconContext{data_, mca_, *control_, prompt_, "Spektola", runner_, &plot}, nullptr);
    f->open(language_);
    auto& port = f->runner().window();
    port.selectDisplay(::jobs::DisplayChoice::Module);
    EXPECT_TRUE(plot.shown.empty()); // off
    f->findChild<QAction*>("AutoChangeDisp1")->trigger();
    port.selectDisplay(::jobs::DisplayChoice::Module);
    port.selectDisplay(::jobs::DisplayChoice::Work);
    EXPECT_EQ(plot.shown, (std::vector<bool>{true, false}));
}

TEST_F(JobconFormTest, DeleteMovesTheRowsBelowUp) {
    std::vector<std::pair<int, QString>> rows;
    for (int i = 1; i <= 9; ++i) rows.push_back({kWait, QString::number(i)});
    build(rows);
    form().setCurrentRow(5);
    form().DeleteButtonClick();
    std::vector<std::pair<QString, QString>> expected;
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) expected.push_back({"WAIT", QString::number(i)});
    expected.push_back({"END", ""});
    expectRows(expected);

    // With END in row 100, Delete empties row 100.
    data_.jobTable = {};
    form().AllClearButtonClick();
    std::vector<std::pair<int, QString>> full;
    for (int i = 0; i < 99; ++i) full.push_back({kStop, QString()});
    build(full);
    form().setCurrentRow(1);
    form().DeleteButtonClick();
    const auto g = form().grid();
    EXPECT_EQ(g.row(98).command, "STOP");
    EXPECT_EQ(g.row(99).command, "END");
    EXPECT_EQ(g.row(100).command, "");
}

TEST_F(JobconFormTest, SaveNamesAndSizesAndLoadShowsTheSameRows) {
    build({{kAcquire, "-1"}, {kWrite, "C:\\data\\100%.dat"}, {kProgram, "run %s %d.exe"}});
    const std::string folder = dir_.path().string();
    struct Case {
        std::string chosen;
        std::string written;
    } cases[] = {{folder + "/run1", folder + "/run1.job"},
                 {folder + "/run1.txt", folder + "/run1.txt"},
                 {folder + "/dir.d/plain", folder + "/dir.d/plain.job"}};
    std::filesystem::create_directory(folder + "/dir.d");
    for (const Case& c : cases) {
        prompt_.fileAnswers = {QString::fromStdString(c.chosen)};
        form().Save1Click();
        ASSERT_TRUE(std::filesystem::exists(c.written)) << c.written;
        EXPECT_EQ(std::filesystem::file_size(c.written), mca::kJobFileBytes) << c.written;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/run1.txt.job"));

    // Saving over a longer file written elsewhere leaves exactly the table.
    const std::string older = folder + "/older.job";
    testutil::writeAll(older, std::vector<uint8_t>(40000, 0xAB));
    prompt_.fileAnswers = {QString::fromStdString(older)};
    form().Save1Click();
    EXPECT_EQ(std::filesystem::file_size(older), mca::kJobFileBytes);
    mca::JobTable byController{};
    ASSERT_EQ(mca::readJobFileBySize(older, byController), mca::JobFileResult::Ok);
    EXPECT_EQ(byController[0].code, mca::kJobAcquire);
    EXPECT_EQ(byController[1].parameterText(), "C:\\data\\100%.dat");
    EXPECT_EQ(byController[2].parameterText(), "run %s %d.exe");
    EXPECT_EQ(byController[3].code, mca::kJobEnd);

    // Loading shows the same rows with END after the last command.
    form().AllClearButtonClick();
    expectRows({{"END", ""}});
    prompt_.fileAnswers = {QString::fromStdString(folder + "/run1.job")};
    form().Load1Click();
    expectRows({{"ACQUIRE", "-1"},
                {"WRITE", "C:\\data\\100%.dat"},
                {"PROGRAM", "run %s %d.exe"},
                {"END", ""}});
    EXPECT_EQ(form().editState(), ::jobs::kEditChanged);
    // Every Save of a converted grid asked first, and nothing else was shown.
    ASSERT_EQ(prompt_.messages.size(), 4u);
    for (const auto& m : prompt_.messages)
        EXPECT_EQ(m.text, language_.message(msg::kJobConvertQuestion));
}

TEST_F(JobconFormTest, ALoadThatCannotOpenChangesNothing) {
    build({{kStop, ""}});
    prompt_.fileAnswers = {QString::fromStdString(dir_.file("missing.job"))};
    form().Load1Click();
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, language_.message(msg::kJobFileOpenFailed));
    EXPECT_EQ(prompt_.messages[0].caption, "Open File");
    EXPECT_EQ(prompt_.messages[0].icon, MessageIcon::Error);
    expectRows({{"STOP", ""}, {"END", ""}});
}

TEST_F(JobconFormTest, ASaveThatCannotWriteIsReported) {
    build({{kWait, "1"}}); // typed into: the save asks first
    prompt_.fileAnswers = {QString::fromStdString(dir_.file("no/such/folder/job"))};
    form().Save1Click();
    ASSERT_EQ(prompt_.messages.size(), 2u); // the conversion question, then the failure
    EXPECT_TRUE(prompt_.messages[1].text.startsWith(language_.message(msg::kCannotWrite)));
    EXPECT_EQ(prompt_.messages[1].icon, MessageIcon::Error);
}

TEST_F(JobconFormTest, AnEditedGridAsksBeforeStartAndSaveAndCancelKeepsTheTable) {
    data_.connected = true; // Start checks the connection before it converts
    build({{kWait, "1"}});
    mca::JobTable before = data_.jobTable;
    before[0].code = mca::kJobStop;
    data_.jobTable = before;
    ASSERT_EQ(form().editState(), ::jobs::kEditChanged);

    prompt_.answers = {MessageResult::Cancel};
    form().StartButtonClick();
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, language_.message(msg::kJobConvertQuestion));
    EXPECT_EQ(prompt_.messages[0].caption, language_.message(msg::kJobConvertCaption));
    EXPECT_EQ(prompt_.messages[0].buttons, MessageButtons::OkCancel);
    EXPECT_FALSE(form().runner().running());
    EXPECT_FALSE(data_.jobRunning.load());
    EXPECT_EQ(data_.jobTable[0].code, mca::kJobStop); // not converted

    prompt_.answers = {MessageResult::Cancel};
    prompt_.fileAnswers = {QString::fromStdString(dir_.file("x.job"))};
    form().Save1Click();
    EXPECT_EQ(prompt_.messages.size(), 2u);
    EXPECT_EQ(prompt_.fileAnswers.size(), 1u); // no save dialog after Cancel
    EXPECT_EQ(data_.jobTable[0].code, mca::kJobStop);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("x.job")));

    // OK converts and saves.
    prompt_.fileAnswers = {QString::fromStdString(dir_.file("x.job"))};
    form().Save1Click();
    EXPECT_EQ(prompt_.messages.size(), 3u);
    EXPECT_EQ(data_.jobTable[0].code, mca::kJobWait);
    EXPECT_EQ(data_.jobTable[0].parameterText(), "1");
    EXPECT_EQ(data_.jobTable[1].code, mca::kJobEnd);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("x.job")));
    data_.connected = false;
}

TEST_F(JobconFormTest, StartRefusesWithoutModuleOrJob) {
    form().StartButtonClick();
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, language_.message(msg::kJobNotConnected));
    EXPECT_EQ(prompt_.messages[0].buttons, MessageButtons::Yes);

    data_.connected = true;
    form().StartButtonClick();
    ASSERT_EQ(prompt_.messages.size(), 2u);
    EXPECT_EQ(prompt_.messages[1].text, language_.message(msg::kJobEmpty));
    EXPECT_EQ(form().editState(), ::jobs::kEditEmpty);
    EXPECT_FALSE(form().runner().running());
    data_.connected = false;
}

TEST_F(JobconFormTest, ParametersAreCopiedExactlyAndCutToTheField) {
    const QString percent = "C:\\data\\100%.dat";
    const QString japanese = QString::fromUtf8("測定データ/スペクトル%1.dat");
    const QString longText = QString(300, QChar('x'));
    build({{kWrite, percent}, {kWrite, japanese}, {kWrite, longText}});
    ASSERT_TRUE(form().convertGrid(false));
    EXPECT_EQ(data_.jobTable[0].parameterText(), "C:\\data\\100%.dat");
    EXPECT_EQ(mca::fromCp932(data_.jobTable[1].parameterText()), japanese);
    EXPECT_EQ(data_.jobTable[2].parameterText(), std::string(255, 'x'));
    EXPECT_EQ(data_.jobTable[3].code, mca::kJobEnd);
}

TEST_F(JobconFormTest, TheKeepFileCarriesTheJobToTheNextWindow) {
    build({{kLoop, "3"}, {kAcquire, "-1"}});
    form().close();
    const std::string keep = dir_.file("Spektola.TMP");
    ASSERT_TRUE(std::filesystem::exists(keep));
    EXPECT_EQ(std::filesystem::file_size(keep), mca::kJobFileBytes);
    form_.reset();
    expectRows({{"LOOP", "3"}, {"ACQUIRE", "-1"}, {"END", ""}});

    // A keep file that exists but cannot be read: the message, and END in row 1.
    form_.reset();
    std::filesystem::remove(keep);
    std::filesystem::create_directory(keep);
    form();
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, language_.message(msg::kJobKeepFileOpenFailed));
    EXPECT_EQ(prompt_.messages[0].caption, "Open File");
    expectRows({{"END", ""}});
}

TEST_F(JobconFormTest, ThePathDialogFillsTheParameterOfWriteReadAndProgram) {
    form();
    int shown = 0;
    QString folder = "/data/run";
    dialogs_ = [&](QDialog& d) {
        ++shown;
        auto* dlg = dynamic_cast<ui::TJobPathDlg*>(&d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->folderEdit()->setText(folder);
        dlg->fileEdit()->setText("a.dat");
        return int(QDialog::Accepted);
    };
    // Off: no dialog.
    form().setCurrentRow(1);
    form().selectCommand(kWrite);
    form().InsertButtonClick();
    EXPECT_EQ(shown, 0);
    form().findChild<QAction*>("PathDialog1")->trigger();
    EXPECT_EQ(data_.module.record().pathOption, '1');

    const std::pair<int, int> cases[] = {{kWrite, 1}, {kRead, 1}, {kProgram, 1}, {kWait, 0}};
    for (const auto& [command, dialogs] : cases) {
        shown = 0;
        form().setCurrentRow(form().grid().firstEndRow());
        form().selectCommand(command);
        form().InsertButtonClick();
        EXPECT_EQ(shown, dialogs) << command;
    }
    const auto g = form().grid();
    EXPECT_EQ(g.row(2).parameter, "/data/run/a.dat");
    EXPECT_EQ(g.row(4).parameter, "/data/run/a.dat");
    EXPECT_EQ(g.row(5).parameter, "");

    // A root folder is joined without a second "/"; the folder box keeps 82 characters.
    folder = "/";
    form().setCurrentRow(1);
    form().selectCommand(kRead);
    form().ChangeButtonClick();
    EXPECT_EQ(form().grid().row(1).parameter, "/a.dat");
    folder = "/" + QString(100, 'f');
    form().ChangeButtonClick();
    EXPECT_EQ(form().grid().row(1).parameter, "/" + QString(81, 'f') + "/a.dat");
    // Cancel leaves the emptied cell.
    dialogs_ = [](QDialog&) { return int(QDialog::Rejected); };
    form().ChangeButtonClick();
    EXPECT_EQ(form().grid().row(1).parameter, "");
}

// The browse button asks the prompt for the file (a save chooser for WRITE, an open chooser for
// READ) and splits the answer into the folder and the file name; a cancelled chooser changes
// nothing.
TEST_F(JobconFormTest, ThePathDialogBrowsesThroughThePrompt) {
    form();
    form().findChild<QAction*>("PathDialog1")->trigger();
    struct Case {
        int command;
        QString answer;
        QString folder;
        QString file;
    } cases[] = {{kWrite, "/data/run/b.dat", "/data/run", "b.dat"},
                 {kRead, "/in/c.dat", "/in", "c.dat"},
                 {kRead, QString(), "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        prompt_.fileFilters.clear();
        prompt_.fileAnswers = {c.answer};
        QString folder = "x";
        QString file = "x";
        bool ownChooser = false;
        dialogs_ = [&](QDialog& d) {
            auto* dlg = dynamic_cast<ui::TJobPathDlg*>(&d);
            if (!dlg) return int(QDialog::Rejected);
            dlg->folderEdit()->clear();
            dlg->fileEdit()->clear();
            // A file chooser of the dialog's own would wait here for an operator.
            QTimer::singleShot(2000, [&] {
                if (QWidget* w = QApplication::activeModalWidget()) {
                    ownChooser = true;
                    w->close();
                }
            });
            d.findChild<QPushButton*>("BrowseButton")->click();
            folder = dlg->folderEdit()->text();
            file = dlg->fileEdit()->text();
            return int(QDialog::Rejected);
        };
        form().setCurrentRow(1);
        form().selectCommand(c.command);
        form().InsertButtonClick();
        EXPECT_FALSE(ownChooser);
        EXPECT_EQ(prompt_.fileFilters.size(), 1u);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(file, c.file);
    }
}

} // namespace
