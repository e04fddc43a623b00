#include "common/clipboard_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace mca {

namespace {

constexpr std::string_view kClipPrefix = "Nubo:CmuClip McaFile";
constexpr std::string_view kPresetPrefix = "Nubo:MCA Control";

std::vector<std::string_view> split(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find_first_of(separators, start);
        out.push_back(s.substr(start, pos == s.npos ? s.npos : pos - start));
        if (pos == s.npos) return out;
        start = pos + 1;
    }
}

std::optional<long long> number(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (p == s.data()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) v = s.front() == '-' ? INT64_MIN : INT64_MAX;
    return v;
}

int16_t asShort(long long v) {
    return static_cast<int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
}
uint32_t asUnsigned(long long v) {
    return static_cast<uint32_t>(std::clamp<long long>(v, 0, UINT32_MAX));
}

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
    const auto tokens = split(text.substr(eq + 1), ",;");
    const auto mode = number(tokens[0]);
    if (!mode || (*mode != kModePha && *mode != kModeMcs)) return 0;
    // Mode 1 numbers are separated by "," only; a ";" ends them.
    const auto values = *mode == kModePha ? split(text.substr(eq + 1), ",") : tokens;
    std::size_t i = 1;
    auto next = [&]() -> std::optional<long long> {
        if (i >= values.size()) return std::nullopt;
        auto v = number(values[i]);
        i = v ? i + 1 : values.size(); // the numbers end at the first token that is not one
        return v;
    };
    if (*mode == kModePha) {
        r.mode = kModePha;
        if (auto v = next()) r.phaMemorySize = asShort(*v);
        if (auto v = next()) r.presetTime = asUnsigned(*v);
        if (auto v = next()) r.phaTimeUnit = asShort(*v);
        if (auto v = next()) r.phaStopMode = asShort(*v);
    } else {
        r.mode = kModeMcs;
        if (auto v = next()) r.mcsMemorySize = asShort(*v);
        if (auto v = next()) r.mcsPresetSweeps = asUnsigned(*v);
        if (auto v = next()) r.mcsTimeUnit = asShort(*v);
        if (auto v = next()) r.mcsDwellTime = asShort(*v);
        if (i < values.size()) {
            std::string_view m = values[i];
            while (!m.empty() && m.front() == ' ') m.remove_prefix(1);
            if (!m.empty() && (m.front() == '0' || m.front() == '1')) r.mcsMode = m.front();
        }
    }
    return static_cast<int>(*mode);
}

} // namespace mca
