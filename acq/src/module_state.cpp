#include "acq/module_state.h"

#include "acq/recovery.h"

namespace acq {

mca::McaStatus ModuleState::record() const {
    std::lock_guard<std::mutex> guard(lock_);
    return record_;
}

void ModuleState::copy(mca::McaStatus* record, Counts* counts) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (record) *record = record_;
    if (counts) *counts = counts_;
}

bool ModuleState::tryCopy(mca::McaStatus* record, Counts* counts) const {
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    if (record) *record = record_;
    if (counts) *counts = counts_;
    return true;
}

void ModuleState::pausePolling() {
    polling_ = false;
    // A poll checks the flag again under the lock: once the lock has been free, none writes.
    std::lock_guard<std::mutex> guard(lock_);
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
