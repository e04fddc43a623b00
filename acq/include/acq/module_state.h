// SPDX-License-Identifier: Apache-2.0
// ModuleState: one module's status record and counts, shared by the polling thread and the
// window thread. The locking rule lives here and in ModuleControl, the only two places that take
// the module's lock:
// - The polling thread changes the record and counts inside poll(), the window thread inside
//   write() (or through ModuleControl for start, stop, clear, presets and ADC settings); both end
//   by publishing a snapshot.
// - Displays, remote writes, jobs and checkpoints read the latest snapshot: an immutable copy of
// the
//   record, the counts, the link state and the dead time of one poll (snapshot()). Taking it
//   never waits for a poll, and one snapshot never mixes two polls.
// - record() and copy() read the storage itself under the lock (what the window thread has just
//   changed, before anything published it).
// The record and counts are the module's own storage (ModuleState() holds them; the polling
// thread writes nowhere else). A program's window keeps its own copy of them, taken from the
// snapshots and given back through write() (Spektola's slot 1); a change by any thread but the
// polling thread may tell that copy afterwards (setAfterChange()). The second constructor works
// on storage of the owner instead (a Polymon module record), which the owner then reads only
// through this interface.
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

// The module as one poll (or the window thread's last change) left it. Never changed once
// published. A poll changes only the record's stopped flag, live and real time (and the counts):
// a poll's snapshot takes those from the module and the other fields from the snapshot before it,
// so that the polling thread never reads what the window thread may be changing.
struct ModuleSnapshot {
    enum class Link : int { Online = 0, Lost = 1, Held = 2 };
    mca::McaStatus record{};
    Counts counts{};
    Link link = Link::Online;
    int32_t deadPercent = 0; // 0..100, of the last poll
    // Counts the polls published so far: two snapshots with the same number come from the same
    // poll (a change by the window thread in between keeps the number).
    uint64_t poll = 0;
};
using Snapshot = std::shared_ptr<const ModuleSnapshot>;

// The window thread's own record of the module with what the snapshot's poll read (stopped flag,
// live and real time): the module as the window shows it. Those three fields of `own` are not
// read at all, so that the window thread may call it while polls write them.
mca::McaStatus withPolledFields(const mca::McaStatus& own, const ModuleSnapshot& polled);

class ModuleState {
public:
    // The module owns its record and counts (zero to begin with).
    ModuleState();
    ModuleState(mca::McaStatus& record, Counts& counts);
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

    // The latest snapshot (never empty). Any thread; does not wait for a poll in progress.
    Snapshot snapshot() const;
    // Publishes the record and counts as they are now: the window thread changed them directly
    // (polling paused or the module offline). Waits for a poll in progress.
    void refresh();
    // The same without waiting: false, and nothing published, while a poll holds the lock (the
    // latest snapshot then stands).
    bool tryRefresh();

    // A copy of the record (and the counts, when asked) under the lock; waits for a poll in
    // progress (one device read, well under a millisecond).
    mca::McaStatus record() const;
    void copy(mca::McaStatus* record, Counts* counts) const;

    // Runs f(record, counts) under the lock, publishes a snapshot and returns f's result: how the
    // window thread changes the module's record or counts.
    template <class F> decltype(auto) write(F&& f) {
        changed();                      // the copy's own changes reach the storage first
        const AfterChange after{*this}; // and the copy follows once the lock is free again
        std::lock_guard<std::mutex> guard(lock_);
        struct Publish {
            ModuleState& m;
            ~Publish() { m.publish(false); }
        } publish{*this};
        return f(record_, counts_);
    }
    // The same without waiting: false, and `f` not run, while a poll holds the lock. Runs no
    // setAfterChange() function.
    template <class F> bool tryWrite(F&& f) {
        std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
        if (!guard.owns_lock()) return false;
        f(record_, counts_);
        publish(false);
        return true;
    }
    // Runs `f` on the calling thread before and after each write() and after each refresh(),
    // resumePolling() and resetDeadTime(), while the lock is free: how a program's own copy of
    // the module gives its changes to the storage before a device call reads it, and follows what
    // its window thread changed through this interface. Never called by a poll. Set it before
    // polling starts; `f` may call write() (it is not called again from inside itself).
    void setAfterChange(std::function<void()> f) { afterChange_ = std::move(f); }

    // A poll: runs f(record, counts) under the lock; when f returns true (it read the module) the
    // result is published as the next poll's snapshot and returned, else nothing is published.
    template <class F> Snapshot poll(F&& f) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!f(record_, counts_)) return {};
        return publish(true);
    }

    // Polling: pausePolling() returns only after a poll in progress has ended, so that the caller
    // may then change the record without a poll writing over it. Nothing else is stopped.
    void pausePolling();
    // Publishes what the window thread changed meanwhile, then lets the polls go on.
    void resumePolling();
    bool pollingEnabled() const { return polling_.load(); }

    // Dead time in percent of the last poll (0..100), written by the polling thread; a snapshot
    // carries the value it had when published.
    int32_t deadPercent() const { return deadPercent_.load(); }
    void setDeadPercent(int32_t percent) { deadPercent_ = percent; }
    // The dead time shown as 0 until the next poll (a file was loaded): publishes at once.
    void resetDeadTime();
    // Raised by the polling thread for the time of one poll.
    std::atomic<bool> pollBusy{false};

    // The module as the polling thread finds it. Lost: every device call of three polls in a row
    // failed; the thread reopens it by its serial (at most once a second) and the counts read so
    // far stay. Held: it came back with its memory reset; the counts read before stay and nothing
    // is read until the operator clears or starts the module (ModuleControl::clear(), start()).
    // Readers take the link from the snapshot (snapshot()->link): it belongs to the poll that
    // published it, with that poll's counts and times. polledLink() is the link as the poll in
    // progress has just set it, for code that runs under the module's lock (a poll, write()) and
    // acts on the module by it; outside the lock it can be one poll ahead of every snapshot.
    using Link = ModuleSnapshot::Link;
    Link polledLink() const { return static_cast<Link>(link_.load()); }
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
    friend class ModuleControl;

    // Lock held: the record and counts as they are now become the latest snapshot.
    Snapshot publish(bool polled);

    struct AfterChange {
        ModuleState& m;
        ~AfterChange() { m.changed(); }
    };
    void changed();

    struct Storage {
        mca::McaStatus record{};
        Counts counts{};
    };
    std::unique_ptr<Storage> own_; // empty when the owner keeps the storage
    mca::McaStatus& record_;
    Counts& counts_;
    std::function<void()> afterChange_;
    bool inAfterChange_ = false; // the calling thread's, inside afterChange_
    mutable std::mutex lock_;    // held around every device call and every change of the storage
    std::atomic<bool> polling_{true};
    std::atomic<int> link_{0};
    std::atomic<int32_t> deadPercent_{0};
    // Counts the program's clears, starts, presets and opens of the module (under lock_): after
    // one the module's counts and times may fall without a reset.
    std::atomic<uint32_t> deviceEpoch_{0};
    std::shared_ptr<Checkpointer> checkpointer_;         // under lock_
    std::shared_ptr<const StopCondition> stopCondition_; // under lock_
    uint64_t polls_ = 0;                                 // under lock_
    mutable std::mutex published_lock_;                  // only around copying the pointer
    Snapshot published_;
};

} // namespace acq
