// SPDX-License-Identifier: Apache-2.0
// TfrmMain "Polymon": Start/Stop/Clear of every connected module, the 16 module labels that
// connect and disconnect on a double click, the save commands, Timer1 and Timer2, and the
// status panel and multi display it opens.
#pragma once

#include "core/controller.h"
#include "core/save_sequence.h"
#include "widgets/dialog_runner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <array>
#include <memory>

class QFrame;
class QPushButton;
class QTimer;

namespace platform {
class Prompt;
}

namespace polymon {

class TMainForm;
class TfrmJobcon;
class TfrmStatusPanel;
class TfrmWorkMain;

// A module label: a double click connects or disconnects the module of its tag.
class ModuleLabel : public QLabel {
    Q_OBJECT
public:
    ModuleLabel(int tag, QWidget* parent);
    int tag() const { return tag_; }

signals:
    void doubleClicked(int tag);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int tag_;
};

class TfrmMain : public QMainWindow, public ControllerView, public SaveWindow {
    Q_OBJECT
public:
    TfrmMain(platform::Prompt& prompt, const QString& startupFolder, QWidget* parent = nullptr);
    ~TfrmMain() override;

    Controller& controller() { return *controller_; }
    SaveSequence& saveSequence() { return *save_; }
    TfrmStatusPanel* statusPanel() const { return panel_; }
    TfrmWorkMain* multiDisplay() const;
    // The monitor window of the current module (opened by a thumbnail double click).
    TMainForm* monitor() const;
    void openMonitor(int module);
    QTimer* timer1() const { return timer1_; }
    QTimer* timer2() const { return timer2_; }
    QFrame* shape(int module) const { return shapes_[static_cast<std::size_t>(module - 1)]; }
    ModuleLabel* label(int module) const { return labels_[static_cast<std::size_t>(module - 1)]; }

    // Runs every modal dialog of the program and its windows; tests script it to answer them.
    widgets::DialogRunner runDialog;
    // The polling thread starts with the window unless a test polls by hand.
    bool startPollingThread = true;

    // Start-up as on the first showing (idempotent).
    void startUp();
    // "&Start", "St&op", "&Clear" (tags 0, 1, 2).
    void measBtnCntrl(int tag);
    void showStatusPanel();
    // "Disp Monitor (&1 to 8)" (tag 0) and "(&9 to 16)" (tag 1).
    void showMultiDisplay(int tag);
    // "&Jobcon...": the job window, created with the window.
    void showJobcon();
    TfrmJobcon* jobcon() const { return jobcon_; }
    void setFileComment();
    void setFilePath();
    void about();
    // A poll's result on the window thread. The windows are redrawn for it later, at most once
    // per display frame: the monitor when the poll was of its module, a thumbnail when its
    // module's counts were read, all thumbnails on a full-redraw request.
    void polled(int module, bool thumbnail, bool all);
    // Draws what the polls since the last frame changed (the frame timer's work).
    void flushRedraws();
    // The shortest time between two redraws of a window by the polling: one display frame.
    int frameMs() const { return frameMs_; }
    // A module that stops answering: the status bar, its shape and its status row say so while
    // it is reopened; its return is told in a warning.
    void showLink(int module);
    // The exit without the operator's question (SIGTERM, SIGHUP): the modules stopped polling,
    // the settings saved and the checkpoints removed as at a normal exit, the windows closed.
    void exitWithoutQuestion();
    // What the operator must act on (files a save did not write, a module that stopped
    // answering): gathered in one box that stays open without blocking the polling, the saves
    // or a job, until the operator closes it; what came later is added to it. Null when none.
    QMessageBox* attention() const { return attention_.data(); }
    void needsAttention(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void exitSequence();
    // ControllerView
    void shapeChanged(int module, bool connected) override;
    void statusMessage(const QString& text) override;
    void waitCursor(bool on) override;
    void refreshRows() override;
    void refreshStartTime(int module) override;
    void refreshStatusColumns(int module) override;
    void thumbnailChanged(int module) override;
    void timersChanged() override;
    void pollDone(int module, bool thumbnail, bool all) override;
    // SaveWindow
    bool editComments() override;
    bool editSaveFolders() override;
    void saveRunningChanged() override { syncTimer2(); }
    void saveStatusLine(const QString& text) override;
    void saveFailed(const QString& text) override;

    void buildMenus();
    void syncTimer2();

    platform::Prompt& prompt_;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<SaveSequence> save_;
    TfrmStatusPanel* panel_ = nullptr;
    TfrmJobcon* jobcon_ = nullptr;
    // "&Save Files...", "&Quick Save Files...", "Set File &Comment...", "Set File &Path...":
    // disabled while a job runs.
    std::array<QAction*, 4> saveActions_{};
    QPointer<TfrmWorkMain> work_;
    QPointer<TMainForm> monitor_;
    QPointer<QMessageBox> attention_;
    // Redraws owed to the polls since the last frame.
    QTimer* frameTimer_;
    int frameMs_ = 16;
    QElapsedTimer clock_;
    qint64 lastFrame_ = -1000; // ms of clock_
    bool monitorOwed_ = false;
    bool thumbnailsOwed_ = false; // all of them
    std::array<bool, kRecordCount> thumbnailOwed_{};
    QTimer* timer1_;
    QTimer* timer2_;
    std::array<QFrame*, kPanelModules> shapes_{};
    std::array<ModuleLabel*, kPanelModules> labels_{};
    bool started_ = false;
    bool closing_ = false;
    // The link state and return count of each module as last shown.
    std::array<acq::ModuleState::Link, kRecordCount> shownLink_{};
    std::array<uint32_t, kRecordCount> shownReturns_{};
};

} // namespace polymon
