// SPDX-License-Identifier: Apache-2.0
// Spectrum file readers: the full read and the low-level reader with other size rules.
#include "common/spectrum_file.h"
#include "support/fuzz_file.h"

#include <array>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    static std::array<int32_t, mca::kMaxChannels> counts;
    counts.fill(-7);
    mca::McaStatus r = mca::defaultStatus();
    const mca::SpectrumRead rd = mca::readSpectrumFile(file.path(), r, counts);
    if (rd.result == mca::kSpectrumRead && !mca::isUsableChannelCount(rd.channels)) std::abort();
    if (rd.result != mca::kSpectrumRead && counts[0] != -7) std::abort();

    mca::SpectrumFileReader reader;
    if (reader.open(file.path())) {
        mca::McaStatus h = mca::defaultStatus();
        reader.readHeader(h);
        const int n = mca::spectrumChannelCount(h, mca::SizeField::McsWhenMode2);
        if (mca::isUsableChannelCount(n, 64)) reader.readCounts(counts, n);
    }
    return 0;
}
