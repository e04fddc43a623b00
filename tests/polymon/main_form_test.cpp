// SPDX-License-Identifier: Apache-2.0
#include "ui/main_form.h"
#include "ui/set_comment.h"
#include "ui/status_panel.h"
#include "ui/work_main.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include "common/setup_file.h"
#include "platform/termination.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <QFontMetrics>
#include <QMessageBox>
#include <QStyle>
#include <cstring>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace polymon {
namespace {

class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() : sim("[module A1]\n[module A2]\n[module A11]\n") {
        testutil::widgetApp();
        form = std::make_unique<TfrmMain>(prompt, QString::fromStdString(dir.path().string()));
        form->startPollingThread = false;
        form->startUp();
    }
    ~MainFormTest() override {
        prompt.answers.clear();
        form->close();
    }
    void writeSetup(int n, const char* serial) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, serial);
        mca::saveSetupFile(form->controller().setupPath(n), r, n);
    }
    testutil::TempDir dir;
    testutil::SimModules sim;
    testutil::FakePrompt prompt;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(MainFormTest, StatusPanelRowsFollowConnections) {
    QTableWidget* grid = form->statusPanel()->settingsGrid();
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(grid->item(n + 1, 0)->text(), QStringLiteral("----"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("PHA Mode"));
    EXPECT_EQ(grid->item(1, 4)->text(), QStringLiteral("Preset Swp"));
    writeSetup(2, "A2");
    emit form->label(2)->doubleClicked(2);
    ASSERT_TRUE(form->controller().connected(2));
    EXPECT_EQ(grid->item(3, 0)->text(), QStringLiteral("   2"));
    EXPECT_EQ(form->shape(2)->palette().color(QPalette::Window), QColor(0, 128, 128));
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral(" Connect:A2"));
    emit form->label(2)->doubleClicked(2);
    EXPECT_FALSE(form->controller().connected(2));
    EXPECT_EQ(grid->item(3, 0)->text(), QStringLiteral("----"));
    EXPECT_NE(form->shape(2)->palette().color(QPalette::Window), QColor(0, 128, 128));
}

TEST_F(MainFormTest, StartStopsTimer1WithNothingConnected) {
    form->controller().timer1Tick(); // the first tick: reconnection
    EXPECT_TRUE(form->timer1()->isActive());
    form->measBtnCntrl(0);
    EXPECT_FALSE(form->timer1()->isActive());
}

TEST_F(MainFormTest, ThirdThumbnailOfTheSecondPageIsModule11) {
    writeSetup(11, "A11");
    ASSERT_TRUE(form->controller().connectModule(11));
    form->showMultiDisplay(1);
    TfrmWorkMain* work = form->multiDisplay();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->thumbnailLabel(2)->text(), QStringLiteral("MCA#11"));
    work->thumbnailClicked(2);
    EXPECT_EQ(form->controller().currentModule, 11);
    EXPECT_EQ(work->modeValue()->text(), QStringLiteral("PHA"));
    EXPECT_EQ(work->memoryValue()->text(), QStringLiteral("4096"));
    EXPECT_EQ(work->commentValue()->text(), QStringLiteral("nubo:"));
    EXPECT_TRUE(form->controller().onShownPage(11));
    EXPECT_FALSE(form->controller().onShownPage(3));
    work->close();
    EXPECT_FALSE(form->controller().multiDisplayShown());
}

TEST_F(MainFormTest, RefreshIntervalHasAFloorOfTen) {
    struct Case {
        const char* typed;
        bool ok;
        uint32_t interval;
    };
    for (const Case& c : {Case{"5", true, 10}, Case{"250", true, 250}, Case{"40", false, 250}}) {
        form->runDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<TfrmRefInterval&>(d);
            dialog.edit()->setText(QString::fromLatin1(c.typed));
            return c.ok ? QDialog::Accepted : QDialog::Rejected;
        };
        form->statusPanel()->editInterval();
        EXPECT_EQ(form->controller().pollInterval(), c.interval) << c.typed;
    }
    EXPECT_EQ(form->controller().record(0).readInterval, 250u);
}

TEST_F(MainFormTest, CommentDialogStoresConnectedRowsOnly) {
    writeSetup(1, "A1");
    ASSERT_TRUE(form->controller().connectModule(1));
    form->runDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TfrmSetComment&>(d);
        EXPECT_EQ(dialog.grid()->item(0, 0)->text(), QStringLiteral("#01"));
        EXPECT_EQ(dialog.grid()->item(1, 0)->text(), QStringLiteral("#--"));
        EXPECT_EQ(dialog.grid()->item(1, 1)->text(), QStringLiteral("----"));
        EXPECT_FALSE(dialog.referButton()->isVisibleTo(&dialog));
        dialog.grid()->item(0, 1)->setText(QString(70, QLatin1Char('k')));
        dialog.grid()->item(1, 1)->setText(QStringLiteral("not stored"));
        dialog.storeAndAccept();
        return dialog.result();
    };
    form->setFileComment();
    EXPECT_EQ(blockComment(form->controller().block(1)), std::string(63, 'k'));
    EXPECT_EQ(blockComment(form->controller().block(2)), "nubo:");
}

