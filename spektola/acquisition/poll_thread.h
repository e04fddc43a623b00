// TMyThread: polls the module every read interval while connected. Each poll holds the
// acquisition lock, reads slot 1's counts and the module status, and raises the poll-busy flag
// for that time. Destroying the object stops and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace spektola {

class TComData;
class TMCA;

class TMyThread {
public:
    // The interval is clamped to 100 ms .. 1 hour.
    TMyThread(TComData& data, TMCA& mca, uint32_t readIntervalMs, std::atomic<bool>& pollBusy);
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    std::atomic<bool> pollEnabled{true};

    // Asks the thread to end and waits for it; an iteration under way completes first.
    void terminate();
    uint32_t readInterval() const { return interval_; }

    // One poll as the thread does it (skipped unless enabled and the device is open).
    void pollOnce();

    static uint32_t clampInterval(uint32_t ms);

private:
    void run();

    TComData& data_;
    TMCA& mca_;
    std::atomic<bool>& busy_;
    uint32_t interval_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool terminated_ = false;
    std::thread thread_;
};

} // namespace spektola
