// SPDX-License-Identifier: Apache-2.0
// Random isotope table files (counts, comments, truncated and unsorted records) and random
// energies through CalcIsoSort.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "numbra/numbra.h"
#include "support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t n = in.ConsumeIntegralInRange<int32_t>(0, 16);
    std::vector<float> energies(static_cast<size_t>(n) + 1);
    for (int32_t k = 0; k < n; ++k) energies[k] = in.ConsumeFloatingPoint<float>();
    std::vector<int32_t> indices(static_cast<size_t>(n) + 1, -1);
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
    FuzzFile table(file.data(), file.size());
    const int32_t r = CalcIsoSort(energies.data(), n, table.path().c_str(), indices.data());
    if (r != -1 && r != n) __builtin_trap();
    return 0;
}
