// SPDX-License-Identifier: Apache-2.0
// A state file read from the state folder: whatever its bytes, the validity check either
// rejects it or the model can work on it (advance time, report dead time) without a fault.
#include "tessmux/model.h"
#include "tessmux/state.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto s = std::make_unique<tessmux::StateFile>();
    std::memset(s.get(), 0, sizeof *s);
    // Start from a valid module so that mutations reach the field checks, not only the magic.
    tessmux::state_init(*s, "0000", tessmux::ModuleSettings{}, 1);
    const size_t header = offsetof(tessmux::StateFile, counts);
    std::memcpy(s.get(), data, std::min(size, header));
    // Keep the CRC right for the fuzzed header half of the time, so the range checks are hit.
    if (size > 0 && (data[0] & 1)) s->crc = tessmux::state_crc(*s);
    if (!tessmux::state_valid(*s, "0000")) return 0;
    int64_t dt = 0;
    if (size >= header + 8) std::memcpy(&dt, data + header, 8);
    if (dt < 0) dt = -(dt + 1);
    dt %= int64_t(3600) * 1000000000;
    tessmux::advance(*s, dt);
    (void)tessmux::dead_fraction(*s, *tessmux::response_for(*s));
    return tessmux::state_valid(*s, "0000") ? 0 : 0;
}
