// Helper of ./run.sh without a display (not part of the product): runs Polymon's windows in the
// current folder with modules 1 to 4 connected and acquiring, then saves images of the main
// window, the status panel and the multi display.
//   PolymonDemo SECONDS OUTPUT_PREFIX
#include "ui/main_form.h"
#include "ui/status_panel.h"
#include "ui/work_main.h"

#include "common/setup_file.h"
#include "platform/qt_prompt.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: PolymonDemo SECONDS OUTPUT_PREFIX\n");
        return 2;
    }
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = std::atoi(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    platform::QtPrompt prompt;
    polymon::TfrmMain window(prompt, QDir::currentPath());
    prompt.setParent(&window);
    polymon::Controller& c = window.controller();
    for (int n = 1; n <= 4; ++n) {
        // Each module its own serial, a preset long enough to be running at the snapshot.
        mca::McaStatus r = mca::defaultStatus();
        {
            mca::setFieldText(r.serial, "D" + std::to_string(n));
            r.presetTime = 3600;
            mca::saveSetupFile(c.setupPath(n), r, n);
        }
    }
    window.show();
    c.setPollInterval(200);
    for (int n = 1; n <= 4; ++n) c.connectModule(n);
    c.startAll();
    window.showStatusPanel();
    window.showMultiDisplay(0);
    window.multiDisplay()->thumbnailClicked(1);
    QTimer::singleShot(seconds * 1000, &window, [&] {
        const QString files[] = {prefix + QStringLiteral("-main.png"),
                                 prefix + QStringLiteral("-status.png"),
                                 prefix + QStringLiteral("-multi.png")};
        window.grab().save(files[0]);
        window.statusPanel()->grab().save(files[1]);
        window.multiDisplay()->grab().save(files[2]);
        for (const QString& f : files) std::printf("Screenshot: %s\n", qPrintable(f));
        std::fflush(stdout);
        // Leave without the exit question: the modules go on acquiring, as hardware would.
        c.stopPolling();
        std::_Exit(0);
    });
    return app.exec();
}
