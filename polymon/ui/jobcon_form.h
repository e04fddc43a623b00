// TfrmJobcon "Jobcon": the controller's job window. It edits the job table in the grid
// `CntrlGrid` with the command list `CodeList` (ACQUIRE .. NEXT2), loads and saves job files
// (25800 or 3400 bytes read, 25800 written, saved names end in ".JOB"), keeps the job in
// "Polymon.TMP" between runs, and runs it on every connected module through the job runner.
#pragma once

#include "core/job_control.h"
#include "jobs/status_feed.h"
#include "platform/prompt.h"
#include "widgets/job_grid_table.h"

#include <QMainWindow>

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

class TfrmJobcon : public QMainWindow {
    Q_OBJECT
public:
    TfrmJobcon(Controller& controller, platform::Prompt& prompt, QWidget* parent = nullptr);
    ~TfrmJobcon() override;

    // From "&Option" > "&Jobcon...": shows the window; when it was hidden, the show steps
    // (headers, keep file, status bar).
    void open();

    PolymonJobRunner& runner() { return *runner_; }
    const mca::JobTable& table() const { return table_; }
    // The grid as it stands, with the operator's cell edits.
    ::jobs::JobGrid grid() const;
    int editState() const { return editState_; }
    void setCurrentRow(int row);
    int currentRow() const;
    // The command list's item 0..13.
    void selectCommand(int index);
    QString statusText() const;
    QString loopText() const;

    // Commands of the window.
    void CodeListClick();
    void CodeListDblClick();
    void ChangeButtonClick();
    void InsertButtonClick();
    void DeleteButtonClick();
    void AllClearButtonClick();
    void StartButtonClick();
    void StopButtonClick();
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
    void buildWindow();
    void showSteps();
    void writeCells(const ::jobs::JobGrid& grid);
    // The path dialog for `command` (code) into the parameter of `row`.
    void pathStep(int row, int command);
    void showView();
    void setRunningControls(bool running);
    void showHint(int index);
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
    int editState_ = ::jobs::kEditEmpty;
    int selected_ = 0;
    bool shownOnce_ = false;
    bool wasRunning_ = false;
    ::jobs::StatusBarFeed statusFeed_;
    std::unique_ptr<widgets::JobControls> controls_;

    QGroupBox* setupGroup_ = nullptr;
    widgets::JobGridTable* grid_ = nullptr;
    QListWidget* codeList_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    QPushButton* insertButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* allClearButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* loopCurrent_ = nullptr;
    QLabel* loopSet_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QAction* pathItem_ = nullptr;
};

} // namespace polymon
