// SPDX-License-Identifier: Apache-2.0
// ASCII spectrum file write and read, and the text copy of a channel range to the clipboard.
#pragma once

#include "files/files_context.h"

#include <QString>

namespace spektola::files {

class RoiCommands;

// The name with its extension replaced by (or completed with) ".asc"; only the file-name part
// counts.
QString asciiFileName(const QString& chosen);

class AsciiFileCommands {
public:
    AsciiFileCommands(FilesContext& ctx, RoiCommands& roi) : ctx_(ctx), roi_(roi) {}

    // "&ASCII File Write...": save dialog, output parameter dialog, then channels 0 .. PHA
    // memory size - 1 of the current slot.
    void asciiFileWrite();
    // "&ASCII File Read...": a file written with all three options into slot 0.
    void asciiFileRead();
    // "ﾃｷｽﾄﾃﾞｰﾀのｺﾋﾟｰ(&T)...": range dialog, clipboard question, the text of the range. A range
    // reaching outside the slot's channels is limited to them; one wholly outside is refused
    // with message 10.
    void copyTextData();

private:
    FilesContext& ctx_;
    RoiCommands& roi_;
};

QString asciiWriteTitle(); // "PHA data ASCII file save"
QString asciiReadTitle();  // "PHA data ASCII file Load"
QString asciiFilter();
QString asciiFormatText(); // "The format of data is different !"

} // namespace spektola::files
