#include "common/clipboard_text.h"

#include "common/text_fields.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace mca {

namespace {

constexpr std::string_view kClipPrefix = "Nubo:CmuClip McaFile";
constexpr std::string_view kPresetPrefix = "Nubo:MCA Control";

} // namespace

std::string clipDataFileText(std::string_view path) {
    return std::string(kClipPrefix) + "=" + std::string(path) + "(MCA #01)";
}

bool clipPathCanTravel(std::string_view path) {
    return path.find('(') == std::string_view::npos;
}

std::optional<std::string> parseClipDataFileText(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == text.npos || text.substr(0, eq) != kClipPrefix) return std::nullopt;
    std::string_view rest = text.substr(eq + 1);
    return std::string(rest.substr(0, rest.find('(')));
}

std::string remoteStatusText(int state) {
    return "Nubo:MCA STATUS=" + std::to_string(state);
}

int applyRemotePresetText(std::string_view text, McaStatus& r) {
    const auto eq = text.find('=');
    if (eq == text.npos || text.substr(0, eq) != kPresetPrefix) return 0;
    const auto tokens = splitFields(text.substr(eq + 1), ",;");
    const auto mode = leadingNumber(tokens[0]);
    if (!mode || (*mode != kModePha && *mode != kModeMcs)) return 0;
    // Mode 1 numbers are separated by "," only; a ";" ends them.
    const auto values = *mode == kModePha ? splitFields(text.substr(eq + 1), ",") : tokens;
    std::size_t i = 1;
    auto next = [&]() -> std::optional<long long> {
        if (i >= values.size()) return std::nullopt;
        auto v = leadingNumber(values[i]);
        i = v ? i + 1 : values.size(); // the numbers end at the first token that is not one
        return v;
    };
    if (*mode == kModePha) {
        r.mode = kModePha;
        if (auto v = next()) r.phaMemorySize = clampTo<int16_t>(*v);
        if (auto v = next()) r.presetTime = clampTo<uint32_t>(*v);
        if (auto v = next()) r.phaTimeUnit = clampTo<int16_t>(*v);
        if (auto v = next()) r.phaStopMode = clampTo<int16_t>(*v);
    } else {
        r.mode = kModeMcs;
        if (auto v = next()) r.mcsMemorySize = clampTo<int16_t>(*v);
        if (auto v = next()) r.mcsPresetSweeps = clampTo<uint32_t>(*v);
        if (auto v = next()) r.mcsTimeUnit = clampTo<int16_t>(*v);
        if (auto v = next()) r.mcsDwellTime = clampTo<int16_t>(*v);
        if (i < values.size()) {
            std::string_view m = values[i];
            while (!m.empty() && m.front() == ' ') m.remove_prefix(1);
            if (!m.empty() && (m.front() == '0' || m.front() == '1')) r.mcsMode = m.front();
        }
    }
    return static_cast<int>(*mode);
}

} // namespace mca
