// SPDX-License-Identifier: Apache-2.0
// A copy of one slot of the data store: its record and all 8192 counts, taken together. The one
// owning copy of a slot in the program; the file commands, the text copies and the analysis
// commands work on it, and the libraries below take its record and counts as a span.
#pragma once

#include "acquisition/com_data.h"

#include <cstdint>
#include <memory>
#include <span>

namespace spektola {

struct SlotCopy {
    mca::McaStatus record{};
    std::unique_ptr<SpectrumCounts> counts = std::make_unique<SpectrumCounts>();

    // A copy of a record and up to 8192 counts (channels beyond those given are 0).
    static SlotCopy of(const mca::McaStatus& record, std::span<const int32_t> counts);
};

// Copies slot `slot` (0..7; any other number means the module's slot). The polling thread writes
// the module slot's counts, times and stopped flag: its copy is taken through the module's
// interface, so that record and counts come from one poll. The data store is not const: taking
// slot 1 may bring the store's own slot 1 up to the module's state.
SlotCopy copySlot(TComData& data, int slot);

} // namespace spektola
