// SPDX-License-Identifier: Apache-2.0
// SIGTERM and SIGHUP (a logout, a service manager) end a program through its normal exit instead
// of killing it: the signal is passed to the window thread, open modal dialogs are cancelled,
// and the program's own exit runs there.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
public:
    // `exit` runs on the window thread once no modal dialog is open any more. One object per
    // program: it owns the process's handlers of both signals until it is destroyed.
    explicit TerminationSignals(std::function<void()> exit, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int received() const { return received_; } // the last signal, 0 before one

private:
    void onSignal();
    void exitWhenNoDialog(int triesLeft);

    std::function<void()> exit_;
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

} // namespace platform
