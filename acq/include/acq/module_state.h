// ModuleState: one module's status record and counts, shared by the polling thread and the
// window thread. The locking rule lives in the interface: readers take a copy under the lock
// (or try to, without waiting), writers change the record and counts inside write(), and every
// device call holds lock(). The record and counts themselves are storage of the owner (Spektola's
// module slot, a Polymon module record); the owner's window thread may read them without the lock
// only while polling is paused.
#pragma once

#include "common/status_record.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace acq {

class Checkpointer;

inline constexpr int kChannels = mca::kMaxChannels;
using Counts = std::array<int32_t, kChannels>;

class ModuleState {
public:
    ModuleState(mca::McaStatus& record, Counts& counts) : record_(record), counts_(counts) {}
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

    // A copy of the record (and the counts, when asked) under the lock; waits for a poll in
    // progress (one device read, well under a millisecond).
    mca::McaStatus record() const;
    void copy(mca::McaStatus* record, Counts* counts) const;
    // The same without waiting: false, and nothing copied, while a poll holds the lock.
    bool tryCopy(mca::McaStatus* record, Counts* counts) const;

    // Runs f(record, counts) under the lock and returns its result.
    template <class F> decltype(auto) write(F&& f) {
        std::lock_guard<std::mutex> guard(lock_);
        return f(record_, counts_);
    }

    // Held around every device call of either thread, so that they never overlap on the module.
    std::mutex& lock() const { return lock_; }

    // Polling: pausePolling() returns only after a poll in progress has ended, so that the caller
    // may then change the record without a poll writing over it. Nothing else is stopped.
    void pausePolling();
    void resumePolling() { polling_ = true; }
    bool pollingEnabled() const { return polling_.load(); }

    // Dead time in percent of the last poll (0..100), written by the polling thread.
    std::atomic<int32_t> deadPercent{0};
    // Raised by the polling thread for the time of one poll.
    std::atomic<bool> pollBusy{false};

    // The module as the polling thread finds it. Lost: every device call of three polls in a row
    // failed; the thread reopens it by its serial (at most once a second) and the counts read so
    // far stay. Held: it came back with its memory reset; the counts read before stay and nothing
    // is read until the operator clears or starts the module (TMCA::clear(), start()).
    enum class Link : int { Online = 0, Lost = 1, Held = 2 };
    Link link() const { return static_cast<Link>(link_.load()); }
    // Counts the returns of a lost module; the last one tells whether it came back reset.
    std::atomic<uint32_t> returns{0};
    std::atomic<bool> lastReturnReset{false};

    // The checkpoints of this module, taken by the polling thread (none when empty).
    void setCheckpointer(std::shared_ptr<Checkpointer> checkpointer);
    std::shared_ptr<Checkpointer> checkpointer() const;

    // A stop condition checked by the polling thread after each poll that found the module
    // acquiring, under the lock, with the record and counts just read; true stops the module
    // there (the stopped flag becomes 1). Empty: none.
    using StopCondition = std::function<bool(const mca::McaStatus&, const Counts&)>;
    void setStopCondition(std::shared_ptr<const StopCondition> condition);

private:
    friend class TMyThread;
    friend class TMCA;
    friend class LinkWatch;
    mca::McaStatus& record_;
    Counts& counts_;
    mutable std::mutex lock_;
    std::atomic<bool> polling_{true};
    std::atomic<int> link_{0};
    // Counts the program's clears, starts, presets and opens of the module (under lock_): after
    // one the module's counts and times may fall without a reset.
    std::atomic<uint32_t> deviceEpoch_{0};
    std::shared_ptr<Checkpointer> checkpointer_;         // under lock_
    std::shared_ptr<const StopCondition> stopCondition_; // under lock_
};

} // namespace acq
