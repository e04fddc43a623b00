// SPDX-License-Identifier: Apache-2.0
// A file dropped on the main window.
#include "remote/remote_commands.h"
#include "support/fuzz_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static spektola::TComData store;
    static const bool ready = [] {
        store.resetToDefaults();
        store.copySetupToSlots();
        return true;
    }();
    (void)ready;
    const FuzzFile file(data, size);
    const int result = spektola::remote::readDroppedFile(store, file.path());
    // A loaded file shows the work slot from channel 0, no wider than the slot holds.
    const auto& view = store.display.view(spektola::kWorkSlot);
    if (result == spektola::remote::kDropLoaded &&
        (view.start != 0 || view.width < 1 ||
         view.width > std::min(8192, store.channelCount(spektola::kWorkSlot))))
        __builtin_trap();
    return 0;
}
