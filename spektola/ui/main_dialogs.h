// SPDX-License-Identifier: Apache-2.0
// Small dialogs of the main window: the help path dialog with its folder browser and the display
// unit dialog.
#pragma once

#include "widgets/dialog_runner.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QLabel;
class QPushButton;

namespace platform {
class Prompt;
}

namespace spektola {

class TOKBottomDlg3;

// TOKBottomDlg12 ("ﾍﾙﾌﾟﾊﾟｽ設定"): a path edit box, "参照..." and OK / Cancel. "参照..." opens the
// directory chooser at the edit box's folder (the start-up folder when that folder does not
// exist); the folder chosen there replaces the edit text.
class TOKBottomDlg12 : public QDialog {
public:
    // `browserTexts`: caption of the folder browser, then its folder, files, drive and file
    // type labels (fewer entries keep the browser's built-in texts).
    TOKBottomDlg12(platform::Prompt& prompt, const QString& caption, const QString& label,
                   const QString& browseText, const QStringList& browserTexts,
                   const QString& initial, int maxLength, QWidget* parent = nullptr);

    // How the folder browser is run (tests drive it).
    widgets::DialogRunner execDialog;
    QString startupFolder;

    void browse();
    QString path() const; // the edit text, at most maxLength characters

private:
    platform::Prompt& prompt_;
    QStringList browserTexts_;
    int maxLength_;
    QLineEdit* edit_ = nullptr;
};

// The filter of the help path's folder browser.
QString helpPathBrowserFilter(); // "Htm file (*.htm)|*.htm"

// TOKBottomDlg6 ("表示工学単位設定"): exactly three letters ("MeV"); OK only then.
class TOKBottomDlg6 : public QDialog {
public:
    TOKBottomDlg6(const QString& caption, const QString& label, const QString& unit,
                  QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QString unit() const;

private:
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace spektola
