#include "jobs/job_runner.h"

#include "jobs/job_timers.h"

namespace spektola::jobcon {

JobRunner::JobRunner(TComData& data, TMCA& mca, AcquisitionControl& control, std::string logPath,
                     JobWindow& window, QObject* parent)
    : QObject(parent), data_(data), control_(control), logPath_(std::move(logPath)),
      module_(data, mca), window_(window),
      engine_(::jobs::EngineConfig{::jobs::Flavor::SingleModule, data.startupFolder, logPath_},
              ::jobs::Ports{module_, window_, program_, print_, clock_}) {
    jobconTimer.setObjectName(QStringLiteral("JobconTimer"));
    waitTimer.setObjectName(QStringLiteral("WaitTimer"));
    checkStatTimer.setObjectName(QStringLiteral("CheckStatTimer"));
    jobconTimer.setInterval(500);
    waitTimer.setInterval(1000);
    checkStatTimer.setInterval(100);
    connect(&jobconTimer, &QTimer::timeout, this, [this] {
        engine_.jobconTick();
        afterEngine();
    });
    connect(&waitTimer, &QTimer::timeout, this, [this] {
        engine_.waitTick();
        afterEngine();
    });
    connect(&checkStatTimer, &QTimer::timeout, this, [this] {
        engine_.checkStatTick();
        afterEngine();
    });
}

::jobs::StartResult JobRunner::start() {
    const ::jobs::StartResult result = engine_.start(data_.jobTable);
    afterEngine();
    return result;
}

void JobRunner::stop() {
    engine_.stop();
    afterEngine();
}

bool JobRunner::servePrintRequest(const Printer& print) {
    const ::jobs::PrintRequestSlot::Taken taken = print_.take();
    if (taken.kind == ::jobs::PrintRequest::None) return false;
    std::string reason;
    const bool printed = print(taken.kind, taken.roiNumber, reason);
    engine_.reportPrint(taken.kind, taken.roiNumber, printed, reason);
    afterEngine();
    return true;
}

void JobRunner::afterEngine() {
    const ::jobs::JobView& v = engine_.view();
    ::jobs::applyTimerStates(v.timers, jobconTimer, waitTimer, checkStatTimer);
    data_.jobRunning = v.running;
    if (wasRunning_ && !v.running) {
        // A job that ends leaves the main display running, whatever row it ended on.
        control_.resume();
    }
    wasRunning_ = v.running;
    emit changed();
}

} // namespace spektola::jobcon
