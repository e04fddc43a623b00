// SPDX-License-Identifier: Apache-2.0
// ASCII spectrum reader and the clipboard texts: any text.
#include "common/ascii_spectrum.h"
#include "common/clipboard_text.h"

#include <array>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static std::array<int32_t, mca::kMaxChannels> counts;
    mca::McaStatus r = mca::defaultStatus();
    if (mca::readAsciiSpectrum(text, r, counts) == mca::AsciiReadResult::Ok) {
        const int n = r.mode == mca::kModePha ? r.phaMemorySize : r.mcsMemorySize;
        if (n < 1 || n > mca::kMaxChannels) std::abort();
    }
    mca::McaStatus p = mca::defaultStatus();
    mca::applyRemotePresetText(text, p);
    (void)mca::parseClipDataFileText(text);
    return 0;
}
