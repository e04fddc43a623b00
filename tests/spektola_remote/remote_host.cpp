// SPDX-License-Identifier: Apache-2.0
// Hosts the remote command handler as the main window does: a message window under the given
// title, the device wrapper over the simulated module, the polling thread and the system
// clipboard. Prints "ready" once it takes messages and ends when its standard input closes.
//
//   spektola_remote_host TITLE MODULE FOLDER SERIAL [offline]
#include "acquisition/com_data.h"
#include "acquisition/mca.h"
#include "files/qt_clipboard.h"
#include "remote/remote_commands.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace spektola;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: spektola_remote_host TITLE MODULE FOLDER SERIAL [offline]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString title = QString::fromLocal8Bit(argv[1]);
    const bool offline = argc > 5 && std::string(argv[5]) == "offline";

    TComData data;
    data.resetToDefaults();
    data.startupFolder = argv[3];
    data.setup.phaMemorySize = 1024;
    data.setup.presetTime = 4; // seconds of module time
    data.setup.phaTimeUnit = 6;
    data.setup.phaStopMode = 0;
    data.copySetupToSlots();
    TMCA mca(data);
    mca.moduleNumber = std::atoi(argv[2]);

    std::atomic<bool> pollBusy{false};
    std::unique_ptr<TMyThread> thread;
    if (!offline) {
        const int16_t opened = mca.control().open(argv[4], 16, [&] {
            data.setup.connection[1] = '1';
            data.setup.online = '1';
        });
        if (opened < 0 || !mca.isOpen()) {
            std::fprintf(stderr, "spektola_remote_host: cannot open module %s\n", argv[4]);
            return 1;
        }
        data.module.write([](mca::McaStatus& r, acq::Counts&) { r.stopped = 1; });
    }
    if (!offline) {
        data.connected = true;
        thread = std::make_unique<TMyThread>(data.module, mca, 100);
    }

    remote::TmcaRemoteDevice device(mca, data);
    files::QtClipboard clipboard(files::kRemoteOwnerChangeWaitMs);
    remote::RemoteCommandHandler handler(data, device, clipboard);
    winmsg::MessageWindow window(title,
                                 [&](const winmsg::Message& m) { return handler.handle(m); });
    handler.setWindow(&window);
    if (!window.listen()) {
        std::fprintf(stderr, "spektola_remote_host: %s\n", qPrintable(window.errorString()));
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QGuiApplication::quit();
    });
    std::puts("ready");
    std::fflush(stdout);
    const int result = app.exec();
    thread.reset();
    mca.control().close();
    return result;
}
