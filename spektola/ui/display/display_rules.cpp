// SPDX-License-Identifier: Apache-2.0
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
