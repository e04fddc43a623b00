// SPDX-License-Identifier: Apache-2.0
// Remote commands of the outside controller and files dropped on the main window, without the
// widgets. The main window owns a RemoteCommandHandler and a winmsg::MessageWindow titled like
// itself, hands every message to handle(), and calls dropFiles() from its drop event.
//
// Commands (WM_CHAR 258, wParam 1..6) are taken only while the program is connected to its
// module; they do not pause the display or the polling thread. Replies go, as WM_CHAR, to the
// window titled "  Multi Module Control Jobcon" when one is registered.
//
// With a message window (setWindow), a command that replies does not hold the window thread
// while the controller takes the reply: the reply is sent without blocking and the command ends
// (clipboard text, result to the sender) once the reply was taken or given up after
// kReplyTimeoutMs. Until then the window runs no other command; those that arrive wait in its
// bounded queue, and what does not fit is dropped and counted (winmsg::MessageWindow).
#pragma once

#include "acquisition/com_data.h"
#include "files/files_ports.h"
#include "window_messages.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace platform {
class Prompt;
}

namespace spektola {

class TMCA;
struct LanguageTexts;

namespace remote {

inline constexpr uint32_t kWmChar = 258;
inline constexpr uint32_t kWmDropFiles = 563;
inline const QString kControllerTitle = QStringLiteral("  Multi Module Control Jobcon");
// How long a reply to the controller may take before the command gives up on it.
inline constexpr int kReplyTimeoutMs = 3000;

enum RemoteCommand : int {
    kCmdStop = 1,
    kCmdClear = 2,
    kCmdStart = 3,
    kCmdStatus = 4,
    kCmdWrite = 5,
    kCmdPresets = 6,
};

// The module operations the commands make (the program's: acq::ModuleControl through
// TmcaRemoteDevice). Each sets the stopped flags or clears the counts of slot 1 with its device
// call. Results are not checked by the commands.
class RemoteDevice {
public:
    virtual ~RemoteDevice() = default;
    virtual int moduleNumber() const = 0;
    virtual int16_t start(int slot) = 0;
    virtual int16_t stop() = 0;
    virtual int16_t clear() = 0;
    // Slot 1's record changed by `edit`, then its preset sent; nothing when `edit` says false.
    virtual int16_t applyPresets(const std::function<bool(mca::McaStatus&)>& edit) = 0;
};

// The module control of the device wrapper.
class TmcaRemoteDevice : public RemoteDevice {
public:
    TmcaRemoteDevice(TMCA& mca, TComData& data) : mca_(mca), data_(data) {}
    int moduleNumber() const override;
    int16_t start(int slot) override;
    int16_t stop() override;
    int16_t clear() override;
    int16_t applyPresets(const std::function<bool(mca::McaStatus&)>& edit) override;

private:
    TMCA& mca_;
    TComData& data_;
};

// The module slot as command 5 wrote it to the temporary file: slot 1's record and its PHA
// memory size of counts, copied under the acquisition lock.
struct ModulePlot {
    const mca::McaStatus& record;
    std::span<const int32_t> counts;
};

// Command 5's side image (image side-file flag "1"): the module slot's plot, whichever slot is
// shown, drawn from `plot` with the module slot's window and the plot's size in the data store's
// display model, written with its black border as a bitmap to `path`. No window takes part.
// False when the file could not be written (the command then fails like any failed write: no
// reply).
bool writeModuleImage(const TComData& data, const std::string& path, const ModulePlot& plot);

// What the commands ask of the window. Command 6 changes the module slot's window in the data
// store's display model: the plot draws it again on the model's signal.
class RemoteWindow {
public:
    virtual ~RemoteWindow() = default;
    // Command 2: the module's plot is drawn again.
    virtual void redrawModulePlot() = 0;
    // The reply to the controller: true when the window took it (a test records it there);
    // false sends it through the handler's message window.
    virtual bool takeReply(int64_t /*code*/, int64_t /*lParam*/) { return false; }
    // Command 5 could not write its file (a full disk, a folder without rights): the controller
    // gets no reply, the operator reads why.
    virtual void writeFailed(const QString& /*text*/) {}
};

class RemoteCommandHandler {
public:
    // Without a window (a host without a plot) the window's steps are left out.
    RemoteCommandHandler(TComData& data, RemoteDevice& device, files::Clipboard& clipboard,
                         RemoteWindow* window = nullptr);

    // The window whose messages run the commands and that carries the replies. Inside its
    // handler a reply is sent without blocking (see above); without a window, replies go through
    // winmsg::sendMessage and the command waits for them.
    void setWindow(winmsg::MessageWindow* window) { window_ = window; }
    // How long the controller may take to accept a reply before it is given up.
    void setReplyTimeout(int milliseconds) { replyTimeoutMs_ = milliseconds; }
    // Commands are refused until the window has finished starting up.
    void setReady(bool ready) { ready_ = ready; }
    bool ready() const { return ready_; }

    // A message to the main window: WM_CHAR 1..6 runs the command; anything else is ignored.
    // Returns 1 when a command ran, 0 otherwise (the sender's result).
    int64_t handle(const winmsg::Message& message);
    // One command; false when it was ignored (offline, not ready, unknown number, command 5
    // without a file, command 6 without a preset text).
    bool command(int64_t number);

    // "mca<N>.tmp" in the start-up folder.
    std::string temporaryFilePath() const;

private:
    // Sends the reply, then runs `then` (once the reply was taken or given up).
    void sendReply(int64_t code, int64_t lParam, std::function<void()> then);
    bool writeTemporaryFile();
    bool takePresets();

    TComData& data_;
    RemoteDevice& device_;
    files::Clipboard& clipboard_;
    RemoteWindow* plotWindow_;
    winmsg::MessageWindow* window_ = nullptr;
    bool ready_ = true;
    int replyTimeoutMs_ = kReplyTimeoutMs;
};

// Results of a drop.
enum DropResult : int {
    kDropLoaded = 0,
    kDropOpenFailed = -1,
    kDropShortHeader = -2,
    kDropForeignFile = -3,
    kDropBadSize = -4,
    kDropNotOneFile = -5,
    kDropRefusedJobRunning = 1, // "Now JOBCON !!": nothing was done
    kDropNotReady = 2,          // start-up has not finished: ignored
};

// Language message shown for a failed drop (0 for none).
int dropMessageNumber(int result);

// What a drop asks of the window.
class DropWindow {
public:
    virtual ~DropWindow() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void statusText(const QString& text) = 0;
    virtual void beep() = 0;
    // Slot 0 was loaded: its window is already reset in the store's display model (start 0, its
    // channels, the cursor in the middle); show slot 0 (current slot is 0 already), select
    // "&WK", show `comment` in edtCmnt and as its hint, update the dead-time indicator and
    // redraw.
    virtual void showWorkSlot(const QString& comment) = 0;
};

// Reads a dropped spectrum file into the work slot 0. Exactly one file is taken. The header's
// fields from the header text up to the comment go into slot 7's record, which is then copied
// into slot 0's record; a file whose header text differs from the setup record's in its first 23
// characters resets slot 0's record to the setup record and keeps its counts. On failure the
// language message is shown through `prompt`.
int dropFiles(TComData& data, const QStringList& files, platform::Prompt& prompt,
              const LanguageTexts& language, DropWindow& window, bool ready = true);

// The decoding half of a drop, without prompts or hooks (for tests and the fuzz target): the
// same checks and effects on the store.
int readDroppedFile(TComData& data, const std::string& path);

} // namespace remote
} // namespace spektola
