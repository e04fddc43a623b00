// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_runner.h"

namespace spektola::jobcon {

JobRunner::JobRunner(TComData& data, TMCA& mca, AcquisitionControl& control, std::string logPath,
                     JobWindow& window, QObject* parent)
    : QObject(parent), data_(data), control_(control), logPath_(std::move(logPath)),
      module_(data, mca), window_(window),
      engine_(::jobs::EngineConfig{::jobs::Flavor::SingleModule, data.startupFolder, logPath_},
              ::jobs::Ports{module_, window_, program_, print_, clock_}),
      timers(engine_, ::jobs::TimerIntervals{500, 1000, 100},
             [this](::jobs::JobTick) { afterEngine(); }) {}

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
    timers.follow();
    data_.jobRunning = v.running;
    if (wasRunning_ && !v.running) {
        // A job that ends leaves the main display running, whatever row it ended on.
        control_.resume();
    }
    wasRunning_ = v.running;
    emit changed();
}

} // namespace spektola::jobcon
