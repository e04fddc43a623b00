// SPDX-License-Identifier: Apache-2.0
// The three QTimers that drive a job engine in both programs: JobconTimer calls the engine's row
// tick, WaitTimer its wait tick, CheckStatTimer its measurement check. After every tick the
// timers follow the engine's timer states (a timer that stays on keeps its rhythm), then the
// runner's `after` hook runs with the tick that fired. Start, stop and the print reports are the
// runner's own engine calls: it calls `follow()` after them.
#pragma once

#include "jobs/job_engine.h"

#include <QTimer>

#include <functional>

namespace jobs {

enum class JobTick { Jobcon, Wait, CheckStat };

struct TimerIntervals {
    int jobconMs = 500;
    int waitMs = 1000;
    int checkStatMs = 100;
};

class JobTimers {
public:
    JobTimers(JobEngine& engine, TimerIntervals intervals, std::function<void(JobTick)> after);
    JobTimers(const JobTimers&) = delete;
    JobTimers& operator=(const JobTimers&) = delete;

    // Switches the timers as the engine's view says.
    void follow();
    // All three off (a window that goes before its engine).
    void stopAll();

    QTimer jobconTimer;    // JobconTimer
    QTimer waitTimer;      // WaitTimer
    QTimer checkStatTimer; // CheckStatTimer

private:
    void fired(JobTick tick);

    JobEngine& engine_;
    std::function<void(JobTick)> after_;
};

} // namespace jobs
