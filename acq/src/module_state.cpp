#include "acq/module_state.h"

#include "acq/recovery.h"

namespace acq {

ModuleState::ModuleState(mca::McaStatus& record, Counts& counts)
    : record_(record), counts_(counts) {
    std::lock_guard<std::mutex> guard(lock_);
    publish(false);
}

Snapshot ModuleState::snapshot() const {
    std::lock_guard<std::mutex> guard(published_lock_);
    return published_;
}

mca::McaStatus withPolledFields(mca::McaStatus own, const ModuleSnapshot& polled) {
    own.stopped = polled.record.stopped;
    own.liveTime = polled.record.liveTime;
    own.realTime = polled.record.realTime;
    return own;
}

Snapshot ModuleState::publish(bool polled) {
    auto next = std::make_shared<ModuleSnapshot>();
    if (polled && published_) {
        // published_ changes only under lock_, which the caller holds.
        next->record = published_->record;
        next->record.stopped = record_.stopped;
        next->record.liveTime = record_.liveTime;
        next->record.realTime = record_.realTime;
    } else {
        next->record = record_;
    }
    next->counts = counts_;
    next->link = link();
    next->deadPercent = deadPercent_.load();
    if (polled) ++polls_;
    next->poll = polls_;
    Snapshot done = std::move(next);
    Snapshot now = done;
    std::lock_guard<std::mutex> guard(published_lock_);
    published_.swap(done);
    return now; // the previous snapshot goes with `done`, after this short lock
}

void ModuleState::refresh() {
    std::lock_guard<std::mutex> guard(lock_);
    publish(false);
}

bool ModuleState::tryRefresh() {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    publish(false);
    return true;
}

mca::McaStatus ModuleState::record() const {
    std::lock_guard<std::mutex> guard(lock_);
    return record_;
}

void ModuleState::copy(mca::McaStatus* record, Counts* counts) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (record) *record = record_;
    if (counts) *counts = counts_;
}

void ModuleState::resetDeadTime() {
    std::lock_guard<std::mutex> guard(lock_);
    deadPercent_ = 0;
    publish(false);
}

void ModuleState::pausePolling() {
    polling_ = false;
    // A poll checks the flag again under the lock: once the lock has been free, none writes.
    std::lock_guard<std::mutex> guard(lock_);
}

void ModuleState::resumePolling() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        publish(false);
    }
    polling_ = true;
}

void ModuleState::setCheckpointer(std::shared_ptr<Checkpointer> checkpointer) {
    std::lock_guard<std::mutex> guard(lock_);
    checkpointer_ = std::move(checkpointer);
}

std::shared_ptr<Checkpointer> ModuleState::checkpointer() const {
    std::lock_guard<std::mutex> guard(lock_);
    return checkpointer_;
}

void ModuleState::setStopCondition(std::shared_ptr<const StopCondition> condition) {
    std::lock_guard<std::mutex> guard(lock_);
    stopCondition_ = std::move(condition);
}

} // namespace acq
