// Spektola: the main program for one MCA module. The optional first parameter is the base name
// of the setup file ("NONE" = the default name); without it the module number is asked for.
#include "ui/main_form.h"
#include "ui/spektola_prompt.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spektola"));
    // Numbers are written and read in the "C" form whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");

    spektola::SpektolaPrompt prompt;
    const QStringList arguments = QApplication::arguments();
    const std::optional<QString> moduleText = spektola::askModuleText(arguments, prompt);
    if (!moduleText) return 0;

    spektola::TMainForm form(*moduleText, arguments, prompt);
    prompt.setParent(&form);
    prompt.language = &form.language();
    form.show();
    return app.exec();
}
