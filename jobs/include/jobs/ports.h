// SPDX-License-Identifier: Apache-2.0
// The job engine's view of the program around it. The engine owns no module, no window and no
// process: it drives these interfaces, which the programs implement over their device wrapper,
// data store and windows, and which the tests implement with fakes.
//
// Threads: every call is made on the window thread from inside JobEngine::start(), stop() or one
// of its ticks. An implementation must not block for longer than a device call.
#pragma once

#include "common/date_time.h"
#include "common/status_record.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jobs {

// What the end-of-measurement test needs of one module, as the last poll left it.
struct ModuleState {
    int number = 1;         // module number 1..16 (names the controller's files)
    bool acquiring = false; // stopped flag 0 of the module's slot (single module); busy flag of
                            // the module (controller)
    int16_t mode = mca::kModePha; // 1 PHA, 2 MCS, 3 ROI MCS
    int16_t phaStopMode = 0;      // 0 real time, 1 live time
    uint32_t presetTime = 0;      // PHA preset, time units (record offset 704)
    uint32_t liveTime = 0;        // time units (offset 712)
    uint32_t realTime = 0;        // time units (offset 716)
};

// One module's spectrum as a WRITE row writes it.
struct ModuleSnapshot {
    int number = 1;
    mca::McaStatus record{};     // the record the file header is written from
    std::vector<int32_t> counts; // 8192 channels
    int deadPercent = 0;         // the program's current dead time, 0..100 (ASCII report line)
    // When snapshot() gives none: why, if not because the module is not connected.
    std::string failure;
};

// The module or modules the job commands act on. A single-module program implements it over its
// one module (a list of one while connected); the controller over every connected module.
//
// Device calls: the implementation takes the acquisition lock around each call that reaches the
// device (the polling thread must never overlap it). Results: 0 on success, otherwise the first
// negative device result; the engine logs a negative result and the job goes on.
class ModulePort {
public:
    virtual ~ModulePort() = default;

    // Module numbers the commands act on now, ascending. Empty: nothing connected.
    virtual std::vector<int> connectedModules() const = 0;

    // Stores `preset` as the preset of every connected module's record (single module: the
    // module slot's PHA preset; controller: the PHA preset in PHA mode, the MCS preset sweeps in
    // the other modes) and shows it. Reaches no device; start() sends it.
    virtual void setPreset(uint32_t preset) = 0;

    // Starts every connected module as the start command does (start date and time stamped,
    // discriminators and preset sent, start call of the record's mode), without any question or
    // message box. The controller also marks each started module busy, so that a wait for the
    // end cannot end before a poll has seen the module stop.
    virtual int start() = 0;
    // Called one JobconTimer tick (500 ms) after start() by the single-module engine: sets the
    // stopped flag of the module's slot and of the setup record to 0, under the acquisition lock.
    virtual void markAcquiring() = 0;
    // Stops every connected module; sets the stopped flags to 1. Counts and times are kept.
    virtual int stop() = 0;
    // Clears every connected module and sets channels 0 .. memory size - 1 of its spectrum in the
    // program to zero; no question is asked.
    virtual int clear() = 0;

    // The state of every connected module, ascending by number.
    virtual std::vector<ModuleState> states() const = 0;

    // A copy of module `number`'s record and counts taken under the acquisition lock, so that a
    // file never mixes two polls. The controller sets the module's file comment into the copied
    // record first. False when the module is not connected or could not be read; `out` is then
    // unchanged but for `failure`, which says why when it is not the connection.
    virtual bool snapshot(int number, ModuleSnapshot& out) = 0;

    // READ: the record and counts the file is read over (single module: the work slot;
    // controller: record 17 and the buffer of record 0). Channels the file does not cover keep
    // these counts.
    virtual void readTarget(mca::McaStatus& record,
                            std::span<int32_t, mca::kMaxChannels> counts) const = 0;
    // Commits a successful READ: stores the record and counts and replaces the record's 11
    // display colour bytes with the program's current colours. Called only after a read that
    // succeeded, so a failed READ leaves the target unchanged.
    virtual void storeRead(const mca::McaStatus& record,
                           std::span<const int32_t, mca::kMaxChannels> counts) = 0;
};

// Which spectrum the main display should show ("&Auto Change Disp").
enum class DisplayChoice { Module, Work };

// Colour of the status label.
enum class StatusColour { White, Red, Yellow, Aqua, Lime };

// The status label's background as 0xRRGGBB.
constexpr uint32_t statusColourRgb(StatusColour c) {
    switch (c) {
    case StatusColour::Red:
        return 0xFF0000;
    case StatusColour::Yellow:
        return 0xFFFF00;
    case StatusColour::Aqua:
        return 0x00FFFF;
    case StatusColour::Lime:
        return 0x00FF00;
    case StatusColour::White:
        break;
    }
    return 0xFFFFFF;
}

// What the engine asks of the job window and the main window. All calls are short and must not
// open a modal box inside the tick (a message is shown without waiting, or after the tick).
class WindowPort {
public:
    virtual ~WindowPort() = default;
    // The system's default sound (LOOP2 or NEXT2 without an outer loop).
    virtual void beep() = 0;
    // True pauses the main display timer, false restarts it; calls come in pairs around a row
    // that acts on the module, files, the display or the loop labels.
    virtual void pauseDisplay(bool paused) = 0;
    // Selects the spectrum shown; the window acts only while "&Auto Change Disp" is checked.
    virtual void selectDisplay(DisplayChoice choice) = 0;
    // A full redraw of the plot at the next display tick.
    virtual void requestRedraw() = 0;
    // The image side file of a binary spectrum file (the plot as a bitmap). False: it could not
    // be written; `error` says why.
    virtual bool writeImage(const std::string& path, std::string& error) = 0;
    // A started program runs (true: minimise the program) or has ended (false: restore it).
    virtual void programRunning(bool running) = 0;
    // A message for the operator (a program that cannot be started); shown without waiting.
    virtual void showMessage(const std::string& utf8Text) = 0;
};

// Starting the program of a PROGRAM row. Nothing here waits for the program.
class ProgramPort {
public:
    virtual ~ProgramPort() = default;
    // Starts the executable at `path` without arguments in `workingFolder`. Returns its process
    // id (> 0), or -1 with the reason in `error`.
    virtual long long start(const std::string& path, const std::string& workingFolder,
                            std::string& error) = 0;
    // False while the process `pid` that start() returned still runs.
    virtual bool finished(long long pid) = 0;
    // How the process ended, once finished() said so: "exit status 0", "ended by signal 9
    // (Killed)"; empty when it cannot be known.
    virtual std::string endText(long long pid) {
        (void)pid;
        return {};
    }
};

// The print request that the main window's display tick serves.
enum class PrintRequest : int { None = 0, HardCopy = 1, RoiReport = 2 };

class PrintPort {
public:
    virtual ~PrintPort() = default;
    // True while a request is set and the main window has not taken it yet.
    virtual bool pending() const = 0;
    // Sets the request (and, for a ROI report, its ROI number).
    virtual void request(PrintRequest kind, int roiNumber) = 0;
    // Drops a request that was not taken (Start and Stop).
    virtual void clear() = 0;
};

// Time as the engine sees it.
class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time (WAKEUP and the job log).
    virtual mca::LocalDateTime now() const = 0;
};

// The steady clock and the programs' wall clock (mca::currentDateTime()).
class SystemClock : public Clock {
public:
    mca::LocalDateTime now() const override;
};

} // namespace jobs
