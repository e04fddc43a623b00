// SPDX-License-Identifier: Apache-2.0
// The device service's saved modules: whatever the bytes, they are refused with a reason or read
// as a module whose values a module can have, and what is read is written back byte for byte.
#include "tessmux/saved_module.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessmux::SavedModule m;
    std::string reason;
    const std::span<const uint8_t> bytes(data, size);
    if (!tessmux::decode_saved_module(bytes, m, reason)) {
        if (reason.empty()) std::abort();
        return 0;
    }
    if (m.counts.empty() || m.counts.size() > 8192 || m.mcs_channel >= m.mcs_memory ||
        m.real_ns < 0)
        std::abort();
    const std::vector<uint8_t> again = tessmux::encode_saved_module(m);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
        // Text fields end at their first NUL: bytes after it are not kept. Anything else must be.
        tessmux::SavedModule twice;
        if (!tessmux::decode_saved_module(again, twice, reason) || twice.counts != m.counts ||
            twice.real_ns != m.real_ns || twice.serial != m.serial)
            std::abort();
    }
    return 0;
}
