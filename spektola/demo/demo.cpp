// SPDX-License-Identifier: Apache-2.0
// Helper of ./run.sh and docs/make-screenshots.sh on a machine without a display:
//   SpektolaDemo snap FILE [WINDOW]   saves an image of the whole X screen, or of the X window
//                                     with the id WINDOW (as xdotool prints it), as PNG
// (The measurement on the picture is started by Spektola itself, which stamps its start time.)
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "snap") == 0) {
        const WId window = argc == 4 ? WId(std::strtoull(argv[3], nullptr, 0)) : 0;
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || !screen->grabWindow(window).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "SpektolaDemo: no screen image saved\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: SpektolaDemo snap FILE.png [WINDOW]\n");
    return 2;
}
