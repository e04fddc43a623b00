// SPDX-License-Identifier: Apache-2.0
// CRC-32 (IEEE 802.3, as zlib and PNG compute it) of a run of bytes: the checksum of the saved
// files of the device service and of the programs' checkpoints.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <zlib.h>

namespace tessmux {

inline uint32_t crc32_ieee(std::span<const uint8_t> bytes) {
    uLong c = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB at a time.
    while (!bytes.empty()) {
        const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
        c = ::crc32(c, bytes.data(), uInt(n));
        bytes = bytes.subspan(n);
    }
    return uint32_t(c);
}

} // namespace tessmux
