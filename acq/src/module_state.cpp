// SPDX-License-Identifier: Apache-2.0
#include "acq/module_state.h"

#include "acq/recovery.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace acq {

ModuleState::ModuleState()
    : own_(std::make_unique<Storage>()), record_(own_->record), counts_(own_->counts) {
    std::lock_guard<std::mutex> guard(lock_);
    publish(false);
}

ModuleState::ModuleState(mca::McaStatus& record, Counts& counts)
    : record_(record), counts_(counts) {
    std::lock_guard<std::mutex> guard(lock_);
    publish(false);
}

Snapshot ModuleState::snapshot() const {
    std::lock_guard<std::mutex> guard(published_lock_);
    return published_;
}

mca::McaStatus withPolledFields(const mca::McaStatus& own, const ModuleSnapshot& polled) {
    using mca::McaStatus;
    static_assert(std::is_standard_layout_v<McaStatus> && std::is_trivially_copyable_v<McaStatus>);
    static_assert(offsetof(McaStatus, realTime) == offsetof(McaStatus, liveTime) + 4);
    static_assert(offsetof(McaStatus, stopped) < offsetof(McaStatus, liveTime));
    // Byte ranges of `own` around the polled fields; those come from the snapshot.
    constexpr std::size_t stopped = offsetof(McaStatus, stopped);
    constexpr std::size_t afterStopped = stopped + sizeof(McaStatus::stopped);
    constexpr std::size_t times = offsetof(McaStatus, liveTime);
    constexpr std::size_t afterTimes = offsetof(McaStatus, realTime) + sizeof(McaStatus::realTime);
    McaStatus out = polled.record;
    const auto* from = reinterpret_cast<const unsigned char*>(&own);
    auto* to = reinterpret_cast<unsigned char*>(&out);
    std::memcpy(to, from, stopped);
    std::memcpy(to + afterStopped, from + afterStopped, times - afterStopped);
    std::memcpy(to + afterTimes, from + afterTimes, sizeof(McaStatus) - afterTimes);
    return out;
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
    next->link = polledLink();
    next->deadPercent = deadPercent_.load();
    if (polled) ++polls_;
    next->poll = polls_;
    Snapshot done = std::move(next);
    Snapshot now = done;
    std::lock_guard<std::mutex> guard(published_lock_);
    published_.swap(done);
    return now; // the previous snapshot goes with `done`, after this short lock
}

void ModuleState::changed() {
    if (!afterChange_ || inAfterChange_) return;
    inAfterChange_ = true;
    afterChange_();
    inAfterChange_ = false;
}

void ModuleState::refresh() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        publish(false);
    }
    changed();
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
    {
        std::lock_guard<std::mutex> guard(lock_);
        deadPercent_ = 0;
        publish(false);
    }
    changed();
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
    changed(); // what the window changed meanwhile reaches the module before the next poll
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
