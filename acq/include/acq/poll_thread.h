// SPDX-License-Identifier: Apache-2.0
// TMyThread: polls one module every read interval while polling is enabled and the device is
// open. Each poll holds the module's lock, reads the status (stopped flag, live and real time)
// and then the counts (in PHA mode live and real time go into channels 0 and 1) and raises the
// poll-busy flag for that time. A module whose calls all fail is marked lost and reopened in the
// background (ModuleState::Link). Each poll ends by publishing the module's snapshot; a checkpoint
// that falls due is taken from that snapshot and written after the lock is released.
// Destroying the object stops and joins the thread.
#pragma once

#include "acq/link_watch.h"
#include "acq/periodic_thread.h"

#include <cstdint>
#include <memory>

namespace acq {

class ModuleState;
class TMCA;

class TMyThread {
public:
    // The interval is clamped to 100 ms .. 1 hour.
    TMyThread(ModuleState& module, TMCA& mca, uint32_t readIntervalMs);
    ~TMyThread() = default; // the thread ends first (last member)
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // Asks the thread to end and waits for it; an iteration under way completes first.
    void terminate();
    uint32_t readInterval() const { return interval_; }

    // One poll as the thread does it (skipped unless polling is enabled and the device is open).
    void pollOnce();

    static uint32_t clampInterval(uint32_t ms);

private:
    void readModule(mca::McaStatus& record, Counts& counts); // lock held

    ModuleState& module_;
    TMCA& mca_;
    uint32_t interval_;
    LinkWatch link_;                                               // polling thread only
    std::unique_ptr<Counts> scratch_ = std::make_unique<Counts>(); // a read lands here first
    PeriodicThread thread_;
};

} // namespace acq
