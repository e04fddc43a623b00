// SPDX-License-Identifier: Apache-2.0
// The configuration file parser (TESSMUX_CONFIG) and the value parsers it shares with the
// environment variables must answer any text with a result or an error, never a crash.
#include "tessmux/config.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tessmux::parse_config(text);
    if (auto* config = std::get_if<tessmux::Config>(&parsed)) {
        for (const auto& [serial, settings] : config->modules) {
            (void)tessmux::settings_hash(settings);
            (void)tessmux::format_source(settings.source);
        }
    }
    double d;
    uint64_t u;
    (void)tessmux::parse_time_scale(text, d);
    (void)tessmux::parse_u64(text, u);
    (void)tessmux::normalise_serial(text);
    return 0;
}
