// SPDX-License-Identifier: Apache-2.0
// The program's prompts: Qt dialogs, with the help path dialog TOKBottomDlg12 and its directory
// chooser TOKBottomDlg3 in place of the plain folder input. Command logic still reaches them only
// through platform::Prompt, so tests script them as before.
#pragma once

#include "platform/qt_prompt.h"
#include "widgets/dialog_runner.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QDialog;

namespace spektola {

struct LanguageTexts;

class SpektolaPrompt : public platform::QtPrompt {
public:
    explicit SpektolaPrompt(QWidget* parent = nullptr) : QtPrompt(parent), parent_(parent) {}
    void setParent(QWidget* parent) {
        QtPrompt::setParent(parent);
        parent_ = parent;
    }

    // The language texts of the folder browser (messages 128 to 131); none: built-in texts.
    const LanguageTexts* language = nullptr;
    // How the help path dialog and its folder browser are run (tests drive them).
    widgets::DialogRunner execDialog;

    std::optional<QString> folderInput(const QString& title, const QString& label,
                                       const QString& browseText, const QString& browseTitle,
                                       const QString& initial, int maxLength) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace spektola
