// SPDX-License-Identifier: Apache-2.0
// A file dropped on the main window.
#include "remote/remote_commands.h"
#include "support/fuzz_file.h"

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
    if (result == spektola::remote::kDropLoaded &&
        (store.display.view(spektola::kWorkSlot).width < 64 ||
         store.display.view(spektola::kWorkSlot).width > 8192))
        __builtin_trap();
    return 0;
}
