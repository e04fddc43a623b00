// SPDX-License-Identifier: Apache-2.0
// Spektola: the main program for one MCA module. The optional first parameter is the base name
// of the setup file ("NONE" = the default name); without it the module number is asked for.
// "--open FILE" (the desktop entry's %f) reads a spectrum file once start-up has finished.
#include "acquisition/open_argument.h"
#include "common/program_info.h"
#include "platform/termination.h"
#include "ui/commands/command_table.h"
#include "ui/main_form.h"
#include "ui/spektola_prompt.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStatusBar>

#include <clocale>
#include <cstdio>
#include <string_view>
#include <utility>

// Set by the build: the suite's helper programs (Infseed) relative to the program's folder.
#ifndef SUITE_HELPERS_FROM_PROGRAM
#define SUITE_HELPERS_FROM_PROGRAM "../lib/gamma-suite"
#endif

namespace {

// The program's prompts, where the file given by the desktop answers the next file chooser once:
// the file is read by File > Open's own command, with its checks and messages.
class DesktopPrompt : public spektola::SpektolaPrompt {
public:
    QString givenFile;
    std::optional<QString> openFile(const QString& title, const QString& folder,
                                    const QString& filter) override {
        if (!givenFile.isEmpty()) return std::exchange(givenFile, QString());
        return SpektolaPrompt::openFile(title, folder, filter);
    }
};

// Reads `path` into the work slot through the command that File > Open uses for its kind; the
// exchange formats (SPE, N42, CHN, CNF, pocket XML, CSV) through File > Import.
void openGivenFile(spektola::TMainForm& form, DesktopPrompt& prompt, const QString& path) {
    const QByteArray command = spektola::readCommandFor(path).toLatin1();
    const spektola::ui::CommandId id =
        spektola::ui::commandId(std::string_view(command.constData(), command.size()));
    QAction* action = spektola::ui::isCommand(id) ? form.commands().action(id) : nullptr;
    if (!action || !action->isEnabled()) {
        form.statusBar()->showMessage(QStringLiteral("Not read: %1").arg(path));
        return;
    }
    prompt.givenFile = path;
    action->trigger();
    prompt.givenFile.clear();
}

} // namespace

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(
            argc, argv, "Spektola",
            "usage: Spektola [BASE] [--open FILE]\n"
            "  The program for one MCA module: acquisition, plot, ROIs, analysis, files, jobs.\n"
            "  BASE  base name of the setup file BASE<NN>.INF in the start-up folder; \"NONE\" "
            "takes\n"
            "        Spektola01.INF. Without BASE the module number is asked for.\n"
            "  --open FILE  reads the spectrum FILE into the work slot after start-up."))
        return 0;
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spektola"));
    // The desktop entry's name (window class and entry agree) and the icon of every window.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.gammasuite.spektola"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.gammasuite.spektola"),
                         QIcon(QStringLiteral(":/icons/org.gammasuite.spektola.svg"))));
    // Numbers are written and read in the "C" form whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");

    DesktopPrompt prompt;
    const spektola::OpenArgument open = spektola::takeOpenArgument(QApplication::arguments());
    const QStringList& arguments = open.arguments;
    const std::optional<QString> moduleText = spektola::askModuleText(arguments, prompt);
    if (!moduleText) return 0;

    spektola::TMainForm form(*moduleText, arguments, prompt);
    // Infseed is beside the program in a build, in the helpers' folder in an installed tree.
    form.programFolders.append(
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QStringLiteral(SUITE_HELPERS_FROM_PROGRAM))));
    prompt.setParent(&form);
    prompt.language = &form.language();
    if (!open.file.isEmpty()) {
        const QString path = QFileInfo(open.file).absoluteFilePath();
        QObject::connect(
            &form, &spektola::TMainForm::startupDone, &form,
            [&form, &prompt, path] { openGivenFile(form, prompt, path); },
            Qt::SingleShotConnection);
    }
    const platform::TerminationSignals termination([&form] { form.exitWithoutQuestion(); });
    form.show();
    return app.exec();
}
