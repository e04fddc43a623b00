// SPDX-License-Identifier: Apache-2.0
// The controller of up to 18 modules: one status record, spectrum buffer, lock and device
// wrapper per module, the settings file, connecting and disconnecting, Start/Stop/Clear, the
// polling of every connected module in turn and the shared view settings of the displays.
//
// Threads: everything here runs on the window thread except pollOnce(), which the polling thread
// (TNetThread) calls. A module's record and counts are written by either thread only under the
// module's lock (acq::ModuleState); every poll publishes the module's snapshot, which the windows
// and the jobs read (snapshot()), and the window thread commands a module through its control
// (acq::ModuleControl: start, stop, clear, presets, ADC settings). The flags the polling thread
// reads (connected, read once, enabled, saving, multi display page) are atomics.
#pragma once

#include "core/settings_file.h"

#include "acq/link_watch.h"
#include "acq/mca.h"
#include "acq/module_control.h"
#include "acq/module_state.h"
#include "acq/recovery.h"
#include "common/status_record.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Prompt;
}

namespace polymon {

class TNetThread;

// What the windows show of the controller; every call comes on the window thread.
class ControllerView {
public:
    virtual ~ControllerView() = default;
    virtual void shapeChanged(int /*module*/, bool /*connected*/) {}
    virtual void statusMessage(const QString& /*text*/) {}
    virtual void waitCursor(bool /*on*/) {}
    // Settings columns and start time of rows 1..16 (after a connect or disconnect).
    virtual void refreshRows() {}
    virtual void refreshStartTime(int /*module*/) {}
    // Status columns of a connected module (each later tick of Timer1).
    virtual void refreshStatusColumns(int /*module*/) {}
    // The module's buffer changed outside a poll (zeroed after a failed connect or a
    // disconnect): its thumbnail is redrawn when shown.
    virtual void thumbnailChanged(int /*module*/) {}
    // Timer1 started or stopped.
    virtual void timersChanged() {}
    // Called on the polling thread after each poll with the module polled and whether the
    // multi display should redraw its thumbnail, or all of them (the full-redraw request).
    virtual void pollDone(int /*module*/, bool /*thumbnail*/, bool /*all*/) {}
};

// A module's view of the monitor window: first channel, channels shown, cursor.
struct ModuleView {
    int32_t start = 0;
    int32_t width = 4096;
    int32_t cursor = 2048;
};

class Controller {
public:
    Controller(platform::Prompt& prompt, std::string startupFolder);
    ~Controller(); // ends the polling thread (joined) before the modules go
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The window; set before the polling thread starts (it tells each poll), cleared after it
    // ended.
    void setView(ControllerView* view) { view_ = view; }
    const std::string& startupFolder() const { return folder_; }
    std::string settingsPath() const;        // <start-up folder>/Polymon.INF
    std::string setupPath(int module) const; // <start-up folder>/SpektolaNN.INF

    // Start-up: defaults for every record, the settings file read (written when missing), the
    // polling interval fixed, Timer1 running. The polling thread is started apart.
    void startup();
    void startPolling();
    void stopPolling(); // joins the thread; a poll under way completes first
    bool pollingThreadRunning() const;

    // Timer1 (1000 ms): the first tick reconnects the modules connected at the last exit, later
    // ticks refresh the status columns of every connected module.
    void timer1Tick();
    bool timer1Running() const { return timer1Running_; }

    // Double click on a module label: connects an unconnected module, disconnects a connected one.
    void toggleModule(int module);
    // Connects module n. A failure is told in a message box, or, with `waitFree` (the reconnect
    // at start-up and its retries), in the status bar only: the other modules are not held up
    // behind a box, and the module is tried again every kConnectRetryEvery until it opens or
    // the operator connects or disconnects it.
    bool connectModule(int module, bool waitFree = false);
    void disconnectModule(int module, bool byOperator);
    // Whether module n failed its reconnect at start-up and is being tried again.
    bool connectPending(int module) const;
    static constexpr std::chrono::milliseconds kConnectRetryEvery{2000};
    void startAll();
    void stopAll();
    void clearAll(); // asks first
    // Exit: pauses polling and asks; false (polling resumed) on Cancel.
    bool confirmExit();
    // After a confirmed exit: ends polling, writes the settings file, disconnects every module
    // and writes its setup file.
    void shutdown();

    // One poll of the module at the poll index, then the index moves on (polling thread).
    // Returns the module polled, 0 when none was.
    int pollOnce();
    // What a save writes of module n: its status (busy flag, live and real time) and counts read
    // from the module now, under its lock, so that the counts and times of a file are from one
    // moment whatever the polling last read (a module off the multi display's page is read only
    // when it turns done). In PHA mode channels 0 and 1 carry the live and real time. A module
    // held after a reset gives what it holds. Empty on success, else why nothing was copied
    // (not connected, not answering, a failed status or read call); the module's data then
    // stays as it was.
    std::string readForSave(int module, mca::McaStatus& record, acq::Counts& counts);
    int pollIndex() const { return pollIndex_.load(); }
    // Polling interval in ms (record 0's read interval), at least 10.
    uint32_t pollInterval() const { return pollInterval_.load(); }
    void setPollInterval(uint32_t ms);
    std::atomic<bool> pollingEnabled{true};
    std::atomic<bool> saving{false}; // Timer2 runs: no polls

