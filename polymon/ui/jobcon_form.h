// SPDX-License-Identifier: Apache-2.0
// TfrmJobcon "Jobcon": the controller's job window. It edits the job table in the grid
// `CntrlGrid` with the command list `CodeList` (ACQUIRE .. NEXT2), loads and saves job files
// (25800 or 3400 bytes read, 25800 written, saved names end in ".JOB"), keeps the job in
// "Polymon.TMP" between runs, and runs it on every connected module through the job runner.
#pragma once

#include "core/job_control.h"
#include "jobs/status_feed.h"
#include "platform/prompt.h"
#include "widgets/job_grid_table.h"
#include "widgets/job_window.h"

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace platform {
class Prompt;
}

namespace polymon {

class TfrmJobcon : public widgets::JobWindowBase {
    Q_OBJECT
public:
    TfrmJobcon(Controller& controller, platform::Prompt& prompt, QWidget* parent = nullptr);
    ~TfrmJobcon() override;

    // From "&Option" > "&Jobcon...": shows the window; when it was hidden, the show steps
    // (headers, keep file, status bar).
    void open();

    PolymonJobRunner& runner() { return *runner_; }
    const mca::JobTable& table() const { return table_; }
    QString statusText() const;
    QString loopText() const;

    // Commands of the window (the editing commands are the base's).
    void StartButtonClick() override;
    void StopButtonClick() override;
    void Load1Click();
    void Save1Click();
    void CntrlGridDblClick();
    void OpenFileDialog1Click();

    // Grid to table; with `ask` an edited grid asks first. False: cancelled, nothing converted.
    bool convertGrid(bool ask);

signals:
    // The main window's save commands ("&Save Files...", "&Quick Save Files...", "Set File
    // &Comment...", "Set File &Path...") are disabled while a job runs and after it enabled.
    void saveCommandsEnabled(bool enabled);
    // A module's preset was set by the job: its status panel row is refreshed.
    void presetChanged(int module);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The base's hooks.
    void tableFull() override;
    void afterEdit(int row) override { pathStep(row, selectedCommand() + 1); }
    // On the END row the change only marks the grid as edited.
    void changeOnEndRow() override { editState_ = ::jobs::kEditChanged; }
    void clearTable() override;
    void gridDoubleClicked() override { CntrlGridDblClick(); }

    void buildWindow();
    void showSteps();
    // The path dialog for `command` (code) into the parameter of `row`.
    void pathStep(int row, int command);
    void showView();
    void loaded(const QString& name, mca::JobFileResult result, int shown, bool keepFile);
    void jobMessage(const QString& text);
    // The grid into the table and the table into the keep file; a failure is told (a box when
    // `ask`, else the status bar and the program's log).
    void keepTable(bool ask);

    Controller& controller_;
    // The program's prompt with this window as the owner of its boxes.
    platform::OwnedPrompt prompt_;
    std::unique_ptr<PolymonJobRunner> runner_;
    mca::JobTable table_{};
    bool shownOnce_ = false;
    bool wasRunning_ = false;
    ::jobs::StatusBarFeed statusFeed_;

    QGroupBox* setupGroup_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QLabel* loopCurrent_ = nullptr;
    QLabel* loopSet_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QAction* pathItem_ = nullptr;
};

} // namespace polymon
