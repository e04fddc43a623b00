// The three QTimers of a job window (JobconTimer, WaitTimer, CheckStatTimer) follow the engine's
// timer states after every engine call. A timer that stays on keeps its rhythm.
#pragma once

#include "jobs/job_engine.h"

#include <QTimer>

namespace jobs {

inline void applyTimerStates(const TimerStates& states, QTimer& jobcon, QTimer& wait,
                             QTimer& checkStat) {
    const std::pair<QTimer*, bool> timers[] = {
        {&jobcon, states.jobcon}, {&wait, states.wait}, {&checkStat, states.checkStat}};
    for (const auto& [timer, on] : timers) {
        if (on && !timer->isActive()) timer->start();
        if (!on && timer->isActive()) timer->stop();
    }
}

} // namespace jobs