    // Data. record(0) and blocks are the window thread's own; a module's record and counts are
    // shared with the polling thread: use module(n).copy()/write() while it is connected.
    mca::McaStatus& record(int i) { return records_[static_cast<std::size_t>(i)]; }
    acq::Counts& counts(int i) { return *counts_[static_cast<std::size_t>(i)]; }
    acq::ModuleState& module(int i) { return *states_[static_cast<std::size_t>(i)]; }
    acq::TMCA& device(int i) { return *devices_[static_cast<std::size_t>(i)]; }
    // Start, stop, clear, presets and ADC settings of a module: the one way to command it.
    acq::ModuleControl& control(int i) { return *controls_[static_cast<std::size_t>(i)]; }
    // What the windows show of a module: its latest snapshot (published first when the module is
    // not connected, so that what the window thread changed directly shows; never waits).
    acq::Snapshot snapshot(int i);
    ModuleBlocks& blocks() { return blocks_; }
    ModuleBlock& block(int i) { return blocks_[static_cast<std::size_t>(i)]; }
    bool connected(int i) const { return connected_[static_cast<std::size_t>(i)].load(); }
    bool anyConnected() const;
    int16_t deadTime(int i) const {
        return static_cast<int16_t>(states_[static_cast<std::size_t>(i)]->deadPercent());
    }
    bool readOnce(int i) const { return readOnce_[static_cast<std::size_t>(i)].load(); }
    const QString& libraryVersion() const { return libraryVersion_; }

    // Shared display settings (monitor window and thumbnails).
    int currentModule = 1;
    int fullScaleStep = 17;
    bool linear = false;
    std::array<ModuleView, kRecordCount> views{};
    std::atomic<bool> fullRedraw{false};
    void prepareModuleView(int module);
    // Linear: the full-scale table value of the step; logarithmic: record 0's decade count.
    float verticalUnit() const;
    // Memory size of a module for its view: PHA size in PHA mode, MCS size otherwise (1..8192).
    static int memorySize(const mca::McaStatus& record);

    // Multi display page, read by the polling thread.
    void setMultiDisplay(bool shown, int first);
    bool multiDisplayShown() const { return displayShown_.load(); }
    int multiDisplayFirst() const { return displayFirst_.load(); }
    bool onShownPage(int module) const;

    // After a crash: the checkpoint of a module that a session left without its normal exit (read
    // at start-up) is offered when the module is connected again. When the module still holds
    // that acquisition, it keeps its start time; a Yes restores the checkpoint's record and counts
    // into the module's buffer, held there until a clear or a start when the module was cleared
    // or reset since. A checkpoint of a module not connected waits for its connect.
    bool recoveryPending(int module) const;

    // Writes the module's setup file; reports a failure ("Open Inf. File write"). 0 or -2.
    int saveModuleSetup(int module);
    int saveSettings();

private:
    void defaults();
    void loadModuleSetup(int module);
    void zeroBuffer(int module);
    void refreshRows();
    void advancePollIndex(int from);
    void offerRecovery(int module);

    platform::Prompt& prompt_;
    std::string folder_;
    ControllerView* view_ = nullptr;
    std::array<mca::McaStatus, kRecordCount> records_{};
    std::array<std::unique_ptr<acq::Counts>, kRecordCount> counts_;
    std::array<std::unique_ptr<acq::ModuleState>, kRecordCount> states_;
    std::array<std::unique_ptr<acq::TMCA>, kRecordCount> devices_;
    std::array<std::unique_ptr<acq::ModuleControl>, kRecordCount> controls_;
    ModuleBlocks blocks_{};
    std::array<std::atomic<bool>, kRecordCount> connected_{};
    std::array<std::atomic<bool>, kRecordCount> readOnce_{};
    // A module that stops answering is marked lost and reopened (polling thread only).
    std::array<acq::LinkWatch, kRecordCount> links_{};
    // Modules whose reconnect at start-up failed, tried again on Timer1 (window thread).
    std::array<bool, kRecordCount> connectPending_{};
    std::chrono::steady_clock::time_point lastConnectRetry_{};
    // Where a poll reads a module's counts before they are kept (under the module's lock).
    std::array<std::unique_ptr<acq::Counts>, kRecordCount> pollScratch_;
    std::atomic<int> pollIndex_{1};
    std::atomic<uint32_t> pollInterval_{1000};
    std::atomic<bool> displayShown_{false};
    std::atomic<int> displayFirst_{1};
    bool timer1Running_ = false;
    bool firstTick_ = true;
    QString libraryVersion_;
    std::unique_ptr<TNetThread> thread_;
    std::array<std::optional<acq::RecoveryImage>, kRecordCount> pendingRecovery_{};
};

// Texts of the controller, shared by the windows and tests.
QString warningText();          // "The error occurred!"
QString loadCaption();          // "Open Inf. File load"
QString writeCaption();         // "Open Inf. File write"
QString connectFailedCaption(); // "USB Connect"

} // namespace polymon
