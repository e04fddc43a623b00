// SPDX-License-Identifier: Apache-2.0
// Polymon: the controller of up to 16 MCA modules.
#include "ui/main_form.h"

#include "common/program_info.h"
#include "platform/qt_prompt.h"
#include "platform/termination.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(
            argc, argv, "Polymon",
            "usage: Polymon\n"
            "  The controller of up to 16 MCA modules; its settings and files are in the start-up\n"
            "  folder."))
        return 0;
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // Numbers are read and written in the "C" locale whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Polymon"));
    // The desktop entry's name (window class and entry agree) and the icon of every window.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.gammasuite.polymon"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.gammasuite.polymon"),
                         QIcon(QStringLiteral(":/icons/org.gammasuite.polymon.svg"))));
    platform::QtPrompt prompt;
    polymon::TfrmMain window(prompt, QDir::currentPath());
    prompt.setParent(&window);
    const platform::TerminationSignals termination([&window] { window.exitWithoutQuestion(); });
    window.show();
    return app.exec();
}
