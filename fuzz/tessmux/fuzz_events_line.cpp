// SPDX-License-Identifier: Apache-2.0
// The events output of a serial spectrometer, byte stream to pulse heights: whatever arrives, the
// framer and the parser give heights on the device's scale only from lines that read exactly as
// the protocol says, one height per ';'.
#include "tessmux/line_protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tessmux::LineFramer framer;
    framer.reset(size > 0 && (data[0] & 1));
    // Cut the stream where the bytes say, as reads from a port do.
    const size_t cut = size > 1 ? data[1] % size : 0;
    std::vector<uint16_t> heights;
    auto on_line = [&](std::string_view line) {
        const size_t before = heights.size();
        auto kind = tessmux::parse_events_line(line, heights);
        const size_t added = heights.size() - before;
        if (kind != tessmux::LineKind::Data && added != 0) std::abort();
        if (kind == tessmux::LineKind::Data &&
            added != size_t(std::count(line.begin(), line.end(), ';')))
            std::abort();
        if (line.size() > tessmux::kMaxLineBytes) std::abort();
    };
    framer.feed(bytes.substr(0, cut), on_line);
    framer.feed(bytes.substr(cut), on_line);
    for (auto h : heights)
        if (h >= tessmux::kDeviceChannels) std::abort();
    return 0;
}
