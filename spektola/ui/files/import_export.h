// SPDX-License-Identifier: Apache-2.0
// File > Import... and File > Export...: spectra in the exchange formats (every format the
// formats layer reads, and the ones it writes) into and out of the main window's slots, beside
// the program's own .dat and ASCII file items.
#pragma once

#include "files/files_commands.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace widgets {
class DialogRunner;
}

namespace spektola::ui {

class CommandTable;

// Asks the operator to pick one of `items` (`current` chosen at first); the index, nothing when
// cancelled.
using ListChooser = std::function<std::optional<int>(const QString& title, const QString& label,
                                                     const QStringList& items, int current)>;

// The list chooser of the windows: a list dialog over `parent`, run through `runner`.
ListChooser listChooser(QWidget* parent, widgets::DialogRunner& runner);

// The file chooser filter of Import: every format the formats layer reads, then all files.
QString importFilter();
// Whether a dropped file is taken by Import rather than by the .dat drop: SPE, N42, CHN, CNF and
// the pocket spectrometer XML, by the file name's extension.
bool importsOnDrop(const QString& path);

enum ImportResult { kImported = 0, kImportCancelled = 1, kImportFailed = 2 };

class ImportExportCommands {
public:
    ImportExportCommands(files::FilesCommands& files, ListChooser choose)
        : files_(files), choose_(std::move(choose)) {}

    // "Import...": asks for the file, then importPath.
    int importFile();
    // Reads `path` into the work slot as a .dat read does (the slot, its window, comment and
    // hint); a file of several spectra asks which one. The file's notes and what the slot could
    // not hold are shown; a failure is shown with its reason and leaves the slot unchanged.
    int importPath(const QString& path);
    // "Export...": the shown slot to the chosen format, written, read back and compared; the
    // result of the check is shown either way. False when nothing was written.
    bool exportFile();

private:
    files::FilesContext& ctx() { return files_.context; }
    void showNotes(const QString& caption, const QStringList& notes);

    files::FilesCommands& files_;
    ListChooser choose_;
};

// Binds "Import1" and "Export1" of the command table.
void connectImportExport(CommandTable& table, ImportExportCommands& commands);

} // namespace spektola::ui
