// How the windows run their modal dialogs: QDialog::exec, or a script that a test sets to drive
// the dialog and return its result. The main window owns one; the plot and the file dialogs run
// theirs through it, so one assignment scripts every dialog of the window.
#pragma once

#include <QDialog>

#include <functional>
#include <utility>

namespace spektola::ui {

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

} // namespace spektola::ui
