// SPDX-License-Identifier: Apache-2.0
// Spektola's job runner: the job engine with its ports and its three timers (JobconTimer
// 500 ms, WaitTimer 1000 ms, CheckStatTimer 100 ms). The timers only call the engine's ticks;
// after every engine call the runner switches them as the engine says, keeps the data store's
// job running flag, and tells the window to show the engine's view.
#pragma once

#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/mca.h"
#include "jobs/job_engine.h"
#include "jobs/job_timers.h"
#include "jobs/print_request.h"
#include "jobs/process_program.h"
#include "jobs/spektola_job_ports.h"

#include <QObject>

#include <functional>
#include <string>

namespace spektola::jobcon {

class JobRunner : public QObject {
    Q_OBJECT
public:
    // `logPath`: the job log ("<base name>.joblog" in the start-up folder).
    JobRunner(TComData& data, TMCA& mca, AcquisitionControl& control, std::string logPath,
              JobWindow& window, QObject* parent = nullptr);

    // Runs the data store's job table.
    ::jobs::StartResult start();
    void stop();
    bool running() const { return engine_.view().running; }

    // The main window's display tick: takes a pending print request, so that a job's HCOPY or
    // PRINTROI never waits on it for ever; `print` prints it (HardCopy, or RoiReport of a ROI
    // number or -1 for all) and returns whether it did, setting `reason` when not; the engine
    // logs it. Returns true when a request was taken.
    using Printer =
        std::function<bool(::jobs::PrintRequest kind, int roiNumber, std::string& reason)>;
    bool servePrintRequest(const Printer& print);

    const ::jobs::JobView& view() const { return engine_.view(); }
    std::string loopLabel() const { return engine_.loopLabel(); }
    SpektolaWindowPort& window() { return window_; }
    ::jobs::PrintRequestSlot& printRequests() { return print_; }
    const std::string& logPath() const { return logPath_; }

signals:
    // The engine's view changed (after every tick, start and stop).
    void changed();

private:
    void afterEngine();

    TComData& data_;
    AcquisitionControl& control_;
    std::string logPath_;
    SpektolaModulePort module_;
    SpektolaWindowPort window_;
    ::jobs::DetachedProgramPort program_;
    ::jobs::PrintRequestSlot print_;
    ::jobs::SystemClock clock_;
    ::jobs::JobEngine engine_;
    bool wasRunning_ = false;

public:
    ::jobs::JobTimers timers; // JobconTimer 500 ms, WaitTimer 1000 ms, CheckStatTimer 100 ms
};

} // namespace spektola::jobcon
