// TNetThread: sleeps for the controller's polling interval, then polls the next connected module
// (Controller::pollOnce) unless a save sequence runs or polling is paused. One thread for all
// modules; the window thread never waits for it except when it ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace polymon {

class Controller;

class TNetThread {
public:
    explicit TNetThread(Controller& controller);
    ~TNetThread(); // terminate()
    TNetThread(const TNetThread&) = delete;
    TNetThread& operator=(const TNetThread&) = delete;

    // Asks the thread to end and joins it; a poll under way completes first.
    void terminate();

private:
    void run();

    Controller& controller_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool terminated_ = false;
    std::thread thread_;
};

} // namespace polymon
