// Helper of ./run.sh on a machine without a display:
//   SpektolaDemo start SERIAL PRESET  starts an acquisition in the (simulated) module, as an
//                                     earlier session would have left it running
//   SpektolaDemo snap FILE [WINDOW]   saves an image of the whole X screen, or of the X window
//                                     with the id WINDOW (as xdotool prints it), as PNG
#include "tessmux/tessmux.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int startModule(const char* serial, unsigned long preset) {
    const int16_t h = Mca_Open_Dll(serial);
    if (h < 0) {
        std::fprintf(stderr, "SpektolaDemo: module %s cannot be opened (%d)\n", serial, h);
        return 1;
    }
    int16_t r = Mca_Preset_Dll(h, 4096, static_cast<uint32_t>(preset), 6, 1);
    if (r >= 0) r = Mca_Clr_Dll(h);
    if (r >= 0) r = Mca_Start_Dll(h);
    Mca_Close_Dll(h);
    if (r < 0) {
        std::fprintf(stderr, "SpektolaDemo: module %s refused the start (%d)\n", serial, r);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "start") == 0) {
        return startModule(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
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
    std::fprintf(stderr, "usage: SpektolaDemo start SERIAL PRESET | snap FILE.png [WINDOW]\n");
    return 2;
}
