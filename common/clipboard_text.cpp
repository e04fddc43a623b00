// SPDX-License-Identifier: Apache-2.0
#include "common/clipboard_text.h"

#include "common/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <type_traits>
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

namespace {

// What the module takes: the sets of the measurement setup dialog and the device library.
constexpr long long kMaxPreset = 2000000000;

bool usableMemorySize(long long v) {
    return v >= 64 && v <= kMaxChannels && (v & (v - 1)) == 0;
}
bool usablePhaTimeUnit(long long v) {
    return v == 4 || v == 6; // "10ms" and "1sec"
}
bool usableMcsTimeUnit(long long v) {
    return v >= 0 && v <= 8; // the nine units of the time-unit list
}
bool usableStopMode(long long v) {
    return v == 0 || v == 1;
}
bool usablePreset(long long v) {
    return v >= 0 && v <= kMaxPreset;
}
bool usableDwellTime(long long v) {
    return v >= 1 && v <= INT16_MAX;
}

} // namespace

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
    // Every number given must be one the module takes; one that is not makes the whole text
    // change nothing, as a wrong prefix does (the module would refuse the preset, and every
    // later write of the spectrum would fail on the unusable size).
    McaStatus out = r;
    bool usable = true;
    auto take = [&](auto& field, bool (*check)(long long)) {
        const std::optional<long long> v = next();
        if (!v) return;
        if (!check(*v)) {
            usable = false;
            return;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
    };
    if (*mode == kModePha) {
        out.mode = kModePha;
        take(out.phaMemorySize, usableMemorySize);
        take(out.presetTime, usablePreset);
        take(out.phaTimeUnit, usablePhaTimeUnit);
        take(out.phaStopMode, usableStopMode);
    } else {
        out.mode = kModeMcs;
        take(out.mcsMemorySize, usableMemorySize);
        take(out.mcsPresetSweeps, usablePreset);
        take(out.mcsTimeUnit, usableMcsTimeUnit);
        take(out.mcsDwellTime, usableDwellTime);
        if (i < values.size()) {
            std::string_view m = values[i];
            while (!m.empty() && m.front() == ' ') m.remove_prefix(1);
            if (!m.empty() && (m.front() == '0' || m.front() == '1')) out.mcsMode = m.front();
        }
    }
    if (!usable) return 0;
    r = out;
    return static_cast<int>(*mode);
}

} // namespace mca
