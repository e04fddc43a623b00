// SPDX-License-Identifier: Apache-2.0
// The part that both programs' job windows share: the grid `CntrlGrid`, the command list
// `CodeList` with its status bar hints, the editing buttons (Change, Insert, Delete, All Clear),
// the edit state, showing the window centred, and the job's messages that do not wait. A
// program's window lays out its groups, calls `buildControls`, and fills in what differs: the
// table it converts into, the path step after an edit, Start and Stop.
#pragma once

#include "jobs/job_grid.h"
#include "widgets/job_grid_table.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QListWidget;

namespace widgets {

class JobWindowBase : public QMainWindow {
    Q_OBJECT
public:
    // The command list's items in code order (item i is code i + 1; an empty item inserts
    // nothing) and the status bar hint of each (an item without one shows none).
    JobWindowBase(QStringList commands, QStringList hints, QWidget* parent);
    ~JobWindowBase() override;

    // The grid as it stands, with the operator's cell edits.
    ::jobs::JobGrid grid() const;
    int editState() const { return editState_; }
    // Grid row 1..100 that the editing commands act on.
    void setCurrentRow(int row);
    int currentRow() const;
    // Selects a command list item; an index outside the list selects the nearest item.
    void selectCommand(int index);
    // The selected item: its index and its name (empty for the empty item).
    int selectedCommand() const { return selected_; }
    QString selectedName() const;

    // Commands of the window.
    void CodeListClick();
    void CodeListDblClick();
    void ChangeButtonClick();
    void InsertButtonClick();
    void DeleteButtonClick();
    void AllClearButtonClick();
    virtual void StartButtonClick() = 0;
    virtual void StopButtonClick() = 0;

protected:
    // The grid, the list and the buttons into the window's setup and measure groups.
    void buildControls(QWidget* setupGroup, QWidget* measureGroup, JobGridTable* grid);
    void writeCells(const ::jobs::JobGrid& grid);
    void showHint(int index);
    // Shows the window (centred on the screen when it was hidden); true when it was hidden.
    bool showCentred();
    // A message raised inside a job tick: in the status bar and in a box that does not wait,
    // so the timers go on.
    void showJobMessage(const QString& text, const QString& caption);
    // While a job runs the grid, the list, the editing buttons and Start are disabled.
    void setRunningControls(bool running);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What differs between the programs.
    // Insert found the table full (nothing changed).
    virtual void tableFull() = 0;
    // After Change or Insert wrote the selected command into `row`.
    virtual void afterEdit(int row) = 0;
    // Change on the END row (nothing changed in the grid).
    virtual void changeOnEndRow() {}
    // All Clear: the window's job table back to its empty state.
    virtual void clearTable() = 0;
    virtual void gridDoubleClicked() = 0;

    int editState_ = ::jobs::kEditEmpty;
    JobGridTable* grid_ = nullptr;
    QListWidget* codeList_ = nullptr;
    std::unique_ptr<JobControls> controls_;

private:
    QStringList commands_;
    QStringList hints_;
    int selected_ = 0;
};

} // namespace widgets
