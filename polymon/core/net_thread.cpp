#include "core/net_thread.h"

#include "core/controller.h"

#include <algorithm>
#include <chrono>

namespace polymon {

TNetThread::TNetThread(Controller& controller) : controller_(controller) {
    thread_ = std::thread([this] { run(); });
}

TNetThread::~TNetThread() {
    terminate();
}

void TNetThread::terminate() {
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        terminated_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TNetThread::run() {
    for (;;) {
        {
            // The interval is read at every pass, so a new one from the refresh dialog applies
            // from the next sleep.
            const auto ms =
                std::chrono::milliseconds(std::max<uint32_t>(controller_.pollInterval(), 10));
            std::unique_lock<std::mutex> guard(wakeLock_);
            if (wake_.wait_for(guard, ms, [this] { return terminated_; })) return;
        }
        if (!controller_.saving.load() && controller_.pollingEnabled.load()) controller_.pollOnce();
    }
}

} // namespace polymon
