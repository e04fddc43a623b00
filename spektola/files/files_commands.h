// SPDX-License-Identifier: Apache-2.0
// All file, ROI and exchange commands of one main window, sharing one context. The window
// forwards its menu actions and controls to the members.
#pragma once

#include "files/ascii_file_commands.h"
#include "files/binary_file_commands.h"
#include "files/exchange_commands.h"
#include "files/files_context.h"
#include "files/roi_commands.h"

namespace spektola::files {

class FilesCommands {
public:
    FilesCommands(TComData& data, platform::Prompt& prompt, const LanguageTexts& language,
                  FilesWindow& window, FilesPlot& plot, FileDialogs& dialogs, Clipboard& clipboard)
        : context(data, prompt, language, window, plot, dialogs, clipboard), roi(context),
          binary(context, roi), ascii(context, roi), exchange(context, binary) {}

    FilesContext context;
    RoiCommands roi;
    BinaryFileCommands binary;
    AsciiFileCommands ascii;
    ExchangeCommands exchange;
};

} // namespace spektola::files
