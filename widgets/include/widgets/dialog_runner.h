// SPDX-License-Identifier: Apache-2.0
// How the windows run their modal dialogs: QDialog::exec, or a script that a test sets to drive
// the dialog and return its result. A program's main window owns one and every window and dialog
// it opens runs its own dialogs through it, so one assignment scripts every dialog of the program.
#pragma once

#include <QDialog>

#include <functional>
#include <utility>

namespace widgets {

class DialogRunner {
public:
    int operator()(QDialog& dialog) const { return script_ ? script_(dialog) : dialog.exec(); }
    DialogRunner& operator=(std::function<int(QDialog&)> script) {
        script_ = std::move(script);
        return *this;
    }

private:
    std::function<int(QDialog&)> script_;
};

} // namespace widgets
