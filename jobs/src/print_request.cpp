// SPDX-License-Identifier: Apache-2.0
#include "jobs/print_request.h"

namespace jobs {

void PrintRequestSlot::request(PrintRequest kind, int roiNumber) {
    // The ROI number first, so that a reader that sees the request also sees its number.
    roiNumber_.store(roiNumber);
    kind_.store(static_cast<int>(kind));
}

PrintRequestSlot::Taken PrintRequestSlot::take() {
    Taken taken;
    taken.kind = static_cast<PrintRequest>(kind_.exchange(0));
    taken.roiNumber = roiNumber_.load();
    return taken;
}

} // namespace jobs
