// SPDX-License-Identifier: Apache-2.0
// What every file command shares: the data store, the prompt, the message list, the window and
// plot ports, and the paths of the last files read and written.
#pragma once

#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/slot_copy.h"
#include "files/files_ports.h"

#include <QString>

#include <array>
#include <memory>
#include <string>

namespace platform {
class Prompt;
}

namespace spektola::files {

// Paths the file commands remember for one program instance.
struct FilePaths {
    QString lastRead;       // last file read
    QString lastReadFolder; // initial folder of the next open dialog
    QString lastWritten;
    QString lastWriteFolder;
    std::array<QString, kSlotCount> slotFile; // file last read into each slot
};

class FilesContext {
public:
    FilesContext(TComData& data, platform::Prompt& prompt, const LanguageTexts& language,
                 FilesWindow& window, FilesPlot& plot, FileDialogs& dialogs, Clipboard& clipboard)
        : data(data), prompt(prompt), language(language), window(window), plot(plot),
          dialogs(dialogs), clipboard(clipboard) {}

    TComData& data;
    platform::Prompt& prompt;
    const LanguageTexts& language;
    FilesWindow& window;
    FilesPlot& plot;
    FileDialogs& dialogs;
    Clipboard& clipboard;
    FilePaths paths;

    QString message(int index) const { return language.message(index); }
    mca::McaStatus& current() { return data.status[slotIndex(data.currentSlot)]; }
    int currentSlot() const { return slotIndex(data.currentSlot); }
    static int slotIndex(int slot) { return slot < 0 || slot >= kSlotCount ? kModuleSlot : slot; }

    // Display timer pause and resume around a command; nested commands resume only at the end
    // of the outermost one.
    void pause();
    void resume();

    // The start-up folder as a path text.
    QString startupFolder() const;

    // Copies the program's colour settings (the setup record's 11 colour bytes) into a slot.
    void restoreColours(int slot);
    // The saved vertical scale a spectrum file stores for a slot: step - 17 in linear scale,
    // 99 in logarithmic scale.
    int16_t savedVerticalScale(int slot) const;
    // The message box of a write that failed.
    void reportWriteFailure(const QString& path, int error);

    // A copy of a slot's record and counts for a file or a text made from them (the module
    // slot's record and counts from one poll).
    SlotCopy copySlot(int slot) const { return spektola::copySlot(data, slotIndex(slot)); }

private:
    int pauseDepth_ = 0;
};

// Pauses the display for the lifetime of the object.
class DisplayPause {
public:
    explicit DisplayPause(FilesContext& ctx) : ctx_(ctx) { ctx_.pause(); }
    ~DisplayPause() { ctx_.resume(); }
    DisplayPause(const DisplayPause&) = delete;
    DisplayPause& operator=(const DisplayPause&) = delete;

private:
    FilesContext& ctx_;
};

// File names between Qt text and the local 8-bit paths of the file code.
std::string localPath(const QString& path);
QString fromLocalPath(const std::string& path);

// The texts of the write failure message.
QString writeFailedCaption(); // "Save File"
QString writeFailedText(const QString& path, int error);

} // namespace spektola::files
