// TJobconForm ("Jobcon"): the job window. An editor of the job table (grid `CntrlGrid`, command
// list `CodeList`, Change, Insert, Delete, All Clear, the path dialog step, Load and Save) and
// the monitor of a running job (Start, Stop, loop, status and parameter labels). The window
// keeps its job in the keep file "Spektola.TMP" in the start-up folder between program runs.
#pragma once

#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/mca.h"
#include "jobs/job_grid.h"
#include "jobs/job_runner.h"
#include "jobs/status_feed.h"
#include "widgets/dialog_runner.h"
#include "widgets/job_grid_table.h"

#include <QDialog>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform {
class Prompt;
}

namespace spektola::ui {

// What the job window uses of the main window.
// The plot as the job window uses it.
class JobPlot {
public:
    virtual ~JobPlot() = default;
    virtual void redraw() = 0;
    virtual QImage plotImage() const = 0;
};

struct JobconContext {
    TComData& data;
    TMCA& mca;
    AcquisitionControl& control;
    platform::Prompt& prompt;
    std::string baseName; // names the job log "<base name>.joblog"
    // How modal dialogs are run (the main window's runner; tests script it).
    widgets::DialogRunner& execDialog;
    // The plot: a full redraw and the plot as an image (image side files of WRITE rows); none
    // in a window without a plot.
    JobPlot* plot = nullptr;
};

// The path dialog of WRITE, READ and PROGRAM rows: a folder box (at most 82 characters) and a
// file name, both filled by the browse button's file chooser.
class TJobPathDlg : public QDialog {
    Q_OBJECT
public:
    TJobPathDlg(const QString& caption, const QString& filter, QWidget* parent = nullptr);
    QLineEdit* folderEdit() const { return folder_; }
    QLineEdit* fileEdit() const { return file_; }
    // The folder joined with the file name ("/" between them unless the folder ends in one).
    QString path() const;

private:
    QLineEdit* folder_ = nullptr;
    QLineEdit* file_ = nullptr;
    QString filter_;
};

class TJobconForm : public QMainWindow, private jobcon::JobWindow {
    Q_OBJECT
public:
    // Entries 42..56 of the message list, in order.
    using Texts = std::array<QString, 15>;

    TJobconForm(JobconContext context, QWidget* parent);
    ~TJobconForm() override;

    // From the main window's menu: takes the texts, shows the window and, when it was hidden,
    // runs the show steps (headers, keep file, labels, the display option).
    void open(const LanguageTexts& language);

    jobcon::JobRunner& runner() { return *runner_; }
    // The grid as it stands, with the operator's cell edits.
    ::jobs::JobGrid grid() const;
    int editState() const { return editState_; }
    // Grid row 1..100 that the editing commands act on.
    void setCurrentRow(int row);
    int currentRow() const;
    // Selects the command list's item (0..17).
    void selectCommand(int index);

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
    void PathDialog1Click();
    void AutoChangeDisp1Click();

    // Grid to table; with `ask` an edited grid asks first. False: cancelled, nothing converted.
    bool convertGrid(bool ask);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // JobWindow: what the job engine asks of the window.
    void beep() override;
    void pauseDisplay(bool paused) override;
    void showModuleSpectrum(bool module) override;
    void redraw() override;
    QImage plotImage() override;
    void minimise(bool minimise) override;
    void message(const QString& text) override;

    void buildWindow();
    void showSteps();
    void keepTable();
    void writeCells(const ::jobs::JobGrid& grid);
    void pathStep(int row);
    void fillParameters();
    void showView();
    void setRunningControls(bool running);
    QString text(int entry) const; // entries 42..56
    QString selectedName() const;
    void message(int entry, const QString& caption, int icon, int buttons);

    JobconContext context_;
    Texts texts_{};
    QString cannotWrite_ = QStringLiteral("The file cannot be opened for writing!");
    std::unique_ptr<jobcon::JobRunner> runner_;
    int editState_ = ::jobs::kEditEmpty;
    int selected_ = 0;
    bool shownOnce_ = false;
    ::jobs::StatusBarFeed statusFeed_;
    std::unique_ptr<widgets::JobControls> controls_;

    widgets::JobGridTable* grid_ = nullptr;
    QListWidget* codeList_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    QPushButton* insertButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* allClearButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QGroupBox* measureGroup_ = nullptr;
    QLabel* loopCurrent_ = nullptr;
    QLabel* loopSet_ = nullptr;
    QLabel* loopSeparator_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;
    QLabel* memoryLabel_ = nullptr;
    QLabel* presetLabel_ = nullptr;
    QLabel* timeBaseLabel_ = nullptr;
    QLabel* dwellLabel_ = nullptr;
    QAction* pathItem_ = nullptr;
    QAction* autoChangeItem_ = nullptr;
};

} // namespace spektola::ui
