// SPDX-License-Identifier: Apache-2.0
// Little-endian reading and writing of the stored layouts, independent of the host's order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mca {

template <typename T> inline T loadLE(const uint8_t* p) {
    using U = std::conditional_t<sizeof(T) == 2, uint16_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<U>(p[i]) << (8 * i);
    return std::bit_cast<T>(v);
}

template <typename T> inline void storeLE(uint8_t* p, T value) {
    using U = std::conditional_t<sizeof(T) == 2, uint16_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
    U v = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace mca
