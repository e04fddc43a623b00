// SPDX-License-Identifier: Apache-2.0
// The spectrum output of a serial spectrometer: a line is either a whole 4096-channel histogram
// that writes back as the same numbers, or refused with the last histogram unchanged.
#include "tessmux/line_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tessmux::LineFramer framer;
    framer.feed(bytes, [](std::string_view line) {
        std::vector<uint32_t> counts(3, 1);
        auto kind = tessmux::parse_spectrum_line(line, counts);
        if (kind != tessmux::LineKind::Data) {
            if (counts != std::vector<uint32_t>(3, 1)) std::abort();
            return;
        }
        if (counts.size() != size_t(tessmux::kDeviceChannels)) std::abort();
        // Written back, the numbers read the same.
        std::string again;
        for (auto c : counts) again += std::to_string(c) + ";";
        std::vector<uint32_t> back;
        if (tessmux::parse_spectrum_line(again, back) != tessmux::LineKind::Data || back != counts)
            std::abort();
    });
    tessmux::DeviceInfo info;
    (void)tessmux::parse_device_info(bytes, info);
    return 0;
}
