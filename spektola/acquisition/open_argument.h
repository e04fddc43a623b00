// SPDX-License-Identifier: Apache-2.0
// A spectrum file given on the command line ("--open FILE", what the desktop entry passes for
// a file opened from the file manager), beside the setup-file base name.
#pragma once

#include <QString>
#include <QStringList>

namespace spektola {

struct OpenArgument {
    QStringList arguments; // the command line without the option (program name first)
    QString file;          // the file to read; empty when none was given
};

// Takes "--open FILE" or "--open=FILE" out of the command line wherever it stands; a "--open"
// without a file (the desktop's %f when it opens the program without one) is dropped. When the
// option comes more than once the last file counts.
OpenArgument takeOpenArgument(const QStringList& arguments);

// The command (a row name of the main window's command table) that reads `path` into the work
// slot as File > Open does: "ASCIIRead1" for the ASCII spectrum files (.asc, .txt), "Import1"
// (File > Import) for the exchange formats (.spe, .n42, .xml, .chn, .cnf, .csv),
// "BinaryRead1" for the suite's binary spectrum file (.dat) and any other name.
QString readCommandFor(const QString& path);

} // namespace spektola
