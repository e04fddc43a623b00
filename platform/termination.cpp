// SPDX-License-Identifier: Apache-2.0
#include "platform/termination.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int gPipe[2] = {-1, -1}; // written by the handler, read on the window thread

extern "C" void onTerminationSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> exit, QObject* parent)
    : QObject(parent), exit_(std::move(exit)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) return;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onSignal(); });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (gPipe[0] < 0) return;
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TerminationSignals::onSignal() {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) received_ = byte;
    exitWhenNoDialog(50);
}

// A modal dialog's own event loop must end before the program's exit runs: each open one is
// cancelled, then the exit is tried again from the event loop.
void TerminationSignals::exitWhenNoDialog(int triesLeft) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && triesLeft > 0) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, this, [this, triesLeft] { exitWhenNoDialog(triesLeft - 1); });
        return;
    }
    if (exit_) exit_();
}

} // namespace platform
