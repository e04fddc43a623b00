// SPDX-License-Identifier: Apache-2.0
// Random energy table files through FileEngRead and through CalcEngCalib on a realistic
// standard-source spectrum.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "numbra/numbra.h"
#include "support/fuzz_file.h"
#include "synthetic_spectrum.h"
#include "test_helpers.h"

namespace {
const std::vector<int32_t>& spectrum() {
    static const std::vector<int32_t> s =
        synth::spectrum(2048, {0.0, 0.95, 1.0}, synth::standardMix(), 7);
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t items = in.ConsumeIntegralInRange<int32_t>(-4, 64);
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
    FuzzFile table(file.data(), file.size());

    std::vector<float> buffer(64 + 1, -1.0f);
    const int32_t r = FileEngRead(table.path().c_str(), buffer.data(), items);
    if (r != 0 && r != -12) __builtin_trap();
    // A short file must leave the buffer untouched.
    if (r == -12)
        for (float v : buffer)
            if (v != -1.0f) __builtin_trap();

    NumbraPeakParam p = testutil::defaultParams(2048);
    p.sensitivity = 10.0f;
    p.maxPeaks = 24;
    p.energyTolerance = 1.0f + (mode & 7);
    p.calibrationType = (mode & 8) ? 2 : 1;
    p.knownPeakChannel = (mode & 16) ? 697.0f : 0.0f;
    p.knownEnergy = 661.66f;
    float coef[3];
    CalcEngCalib(spectrum().data(), &p, table.path().c_str(), coef);
    return 0;
}
