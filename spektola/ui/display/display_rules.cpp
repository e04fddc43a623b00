#include "ui/display/display_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace spektola::ui {
StepMoves cursorSteps(const render::SlotView& v, int x, int plotWidth) {
    const int64_t width = std::max(v.width, 1);
    const int64_t xc = (static_cast<int64_t>(v.cursor) - v.start) * (plotWidth - 2) / width;
    StepMoves m;
    m.left = x < xc || x < 5;
    m.right = x > xc || x > plotWidth - 6;
    return m;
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
        if (a != 0.0) {
            const double d = b * b - 4.0 * a * (c - value);
            if (d < 0.0) return std::nullopt;
            channel = (-b + std::sqrt(d)) / (2.0 * a);
        } else {
            if (b == 0.0) return std::nullopt;
            channel = (value - c) / b;
        }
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

bool selectionResetsWindow(const render::SlotView& next, int nextMemorySize,
                           int32_t previousWidth) {
    return nextMemorySize < previousWidth ||
           static_cast<int64_t>(next.start) + next.width > nextMemorySize || next.start < 0 ||
           next.width < 1;
}

void resetWindow(render::SlotView& v, int memorySize) {
    v.start = 0;
    v.width = std::clamp(memorySize, 1, mca::kMaxChannels);
    v.cursor = v.width / 2;
}

int refreshIntervalMs(uint32_t recordValue) {
    return static_cast<int>(std::clamp<uint32_t>(recordValue, 100, 3600 * 1000));
}

} // namespace spektola::ui
