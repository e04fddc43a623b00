// SPDX-License-Identifier: Apache-2.0
#include "acq/periodic_thread.h"

#include <chrono>

namespace acq {

PeriodicThread::PeriodicThread(std::function<uint32_t()> intervalMs, std::function<void()> pass)
    : interval_(std::move(intervalMs)), pass_(std::move(pass)) {
    thread_ = std::thread([this] { run(); });
}

PeriodicThread::~PeriodicThread() {
    terminate();
}

void PeriodicThread::terminate() {
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        terminated_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void PeriodicThread::run() {
    for (;;) {
        {
            const auto ms = std::chrono::milliseconds(interval_());
            std::unique_lock<std::mutex> guard(wakeLock_);
            if (wake_.wait_for(guard, ms, [this] { return terminated_; })) return;
        }
        pass_();
    }
}

} // namespace acq
