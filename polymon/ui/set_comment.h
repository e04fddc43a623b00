// SPDX-License-Identifier: Apache-2.0
// The module table dialog (file comments or save folders of modules 1..16) and the path dialog
// behind its "Refer. ..." button.
#pragma once

#include "widgets/dialog_runner.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QLabel;
class QTableWidget;

namespace platform {
class Prompt;
}

namespace polymon {

class Controller;

class TfrmHelpPath : public QDialog {
    Q_OBJECT
public:
    TfrmHelpPath(platform::Prompt& prompt, const QString& folder, const QString& filter,
                 QWidget* parent = nullptr);
    QString path() const;
    QLineEdit* edit() const { return edit_; }
    // "Ref. ...": a file chosen in the folder puts its folder into the edit box.
    void browse();

private:
    platform::Prompt& prompt_;
    QString filter_;
    QLineEdit* edit_;
};

class TfrmSetComment : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Comment, Path };
    // The path dialog runs through the program's dialog runner `runDialog`.
    TfrmSetComment(Controller& controller, platform::Prompt& prompt, Mode mode,
                   widgets::DialogRunner& runDialog, QWidget* parent = nullptr);

    QTableWidget* grid() const { return grid_; }
    QPushButton* referButton() const { return refer_; }
    // OK: stores column 1 of every connected module's row, then accepts.
    void storeAndAccept();
    void refer();

private:
    void updateRefer();

    Controller& controller_;
    platform::Prompt& prompt_;
    Mode mode_;
    widgets::DialogRunner& runDialog_;
    QTableWidget* grid_;
    QPushButton* refer_;
};

} // namespace polymon
