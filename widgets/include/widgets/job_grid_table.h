// SPDX-License-Identifier: Apache-2.0
// The job grid `CntrlGrid` of both programs' job windows: 101 rows of three columns (row 0 the
// headers; column 0 the row numbers, column 1 the command, column 2 the parameter, the only cells
// typed into), rows 16 pixels high. It shows a ::jobs::JobGrid and hands the operator's cells
// back. Enter moves to the next row, Tab to `tabTarget`; every key and every typed cell reports
// `edited`.
#pragma once

#include "jobs/job_grid.h"

#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>

#include <array>

class QListWidget;
class QPushButton;

namespace widgets {

// The command list and the editing buttons beside the grid, and Start and Stop, as both job
// windows lay them out (the list at (264, 18) of the setup group, the buttons below it).
struct JobControls {
    // `commands` fill the list; Stop starts disabled. The window connects the handlers.
    JobControls(QWidget* setupGroup, QWidget* measureGroup, const QStringList& commands);
    // Connects the list and the buttons to the handlers of a job window (both name them alike).
    template <class Window> void connectTo(Window* w) const;
    // While a job runs: `grid`, the list, the editing buttons and Start disabled, Stop enabled.
    void setRunning(QWidget* grid, bool running) const;

    QListWidget* codeList = nullptr;
    QPushButton* change = nullptr;
    QPushButton* insert = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* allClear = nullptr;
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
};

template <class Window> void JobControls::connectTo(Window* w) const {
    QObject::connect(codeList, &QListWidget::itemClicked, w, [w] { w->CodeListClick(); });
    QObject::connect(codeList, &QListWidget::itemDoubleClicked, w, [w] { w->CodeListDblClick(); });
    QObject::connect(change, &QPushButton::clicked, w, [w] { w->ChangeButtonClick(); });
    QObject::connect(insert, &QPushButton::clicked, w, [w] { w->InsertButtonClick(); });
    QObject::connect(remove, &QPushButton::clicked, w, [w] { w->DeleteButtonClick(); });
    QObject::connect(allClear, &QPushButton::clicked, w, [w] { w->AllClearButtonClick(); });
    QObject::connect(start, &QPushButton::clicked, w, [w] { w->StartButtonClick(); });
    QObject::connect(stop, &QPushButton::clicked, w, [w] { w->StopButtonClick(); });
}

class JobGridTable : public QTableWidget {
    Q_OBJECT
public:
    // Column widths in pixels and the row numbers' printf format ("%5d", "%3d").
    JobGridTable(const std::array<int, 3>& widths, const char* rowNumberFormat, QWidget* parent);

    void setHeaders(const QString& number, const QString& command, const QString& parameter);
    // The cells of rows 1..100 as they stand.
    ::jobs::JobGrid rows() const;
    // Shows the rows (not an edit).
    void showRows(const ::jobs::JobGrid& grid);
    // Sets the parameter cell of row 1..100 (not an edit).
    void setParameter(int row, const QString& text);
    // Grid row 1..100 that the editing commands act on; the column stays (at least column 1).
    void setJobRow(int row);
    int jobRow() const;
    // The row a running job executes, selected and scrolled into view.
    void showRunningRow(int row);

    QWidget* tabTarget = nullptr;

signals:
    // The operator typed into the grid or changed a cell.
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool updating_ = false;
};

} // namespace widgets
