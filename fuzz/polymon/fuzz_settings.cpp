// SPDX-License-Identifier: Apache-2.0
// The controller's settings file reader: any bytes decode over the defaults without reading
// outside the input, and the result encodes back to exactly 10752 bytes.
#include "core/settings_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mca::McaStatus record0 = mca::defaultStatus();
    polymon::ModuleBlocks blocks{};
    for (auto& b : blocks) b = polymon::defaultBlock("/start");
    polymon::decodeSettings({data, size}, record0, blocks);
    for (const auto& b : blocks) {
        if (polymon::blockSaveFolder(b).size() > 128 || polymon::blockComment(b).size() > 64 ||
            polymon::blockBaseName(b).size() > 16) {
            std::abort();
        }
    }
    if (polymon::encodeSettings(record0, blocks).size() != polymon::kSettingsFileBytes)
        std::abort();
    return 0;
}
