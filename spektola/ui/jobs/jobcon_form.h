// SPDX-License-Identifier: Apache-2.0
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
#include "platform/prompt.h"
#include "widgets/dialog_runner.h"
#include "widgets/job_grid_table.h"
#include "widgets/job_window.h"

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

namespace spektola::ui {

// The main window's plot as the job window uses it.
class JobPlot {
public:
    virtual ~JobPlot() = default;
    virtual void redraw() = 0;
    virtual QImage plotImage() const = 0;
    // The module's spectrum or the work spectrum chosen as the operator's click chooses it.
    virtual void showSpectrum(bool module) = 0;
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
// file name, both filled by the browse button's file chooser (asked through the prompt: a save
// chooser for a file the row writes, else an open chooser).
class TJobPathDlg : public QDialog {
    Q_OBJECT
public:
    enum class Chooser { Open, Save };
    TJobPathDlg(const QString& caption, const QString& filter, platform::Prompt& prompt,
                Chooser chooser, QWidget* parent = nullptr);
    QLineEdit* folderEdit() const { return folder_; }
    QLineEdit* fileEdit() const { return file_; }
    // The folder joined with the file name ("/" between them unless the folder ends in one).
    QString path() const;

private:
    QLineEdit* folder_ = nullptr;
    QLineEdit* file_ = nullptr;
    QString filter_;
    platform::OwnedPrompt prompt_;
    Chooser chooser_;
};

class TJobconForm : public widgets::JobWindowBase, private jobcon::JobWindow {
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

    // Commands of the window (the editing commands are the base's).
    void StartButtonClick() override;
    void StopButtonClick() override;
    void Load1Click();
    void Save1Click();
    void CntrlGridDblClick();
    void PathDialog1Click();
    void AutoChangeDisp1Click();

    // Grid to table; with `ask` an edited grid asks first. False: cancelled, nothing converted.
    bool convertGrid(bool ask);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // JobWindow: what the job engine asks of the window.
    void beep() override;
    void pauseDisplay(bool paused) override;
    void showModuleSpectrum(bool module) override;
    void redraw() override;
    QImage plotImage() override;
    void minimise(bool minimise) override;
    void message(const QString& text) override;

    // The base's hooks.
    void tableFull() override;
    void afterEdit(int row) override { pathStep(row); }
    void clearTable() override;
    void gridDoubleClicked() override { CntrlGridDblClick(); }

    void buildWindow();
    void showSteps();
    void keepTable();
    void pathStep(int row);
    void fillParameters();
    void showView();
    QString text(int entry) const; // entries 42..56
    void message(int entry, const QString& caption, int icon, int buttons);

    JobconContext context_;
    Texts texts_{};
    QString cannotWrite_ = QStringLiteral("The file cannot be opened for writing!");
    std::unique_ptr<jobcon::JobRunner> runner_;
    bool shownOnce_ = false;
    ::jobs::StatusBarFeed statusFeed_;

    QPushButton* startButton_ = nullptr;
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
