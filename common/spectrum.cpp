// SPDX-License-Identifier: Apache-2.0
#include "common/spectrum.h"

#include <limits>

namespace mca {

uint64_t Spectrum::total() const {
    uint64_t sum = 0;
    for (uint64_t c : counts)
        sum = c > std::numeric_limits<uint64_t>::max() - sum ? std::numeric_limits<uint64_t>::max()
                                                             : sum + c;
    return sum;
}

} // namespace mca
