// SPDX-License-Identifier: Apache-2.0
#include "acquisition/slot_copy.h"

#include <algorithm>

namespace spektola {

SlotCopy SlotCopy::of(const mca::McaStatus& record, std::span<const int32_t> counts) {
    SlotCopy copy;
    copy.record = record;
    std::copy_n(counts.begin(), std::min(counts.size(), copy.counts->size()), copy.counts->begin());
    return copy;
}

SlotCopy copySlot(TComData& data, int slot) {
    if (slot < 0 || slot >= kSlotCount) slot = kModuleSlot;
    SlotCopy copy;
    if (slot == kModuleSlot) data.syncModuleSlot(); // slot 1 as the module has it now
    copy.record = data.status[std::size_t(slot)];
    *copy.counts = data.spectra[std::size_t(slot)];
    return copy;
}

} // namespace spektola
