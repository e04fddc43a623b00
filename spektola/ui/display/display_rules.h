// SPDX-License-Identifier: Apache-2.0
// Rules of the plot interaction that need no widgets: cursor moves and the display window,
// markers, cursor stepping with the right button, the cursor jump text, the natural channel
// window's centre and the window reset on slot selection.
#pragma once

#include "render/cursor_rules.h"
#include "render/plot_renderer.h"

#include <QString>

#include <optional>

namespace spektola::ui {

// The cursor and marker rules are shared with the controller's monitor window.
using render::channelAtPixel;
using render::cursorJumpChannel;
using render::MarkerState;
using render::moveCursorLeft;
using render::moveCursorRight;
using render::naturalChannelCentre;

// Cursor stepping by a right click at x: -1, +1 or both (net 0) as the two tests give them.
struct StepMoves {
    bool left = false;
    bool right = false;
};
StepMoves cursorSteps(const render::SlotView& view, int x, int plotWidth);

// Whether selecting a slot resets its window: its memory size is smaller than the previous
// slot's window width, or its window does not fit into its memory.
bool selectionResetsWindow(const render::SlotView& next, int nextMemorySize, int32_t previousWidth);
// Start 0, the whole memory, cursor in the middle.
void resetWindow(render::SlotView& view, int memorySize);

// Refresh interval of the setup record, limited to 100 ms .. 1 hour.
int refreshIntervalMs(uint32_t recordValue);

} // namespace spektola::ui
