// SPDX-License-Identifier: Apache-2.0
#include "render/cursor_rules.h"

#include "common/energy_calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace render {
namespace {

int32_t clampChannel(int64_t channel, int memorySize) {
    return static_cast<int32_t>(std::clamp<int64_t>(channel, 0, std::max(memorySize, 1) - 1));
}

// Keeps the window inside the memory (a window from a file may not fit).
void fitWindow(SlotView& v, int memorySize) {
    const int n = std::clamp(memorySize, 1, mca::kMaxChannels);
    v.width = std::clamp(v.width, 1, n);
    v.start = std::clamp(v.start, 0, n - v.width);
}

} // namespace

bool moveCursorLeft(SlotView& v, int64_t channel, int memorySize) {
    fitWindow(v, memorySize);
    v.cursor = clampChannel(channel, memorySize);
    if (v.cursor >= v.start) return false;
    v.start = std::max(v.cursor - v.width / 2, 0);
    return true;
}

bool moveCursorRight(SlotView& v, int64_t channel, int memorySize) {
    fitWindow(v, memorySize);
    const int n = std::clamp(memorySize, 1, mca::kMaxChannels);
    v.cursor = clampChannel(channel, n);
    if (v.cursor <= v.start + v.width - 1) return false;
    int32_t start = v.cursor - v.width / 2;
    if (start + v.width > n - 1) start = n - v.width;
    v.start = std::clamp(start, 0, n - v.width);
    return true;
}

std::optional<int32_t> channelAtPixel(const SlotView& v, int x, int plotWidth, int memorySize) {
    if (x < 0 || x >= plotWidth - 2 || plotWidth <= 3) return std::nullopt;
    const double ch = static_cast<double>(v.width) / (plotWidth - 3) * x;
    return clampChannel(static_cast<int64_t>(ch) + v.start, memorySize);
}

bool MarkerState::add(int32_t channel) {
    const int n = std::clamp(count, 0, 14);
    table[static_cast<std::size_t>(n)] = {true, channel};
    if (count > 13) return true;
    count = n + 1;
    return false;
}

void MarkerState::clear() {
    for (Marker& m : table) m = {};
    count = 0;
}

std::optional<int64_t> cursorJumpChannel(const QString& text, double a, double b, double c) {
    // "%f": leading blanks skipped, then the longest number; the rest of the text is ignored.
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    (void)end;
    double channel = value;
    if (text.contains(QLatin1Char('.'))) {
        const auto ch = mca::EnergyCalibration::quadratic(a, b, c).channel(value);
        if (!ch) return std::nullopt;
        channel = *ch;
    }
    if (!std::isfinite(channel)) return std::nullopt;
    // Clamped before truncation; any channel beyond the memory ends at its last channel anyway.
    return static_cast<int64_t>(std::clamp(channel, -1.0e9, 1.0e9));
}

int32_t naturalChannelCentre(int32_t cursor, int32_t start, int32_t width) {
    int32_t centre = cursor < 6 ? 5 : cursor;
    if (static_cast<int64_t>(cursor) + 5 >= static_cast<int64_t>(start) + width - 1)
        centre = start + width - 6;
    return centre;
}

} // namespace render
