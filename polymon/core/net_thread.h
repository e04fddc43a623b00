// SPDX-License-Identifier: Apache-2.0
// TNetThread: sleeps for the controller's polling interval, then polls the next connected module
// (Controller::pollOnce) unless a save sequence runs or polling is paused. One thread for all
// modules; the window thread never waits for it except when it ends.
#pragma once

#include "acq/periodic_thread.h"

namespace polymon {

class Controller;

class TNetThread {
public:
    explicit TNetThread(Controller& controller);
    ~TNetThread() = default; // the thread ends first (last member)
    TNetThread(const TNetThread&) = delete;
    TNetThread& operator=(const TNetThread&) = delete;

    // Asks the thread to end and joins it; a poll under way completes first.
    void terminate();

private:
    Controller& controller_;
    acq::PeriodicThread thread_;
};

} // namespace polymon
