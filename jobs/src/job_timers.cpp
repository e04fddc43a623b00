// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_timers.h"

namespace jobs {

JobTimers::JobTimers(JobEngine& engine, TimerIntervals intervals,
                     std::function<void(JobTick)> after)
    : engine_(engine), after_(std::move(after)) {
    const struct {
        QTimer* timer;
        const char* name;
        int interval;
        JobTick tick;
    } timers[] = {{&jobconTimer, "JobconTimer", intervals.jobconMs, JobTick::Jobcon},
                  {&waitTimer, "WaitTimer", intervals.waitMs, JobTick::Wait},
                  {&checkStatTimer, "CheckStatTimer", intervals.checkStatMs, JobTick::CheckStat}};
    for (const auto& t : timers) {
        t.timer->setObjectName(QString::fromLatin1(t.name));
        t.timer->setInterval(t.interval);
        const JobTick tick = t.tick;
        QObject::connect(t.timer, &QTimer::timeout, t.timer, [this, tick] { fired(tick); });
    }
}

void JobTimers::fired(JobTick tick) {
    switch (tick) {
    case JobTick::Jobcon:
        engine_.jobconTick();
        break;
    case JobTick::Wait:
        engine_.waitTick();
        break;
    case JobTick::CheckStat:
        engine_.checkStatTick();
        break;
    }
    follow();
    if (after_) after_(tick);
}

void JobTimers::follow() {
    const TimerStates& states = engine_.view().timers;
    const std::pair<QTimer*, bool> timers[] = {{&jobconTimer, states.jobcon},
                                               {&waitTimer, states.wait},
                                               {&checkStatTimer, states.checkStat}};
    for (const auto& [timer, on] : timers) {
        if (on && !timer->isActive()) timer->start();
        if (!on && timer->isActive()) timer->stop();
    }
}

void JobTimers::stopAll() {
    for (QTimer* t : {&jobconTimer, &waitTimer, &checkStatTimer}) t->stop();
}

} // namespace jobs
