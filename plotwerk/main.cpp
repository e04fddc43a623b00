// SPDX-License-Identifier: Apache-2.0
// Plotwerk: prints one spectrum file as a line or dot plot on the default printer.
#include "form1.h"

#include "common/program_info.h"
#include "platform/qt_prompt.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(
            argc, argv, "Plotwerk",
            "usage: Plotwerk FILE(TITLE) L=n,V=0,max,C=start,width,R=n,S=n[,F=w,h]\n"
            "  Prints the spectrum FILE as a line or dot plot on the default printer (a PDF in\n"
            "  the documents folder without one). Spektola starts it from its Print menu."))
        return 0;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Plotwerk"));
    // Spektola's printer: its windows carry Spektola's icon.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.gammasuite.spektola"),
                         QIcon(QStringLiteral(":/icons/org.gammasuite.spektola.svg"))));
    platform::QtPrompt prompt;
    plotwerk::TForm1 form(QApplication::arguments().mid(1), prompt, QDir::currentPath());
    prompt.setParent(&form);
    if (!form.start()) return 1;
    form.show();
    return app.exec();
}
