// Plotwerk: prints one spectrum file as a line or dot plot on the default printer.
#include "form1.h"

#include "platform/qt_prompt.h"

#include <QApplication>
#include <QDir>

#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Plotwerk"));
    platform::QtPrompt prompt;
    plotwerk::TForm1 form(QApplication::arguments().mid(1), prompt, QDir::currentPath());
    prompt.setParent(&form);
    if (!form.start()) return 1;
    form.show();
    return app.exec();
}
