// SPDX-License-Identifier: Apache-2.0
// Drives CalcControlPeakFind, CalcPeakFind and CalcEngCalib with random spectra and
// parameters: sizes, start and stop channels, filter widths, sensitivities, negative and huge
// counts. The arrays are exactly as long as the channel count says, so the sanitizers see
// any read past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <vector>

#include "numbra/numbra.h"
#include "support/fuzz_file.h"
#include "test_helpers.h"

namespace {

std::unique_ptr<FuzzFile> gIso;
std::unique_ptr<FuzzFile> gEng;

NumbraPeakParam fuzzParams(FuzzedDataProvider& in, int32_t channels, bool raw) {
    NumbraPeakParam p{};
    if (raw) {
        p.startChannel = in.ConsumeIntegral<int32_t>();
        p.stopLimit = in.ConsumeIntegral<int32_t>();
        const uint32_t bits = in.ConsumeIntegral<uint32_t>();
        std::memcpy(&p.sensitivity, &bits, 4);
        p.estimatedFwhm = in.ConsumeIntegral<int32_t>();
        p.filterWidth = in.ConsumeIntegral<int32_t>();
        p.recognizedChannels = in.ConsumeIntegral<int32_t>();
        p.maxPeaks = in.ConsumeIntegral<int32_t>();
    } else {
        p.startChannel = in.ConsumeIntegralInRange<int32_t>(-64, channels + 64);
        p.stopLimit = in.ConsumeIntegralInRange<int32_t>(-64, channels + 256);
        p.sensitivity = in.ConsumeFloatingPointInRange<float>(-2.0f, 20.0f);
        p.estimatedFwhm = in.ConsumeIntegralInRange<int32_t>(-2, 40);
        p.filterWidth = in.ConsumeIntegralInRange<int32_t>(-3, 64);
        p.recognizedChannels = in.ConsumeIntegralInRange<int32_t>(-2, 12);
        p.maxPeaks = in.ConsumeIntegralInRange<int32_t>(-2, 130);
    }
    p.channelCount = channels; // the caller's promise: the array holds this many
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<testutil::IsoLine> lines;
    static const char* names[] = {"Am-241", "Cs-137", "Co-60", "K-40", "Tl-208", "Bi-214"};
    for (int k = 0; k < 40; ++k) lines.push_back({30.0f + 65.0f * k, names[k % 6]});
    const std::vector<unsigned char> iso = testutil::isoTable(lines);
    gIso = std::make_unique<FuzzFile>(iso.data(), iso.size());
    const std::vector<unsigned char> eng = testutil::engTable(
        {122.06f, 136.47f, 165.86f, 661.66f, 898.04f, 1173.24f, 1332.49f, 1836.06f});
    gEng = std::make_unique<FuzzFile>(eng.data(), eng.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    const int32_t channels = in.ConsumeIntegralInRange<int32_t>(0, 4096);
    NumbraPeakWork work{};
    work.param = fuzzParams(in, channels, mode & 1);
    for (float& c : work.energyCoef) c = in.ConsumeFloatingPoint<float>();
    std::strncpy(work.isoFileName, gIso->path().c_str(), sizeof work.isoFileName - 1);

    // Exactly `channels` elements on the heap, so an overrun is caught.
    std::unique_ptr<int32_t[]> counts(new int32_t[channels > 0 ? channels : 1]);
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (mode & 2)
            counts[ch] = in.ConsumeIntegral<int32_t>(); // negative and huge counts
        else
            counts[ch] = in.ConsumeIntegralInRange<int32_t>(0, 2000);
    }

    CalcControlPeakFind(counts.get(), &work);

    int32_t left[100], right[100], kind[100];
    float ch[100], net[100], bg[100], err[100], fw[100];
    CalcPeakFind(counts.get(), &work.param, left, right, ch, net, bg, err, fw, kind);

    // The calibration search is quadratic in the peaks and tries many curvatures: keep each
    // input quick with a modest peak count, channel range and tolerance.
    NumbraPeakParam cal = work.param;
    if (cal.maxPeaks > 16) cal.maxPeaks = 16;
    if (channels > 2048) cal.channelCount = 2048;
    cal.energyTolerance = 1.0f + (mode >> 4);
    cal.calibrationType = (mode & 4) ? 2 : 1;
    cal.knownPeakChannel = (mode & 8) ? static_cast<float>(channels / 2) : 0.0f;
    cal.knownEnergy = 661.66f;
    float coef[3];
    CalcEngCalib(counts.get(), &cal, gEng->path().c_str(), coef);
    return 0;
}
