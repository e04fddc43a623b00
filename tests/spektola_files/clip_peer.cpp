// SPDX-License-Identifier: Apache-2.0
// One Spektola instance's clipboard side, for the two-program copy and paste test.
//   clip_peer copy <start-up folder>   copies slot 1 as a data file, prints "copied", and keeps the
//                                      clipboard until its standard input closes (at most 60 s)
//   clip_peer paste <start-up folder>  pastes into the memory slot and prints what it holds
#include "files_fakes.h"
#include "spektola/fake_prompt.h"

#include "common/cp932.h"
#include "files/qt_clipboard.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    spektola::TComData data;
    data.startupFolder = argv[2];
    data.resetToDefaults();
    testutil::FakePrompt prompt;
    const spektola::LanguageTexts language = testutil::numberedMessages();
    testutil::FakeWindow window;
    testutil::FakePlot plot;
    testutil::FakeDialogs dialogs;
    spektola::files::QtClipboard clipboard;
    spektola::files::FilesCommands files(data, prompt, language, window, plot, dialogs, clipboard);

    if (mode == "copy") {
        auto& r = data.status[1];
        r.mode = 1;
        r.phaMemorySize = 1024;
        mca::setFieldText(r.comment, "from peer A");
        r.roiLower[2] = 30;
        r.roiUpper[2] = 40;
        r.liveTime = 555;
        std::memset(r.colours, 9, sizeof r.colours);
        for (int i = 0; i < 1024; ++i) data.spectra[1][i] = 3 * i + 1;
        data.currentSlot = 1;
        files.exchange.copyDataFile();
        std::printf("%s\n", prompt.messages.empty() ? "copied" : "failed");
        std::fflush(stdout);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
        });
        QTimer::singleShot(60000, &app, &QGuiApplication::quit);
        return app.exec();
    }
    if (mode == "paste") {
        std::memset(data.setup.colours, 4, sizeof data.setup.colours);
        files.exchange.pasteDataFile();
        const auto& r = data.status[spektola::kMemSlot];
        std::printf("messages=%zu\n", prompt.messages.size());
        std::printf("slot=%d\n", data.currentSlot);
        std::printf("comment=%s\n", mca::fieldText(r.comment).c_str());
        std::printf("size=%d\n", r.phaMemorySize);
        std::printf("ch1023=%d\n", data.spectra[spektola::kMemSlot][1023]);
        std::printf("roi2=%d,%d\n", r.roiLower[2], r.roiUpper[2]);
        std::printf("live=%u\n", r.liveTime);
        std::printf("colour=%d\n", r.colours[0]);
        std::printf("button=%d\n", window.selectedButtons.empty() ? -1 : window.selectedButtons[0]);
        return 0;
    }
    return 2;
}
