// Polymon: the controller of up to 16 MCA modules.
#include "ui/main_form.h"

#include "platform/qt_prompt.h"

#include <QApplication>
#include <QDir>

#include <clocale>

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // Numbers are read and written in the "C" locale whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Polymon"));
    platform::QtPrompt prompt;
    polymon::TfrmMain window(prompt, QDir::currentPath());
    prompt.setParent(&window);
    window.show();
    return app.exec();
}
