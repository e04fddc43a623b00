// SPDX-License-Identifier: Apache-2.0
// The save sequence behind "&Save Files..." and "&Quick Save Files...", driven by Timer2
// (500 ms): pauses, the comment and folder dialogs, the base-name input box, then one spectrum
// file per connected module, "<folder>/<base>.#NN". While Timer2 runs the polling pauses; while
// one of its dialogs is open Timer2 is stopped and polling goes on.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace platform {
class Prompt;
}

namespace polymon {

class Controller;

// What the save sequence asks of the window: the module table dialog, run modally (true on OK:
// the dialog has stored the values; false on Cancel), and what it tells.
class SaveWindow {
public:
    virtual ~SaveWindow() = default;
    virtual bool editComments() = 0;
    virtual bool editSaveFolders() = 0;
    // Timer2 started or stopped (the window's QTimer follows running()).
    virtual void saveRunningChanged() {}
    // The status line: a file that could not be written, with its reason.
    virtual void saveStatusLine(const QString& /*text*/) {}
    // After the write step, when a module's file was not written: every such module with why.
    virtual void saveFailed(const QString& /*text*/) {}
};

struct SavedFile {
    int module = 0;
    std::string path;
    // 0 written, -1 not opened, -3 unusable channel count, -4 write failed, -5 the module could
    // not be read (`reason` says why)
    int result = 0;
    int error = 0; // errno
    std::string reason;
};

class SaveSequence {
public:
    SaveSequence(Controller& controller, platform::Prompt& prompt, SaveWindow& window);

    void saveFiles();      // step 0: comments, folders, base name, write
    void quickSaveFiles(); // step 5: base name, write
    // One Timer2 tick: handles the step, then moves to the next one.
    void tick();
    bool running() const { return running_; }
    int step() const { return step_; }

    // What the last write step did, module by module.
    const std::vector<SavedFile>& lastWrites() const { return written_; }

    // The file name of module n: "<folder>/<base>.#NN"; an empty folder is the start-up folder.
    std::string savePath(int module) const;
    // Writes every connected module's file (step 12).
    void writeAll();

private:
    void setRunning(bool on);

    Controller& controller_;
    platform::Prompt& prompt_;
    SaveWindow& window_;
    int step_ = 0;
    bool running_ = false;
    std::vector<SavedFile> written_;
};

// The base name as the input box stores it: at most 15 characters (and 15 bytes of code page
// 932), cut at the first ".".
std::string baseNameFromInput(const QString& text);

// What the operator is told after a save that did not write every file: the time, how many
// modules were not saved, and a line per such module with its file and why.
QString saveFailureText(const std::vector<SavedFile>& writes, const QString& time);

// The module table dialog's OK: column 1 of each connected module's row (rows for modules
// 1..16) becomes its file comment (at most 63 bytes) or save folder (at most 127 bytes).
void storeComments(Controller& controller, const std::vector<QString>& rows);
void storeSaveFolders(Controller& controller, const std::vector<QString>& rows);

} // namespace polymon
