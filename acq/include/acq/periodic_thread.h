// SPDX-License-Identifier: Apache-2.0
// PeriodicThread: a thread that waits for an interval, then runs one pass, until it is asked to
// end. The interval is read before every wait, so a changed interval applies from the next one.
// terminate() (and the destructor) wakes the wait and joins; a pass under way completes first.
// Owners declare it as their last member, so that it ends before what the pass uses goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace acq {

class PeriodicThread {
public:
    PeriodicThread(std::function<uint32_t()> intervalMs, std::function<void()> pass);
    ~PeriodicThread();
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    void terminate();

private:
    void run();

    std::function<uint32_t()> interval_;
    std::function<void()> pass_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool terminated_ = false;
    std::thread thread_;
};

} // namespace acq