// Both module table dialogs show all 16 rows without scrolling, each with its whole module
// number ("#16", not "…"), as the dialog opens.
TEST_F(MainFormTest, ModuleTableShowsEveryRowWhole) {
    writeSetup(11, "A11");
    ASSERT_TRUE(form->controller().connectModule(11));
    for (const bool comments : {true, false}) {
        SCOPED_TRACE(comments ? "comment" : "path");
        bool shown = false;
        form->runDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<TfrmSetComment&>(d);
            dialog.show();
            QTableWidget* g = dialog.grid();
            const QRect view = g->viewport()->rect();
            const QFontMetrics fm(g->font());
            const int margin = 2 * (g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
            for (int r = 0; r < 16; ++r) {
                const QString text = g->item(r, 0)->text();
                EXPECT_TRUE(view.contains(g->visualRect(g->model()->index(r, 0))))
                    << "row " << r + 1 << " is not in view";
                EXPECT_TRUE(view.contains(g->visualRect(g->model()->index(r, 1))))
                    << "row " << r + 1 << " value is not in view";
                EXPECT_LE(fm.horizontalAdvance(text) + margin, g->columnWidth(0))
                    << text.toStdString() << " is cut";
            }
            EXPECT_EQ(g->item(10, 0)->text(), QStringLiteral("#11"));
            EXPECT_GE(g->columnWidth(1), 194);
            shown = true;
            return int(QDialog::Rejected);
        };
        if (comments) {
            form->setFileComment();
        } else {
            form->setFilePath();
        }
        EXPECT_TRUE(shown);
    }
}

// A save that leaves modules unsaved names every one of them with its file and why in a box that
// stays open until the operator closes it (the status bar is cut and replaced by the next
// message); it does not hold the polling or the next save, whose failures are added to it.
TEST_F(MainFormTest, UnsavedModulesStayShownUntilSeen) {
    writeSetup(1, "A1");
    writeSetup(2, "A2");
    ASSERT_TRUE(form->controller().connectModule(1));
    ASSERT_TRUE(form->controller().connectModule(2));
    setBlockSaveFolder(form->controller().block(1), dir.file("missing"));
    auto save = [&](const char* name) {
        prompt.inputs.push_back(QString::fromLatin1(name));
        form->saveSequence().quickSaveFiles();
        for (int i = 0; i < 20 && form->saveSequence().running(); ++i) form->saveSequence().tick();
        ASSERT_FALSE(form->saveSequence().running());
    };
    save("first");
    QMessageBox* box = form->attention();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    const QString text = box->text();
    EXPECT_TRUE(text.contains(QStringLiteral("1 of 2 modules not saved"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("MCA#1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(dir.file("missing/first.#01"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("MCA#2"))) << text.toStdString();

    form->statusBar()->showMessage(QStringLiteral(" Connect:A2"));
    save("second");
    EXPECT_EQ(form->attention(), box);
    EXPECT_TRUE(box->text().contains(QStringLiteral("first.#01")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("second.#01")));
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->attention(), nullptr);
    for (int n : {1, 2}) form->controller().disconnectModule(n, false);
}

TEST_F(MainFormTest, ExitCancelKeepsRunningAndPolling) {
    prompt.answers.push_back(platform::MessageResult::Cancel);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->controller().pollingEnabled.load());
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].caption, QStringLiteral("終了処理"));
}

// SIGTERM (a logout, a service manager) while a modal dialog is open: the dialog is cancelled and
// the normal exit runs without the question: the settings saved, the window closed.
TEST_F(MainFormTest, TerminationSignalCancelsTheDialogAndRunsTheNormalExit) {
    form->show();
    const std::string settings = dir.file("Polymon.INF");
    std::filesystem::remove(settings);
    bool exited = false;
    const platform::TerminationSignals termination([&] {
        exited = true;
        form->exitWithoutQuestion();
    });
    QDialog dialog(form.get());
    QTimer::singleShot(50, [] { ::raise(SIGTERM); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    for (int i = 0; i < 100 && !exited; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(exited);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(prompt.messages.empty()) << "no exit question";
    EXPECT_TRUE(std::filesystem::exists(settings));
}

} // namespace
} // namespace polymon
