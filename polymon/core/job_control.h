// SPDX-License-Identifier: Apache-2.0
// The controller's job control without widgets: the job engine's module port over every
// connected module, its window port over hooks of the windows, and the runner with the three
// one-second timers (JobconTimer, WaitTimer, CheckStatTimer) that drive the engine.
#pragma once

#include "core/controller.h"

#include "common/job_file.h"
#include "jobs/job_engine.h"
#include "jobs/job_grid.h"
#include "jobs/job_timers.h"
#include "jobs/print_request.h"
#include "jobs/process_program.h"

#include <QObject>
#include <QTimer>

#include <string>

namespace polymon {

class PolymonJobRunner;

// Every command acts on all connected modules. Device calls hold the module's lock. A preset set
// is told through the runner's presetChanged().
class PolymonModulePort : public ::jobs::ModulePort {
public:
    PolymonModulePort(Controller& controller, PolymonJobRunner& runner)
        : controller_(controller), runner_(runner) {}

    std::vector<int> connectedModules() const override;
    void setPreset(uint32_t preset) override;
    int start() override;
    void markAcquiring() override {}
    int stop() override;
    int clear() override;
    std::vector<::jobs::ModuleState> states() const override;
    bool snapshot(int number, ::jobs::ModuleSnapshot& out) override;
    // READ goes into the record of module 17 and the buffer of record 0.
    void readTarget(mca::McaStatus& record,
                    std::span<int32_t, mca::kMaxChannels> counts) const override;
    void storeRead(const mca::McaStatus& record,
                   std::span<const int32_t, mca::kMaxChannels> counts) override;

private:
    Controller& controller_;
    PolymonJobRunner& runner_;
};

// The windows offer a status-line message and a beep (the runner's signals) and nothing else:
// the controller has no display timer to pause, no spectrum to select and no image side files in
// a job.
class PolymonWindowPort : public ::jobs::WindowPort {
public:
    explicit PolymonWindowPort(PolymonJobRunner& runner) : runner_(runner) {}

    void beep() override;
    void pauseDisplay(bool) override {}
    void selectDisplay(::jobs::DisplayChoice) override {}
    void requestRedraw() override {}
    bool writeImage(const std::string& path, std::string& error) override;
    void programRunning(bool) override {}
    void showMessage(const std::string& utf8Text) override;

private:
    PolymonJobRunner& runner_;
};

// The job log of the controller: "Polymon.joblog" in the start-up folder.
std::string polymonJobLogPath(const std::string& startupFolder);
// The job keep file: "Polymon.TMP" in the start-up folder.
std::string polymonKeepFilePath(const std::string& startupFolder);
// The name a job save writes to: the extension of the file-name part replaced by ".JOB".
QString polymonJobSaveName(const QString& chosen);

// The job window's command list: ACQUIRE .. NEXT2 (codes 1..14).
inline constexpr int kPolymonLastJobCode = mca::kJobNext2;

// The controller's job file load: a file of exactly 25800 or 3400 bytes is read over the table
// (its entries are not freed first); the grid shows the entries with codes 1..14 from the first
// on, END after them, and keeps its rows below; the edit state becomes 1. Any other size
// (WrongSize) or a file that cannot be opened leaves the table, the grid and the state as they
// were. `shown` (when given) gets the number of command rows shown; an entry with a code the
// controller has no command for ends them.
mca::JobFileResult polymonLoadJobFile(const std::string& path, mca::JobTable& table,
                                      ::jobs::JobGrid& grid, int& editState, int* shown = nullptr);

class PolymonJobRunner : public QObject {
    Q_OBJECT
public:
    explicit PolymonJobRunner(Controller& controller, QObject* parent = nullptr);

    ::jobs::StartResult start(const mca::JobTable& table);
    void stop();
    bool running() const { return engine_.view().running; }
    // A print request of HCOPY or PRINTROI: the controller has no printing; it is logged as not
    // printed so that the job goes on.
    bool servePrintRequest();

    const ::jobs::JobView& view() const { return engine_.view(); }
    std::string loopLabel() const { return engine_.loopLabel(); }
    ::jobs::JobEngine& engine() { return engine_; }
    PolymonModulePort& modules() { return module_; }
    PolymonWindowPort& window() { return window_; }
    const std::string& logPath() const { return logPath_; }

signals:
    void changed();
    // A module's preset was set by the job.
    void presetChanged(int module);
    // The job's status-line message, and its beep.
    void message(const QString& text);
    void beep();

private:
    void afterEngine();

    std::string logPath_;
    PolymonModulePort module_;
    PolymonWindowPort window_;
    ::jobs::DetachedProgramPort program_;
    ::jobs::PrintRequestSlot print_;
    ::jobs::SystemClock clock_;
    ::jobs::JobEngine engine_;

public:
    ::jobs::JobTimers timers; // JobconTimer, WaitTimer, CheckStatTimer, 1000 ms each
};

} // namespace polymon
