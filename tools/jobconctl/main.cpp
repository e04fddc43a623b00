// SPDX-License-Identifier: Apache-2.0
// jobconctl: a command-line stand-in for the outside multi-module controller.
//
// It registers a window titled "  Multi Module Control Jobcon", sends remote commands (character
// messages 1..6) to a Spektola window found by its title, waits until each is handled and prints
// the replies that arrive meanwhile and, after commands 4 and 5, the clipboard text.
//
//   jobconctl [--timeout MS] TITLE COMMAND...
//     COMMAND: stop | clear | start | status | write | preset TEXT | 1..6
//   jobconctl --exists TITLE        exit status 0 when a window with TITLE takes messages
//
// Output, one line per event: "reply <character code> <lParam>", "clipboard <text>",
// "handled <command> <result>" or "no answer <command>". Exit status 0 when every command was
// handled and carried out (result 1), 1 when one got no answer or was refused (result 0: the
// program was offline, or a preset text it did not take), 2 on a usage error.
#include "common/program_info.h"
#include "window_messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWmChar = 258;
const QString kControllerTitle = "  Multi Module Control Jobcon";

struct Step {
    int command = 0;
    QString presetText; // command 6
};

const char* const kUsage =
    "usage: jobconctl [--timeout MS] TITLE COMMAND...\n"
    "       COMMAND: stop | clear | start | status | write | preset TEXT | 1..6\n"
    "       jobconctl --exists TITLE\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int commandNumber(const char* word) {
    static const char* names[] = {"stop", "clear", "start", "status", "write", "preset"};
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(word, names[i]) == 0) return i + 1;
    if (word[0] >= '1' && word[0] <= '6' && word[1] == 0) return word[0] - '0';
    return 0;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(argc, argv, "jobconctl", kUsage)) return 0;
    int timeoutMs = 5000;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0) {
        char* end = nullptr;
        const long ms = std::strtol(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != 0 || ms <= 0 || ms > 600000) return usage();
        timeoutMs = static_cast<int>(ms);
        i += 2;
    }
    if (i < argc && std::strcmp(argv[i], "--exists") == 0) {
        if (i + 2 != argc) return usage();
        return winmsg::windowExists(QString::fromLocal8Bit(argv[i + 1])) ? 0 : 1;
    }
    if (i + 1 >= argc) return usage();
    const QString target = QString::fromLocal8Bit(argv[i++]);
    std::vector<Step> steps;
    for (; i < argc; ++i) {
        Step s{commandNumber(argv[i]), {}};
        if (s.command == 0) return usage();
        if (s.command == 6) {
            if (std::strcmp(argv[i], "preset") == 0) {
                if (++i >= argc) return usage();
                s.presetText = QString::fromLocal8Bit(argv[i]);
            }
        }
        steps.push_back(s);
    }

    // The clipboard is served by the window thread while a worker waits for each answer: the
    // program that reads our clipboard text asks this process for it during our own send.
    QGuiApplication app(argc, argv);
    int failures = 0;
    auto clipboardText = [&] {
        QString text;
        QMetaObject::invokeMethod(
            &app, [&] { text = QGuiApplication::clipboard()->text(); },
            Qt::BlockingQueuedConnection);
        return text;
    };
    std::thread worker([&] {
        winmsg::MessageWindow controller(kControllerTitle, [](const winmsg::Message& m) {
            if (m.number == kWmChar)
                say("reply " + std::to_string(m.wParam) + " " + std::to_string(m.lParam));
            return int64_t{0};
        });
        // Without our own window the replies would go to someone else (or nowhere).
        if (!controller.listen()) {
            std::fprintf(stderr, "jobconctl: %s\n", qPrintable(controller.errorString()));
            failures = static_cast<int>(steps.size());
            QMetaObject::invokeMethod(
                &app, [] { QGuiApplication::quit(); }, Qt::QueuedConnection);
            return;
        }
        for (const Step& s : steps) {
            if (s.command == 6 && !s.presetText.isNull()) {
                // The text must be ours on the display before the command asks for it.
                bool owned = false;
                for (int attempt = 0; attempt < 20 && !owned; ++attempt) {
                    QMetaObject::invokeMethod(
                        &app,
                        [&] {
                            QClipboard* clipboard = QGuiApplication::clipboard();
                            clipboard->setText(s.presetText);
                            owned = clipboard->ownsClipboard() && clipboard->text() == s.presetText;
                        },
                        Qt::BlockingQueuedConnection);
                    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                if (!owned)
                    std::fprintf(stderr, "jobconctl: the clipboard did not take the text\n");
            }
            const auto result = controller.send(target, {kWmChar, s.command, 0}, timeoutMs);
            if (!result) {
                say("no answer " + std::to_string(s.command));
                ++failures;
                continue;
            }
            say("handled " + std::to_string(s.command) + " " + std::to_string(*result));
            if (*result != 1) ++failures; // refused or ignored
            if (s.command == 4 || s.command == 5) say("clipboard " + clipboardText().toStdString());
        }
        QMetaObject::invokeMethod(
            &app, [] { QGuiApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    return failures ? 1 : 0;
}
