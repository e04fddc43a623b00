// SPDX-License-Identifier: Apache-2.0
// TfrmStatusPanel "Connect MCA Status": the settings and the live status of modules 1..16, and
// the refresh interval dialog of its "&Option" menu.
#pragma once

#include "widgets/dialog_runner.h"

#include <QDialog>
#include <QMainWindow>

class QLineEdit;
class QTableWidget;

namespace polymon {

class Controller;

class TfrmRefInterval : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRefInterval(uint32_t interval, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    // The typed interval, at least 10 ms.
    uint32_t interval() const;

private:
    QLineEdit* edit_;
};

class TfrmStatusPanel : public QMainWindow {
    Q_OBJECT
public:
    TfrmStatusPanel(Controller& controller, widgets::DialogRunner& runDialog,
                    QWidget* parent = nullptr);

    QTableWidget* settingsGrid() const { return settings_; }
    QTableWidget* statusGrid() const { return status_; }

    // Settings columns and start date of module n (1..16).
    void refreshRow(int module);
    void refreshRows();
    // Status, live, real and dead time of module n.
    void refreshStatus(int module);
    // "Ref. &Interval...".
    void editInterval();

private:
    void setCell(QTableWidget* grid, int row, int column, const QString& text);

    Controller& controller_;
    widgets::DialogRunner& runDialog_;
    QTableWidget* settings_;
    QTableWidget* status_;
};

} // namespace polymon
