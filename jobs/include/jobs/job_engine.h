// SPDX-License-Identifier: Apache-2.0
// The job engine: runs a job table one row per JobconTimer tick against the module port.
//
// The window owns three QTimers (JobconTimer, WaitTimer, CheckStatTimer) whose timeouts only call
// the ticks below; after every call it switches each QTimer on or off as view().timers says and
// shows the rest of the view. The engine itself never waits: waits are ticks that do nothing
// until their condition holds, so the window thread stays free.
//
// Timer intervals: JobconTimer 500 ms, WaitTimer 1000 ms, CheckStatTimer 100 ms in the
// single-module program; 1000 ms each in the controller.
//
// Two flavours share the engine. The single-module program: ACQUIRE holds the row one JobconTimer
// tick (500 ms) before it counts the module as acquiring, ACQUIRE -1 waits for the end of the
// measurement with three settle ticks, WRITE writes "<name>" or "<base>NNNN<ext>" files of the
// module. The controller: every module command acts on all connected modules, ACQUIRE never waits,
// WAIT -1 waits until no module is busy, WRITE waits two ticks and writes one "<name>.#NN" file per
// module with "$" numbering, READ retries the next number inside a loop when a file has an unusable
// size.
//
// In both: a PROGRAM row starts the program without waiting and holds the job, tick by tick,
// until the program has ended; every WAKEUP row waits for its own time; INBIT, OUTBIT, RESETBIT,
// free and unknown rows are passed over with a log line; every executed row appends one line to
// the job log, a WAIT or a measurement wait when it ends, a controller WRITE one per module.
// A failed write is logged and shown in view().statusBar, and the job goes on.
#pragma once

#include "common/job_file.h"
#include "jobs/job_log.h"
#include "jobs/ports.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jobs {

enum class Flavor { SingleModule, Controller };

struct EngineConfig {
    Flavor flavor = Flavor::SingleModule;
    std::string startupFolder; // base of relative WRITE, READ and PROGRAM names
    std::string logPath;       // the job log ("<base name>.joblog" in the start-up folder)
};

struct Ports {
    ModulePort& module;
    WindowPort& window;
    ProgramPort& program;
    PrintPort& print;
    const Clock& clock;
};

enum class StartResult {
    Started,
    NotConnected, // the window shows its "not connected" message; nothing started
    EmptyJob,     // row 1 holds END; nothing started
    AlreadyRunning,
};

struct TimerStates {
    bool jobcon = false;    // 500 ms (controller 1000 ms): one row per tick
    bool wait = false;      // 1000 ms: WAIT n counting down
    bool checkStat = false; // 100 ms (controller 1000 ms): end of the measurement
};

// What the job window shows. Texts are UTF-8.
struct JobView {
    bool running = false;
    int currentRow = 0; // grid row being executed (1..100), 0 before the first row
    TimerStates timers;
    // Loop labels: current pass and set count; shown only once a loop has been met.
    bool loopShown = false;
    int loopCurrent = 0;
    int loopTotal = 0;
    bool loopInner = false; // the labels show the inner loop (maroon font) instead of black
    std::string statusText = "STATUS";
    StatusColour statusColour = StatusColour::White;
    std::string modeText;    // the measurement-mode label: "PHA", "MCS", "ROIMCS", "???" or "Wait"
    std::string elapsedText; // the "RTime :" value while a measurement wait runs
    int waitCount = 0;       // remaining seconds of a WAIT, -1 for a measurement wait
    std::string statusBar;   // "Write:<name>" and the like; cleared at every row
    std::string lastLogLine; // the job log's last line, for the status bar
    bool wakeupDone = false;
};

class JobEngine {
public:
    JobEngine(EngineConfig config, Ports ports);

    // Starts `table` (copied). Creates the folders named by WRITE rows before END (failures are
    // logged), resets the loops, counters and print request, and switches JobconTimer on. The
    // controller also stores the first ACQUIRE row's number (unless -1) as every connected
    // module's preset. Nothing changes unless the result is Started.
    StartResult start(const mca::JobTable& table);
    // Ends the job at once (Stop button, END row, closing the window): all job timers off, the
    // print request dropped. The modules keep measuring and a started program keeps running.
    void stop();

    void jobconTick();
    void waitTick();
    void checkStatTick();

    // The main window took a print request and could not print it (or printed it): one log line,
    // so that a request is never left pending without a trace. When printed, a `reason` says
    // where it went instead of a printer ("written to the PDF file ...").
    void reportPrint(PrintRequest kind, int roiNumber, bool printed, const std::string& reason);

    const JobView& view() const { return view_; }
    // "1／3" (single module) or "1/3" (controller) for the loop labels.
    std::string loopLabel() const;
    // Counters of files written and read inside an outer loop in this run.
    long long writeCounter() const { return writeCounter_; }
    long long readCounter() const { return readCounter_; }
    int step() const { return step_; }

private:
    enum class Phase { None, AcquireHold, ProgramRunning };
    using Fields = std::vector<std::string>;

    bool single() const { return config_.flavor == Flavor::SingleModule; }
    void execute(const mca::JobEntry& entry);
    void advance() { ++step_; }
    void log(const Fields& fields);
    Fields rowFields(const mca::JobEntry& entry) const; // row, command, parameter
    void logRow(const mca::JobEntry& entry, const std::string& outcome);
    void endJob();
    void setStatus(std::string text, StatusColour colour);
    void showMode();
    void showLoop(int current, int total, bool inner);
    void createWriteFolders();

    void rowAcquire(const mca::JobEntry& e);
    void finishAcquire();
    void endOfWait(const std::string& outcome);
    void rowStop(const mca::JobEntry& e);
    void rowWait(const mca::JobEntry& e);
    void rowWrite(const mca::JobEntry& e);
    void rowRead(const mca::JobEntry& e);
    void rowProgram(const mca::JobEntry& e);
    void rowLoop(const mca::JobEntry& e);
    void rowNext(const mca::JobEntry& e);
    void rowLoop2(const mca::JobEntry& e);
    void rowNext2(const mca::JobEntry& e);
    void rowClear(const mca::JobEntry& e);
    void rowPrint(const mca::JobEntry& e, PrintRequest kind);
    void rowWakeup(const mca::JobEntry& e);
    void pollProgram();

    // Writes one module's snapshot; returns the log outcome.
    std::string writeBinary(const std::string& path, const ModuleSnapshot& snap, int channels,
                            bool& ok);

    EngineConfig config_;
    Ports ports_;
    JobLog log_;
    mca::JobTable table_{};
    JobView view_;

    int step_ = 0;
    bool loopActive_ = false;
    long long loopLeft_ = 0, loopTotal_ = 0;
    int loopReturn_ = 0;
    bool loop2Active_ = false;
    long long loop2Left_ = 0, loop2Total_ = 0;
    int loop2Return_ = 0;
    long long writeCounter_ = 0, readCounter_ = 0;
    int settle_ = 0;
    int writeDelay_ = 0;
    int printRoi_ = 0;
    // Values kept from the previous use when a parameter holds no number.
    long long lastWait_ = 0, lastLoop_ = 0, lastLoop2_ = 0;
    int wakeupStep_ = -1; // the step of the WAKEUP row being waited on (-1: none)

    Phase phase_ = Phase::None;
    bool acquireWaits_ = false;
    std::string acquireOutcome_;
    Fields pendingRow_; // a WAIT or ACQUIRE -1 row, logged when its wait ends
    std::string pendingOutcome_;
    long long programPid_ = -1;
    std::string programPath_;
    bool tableEndLogged_ = false;
};

} // namespace jobs
