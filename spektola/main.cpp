// Spektola: the main program for one MCA module. The optional first parameter is the base name
// of the setup file ("NONE" = the default name); without it the module number is asked for.
#include "common/program_info.h"
#include "platform/termination.h"
#include "ui/main_form.h"
#include "ui/spektola_prompt.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(
            argc, argv, "Spektola",
            "usage: Spektola [BASE]\n"
            "  The program for one MCA module: acquisition, plot, ROIs, analysis, files, jobs.\n"
            "  BASE  base name of the setup file BASE<NN>.INF in the start-up folder; \"NONE\" "
            "takes\n"
            "        Spektola01.INF. Without BASE the module number is asked for."))
        return 0;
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
    const platform::TerminationSignals termination([&form] { form.exitWithoutQuestion(); });
    form.show();
    return app.exec();
}
