// SPDX-License-Identifier: Apache-2.0
// The print request that a job sets and the main window's display tick takes. The engine and the
// tick both run on the window thread; the request is atomic all the same, because a window may
// read it from a poll callback.
#pragma once

#include "jobs/ports.h"

#include <atomic>

namespace jobs {

class PrintRequestSlot : public PrintPort {
public:
    struct Taken {
        PrintRequest kind = PrintRequest::None;
        int roiNumber = 0;
    };

    bool pending() const override { return kind_.load() != 0; }
    void request(PrintRequest kind, int roiNumber) override;
    void clear() override { kind_.store(0); }

    // For the main window's tick: the pending request (None when there is none), cleared. The
    // caller prints it, or reports through JobEngine::reportPrint() why it was not printed.
    Taken take();

private:
    std::atomic<int> kind_{0};
    std::atomic<int> roiNumber_{0};
};

} // namespace jobs
