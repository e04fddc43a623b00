// Rules of the plot interaction that need no widgets: cursor moves and the display window,
// markers, cursor stepping with the right button, the cursor jump text, the natural channel
// window's centre and the window reset on slot selection.
#pragma once

#include "render/plot_renderer.h"

#include <QString>

#include <optional>

namespace spektola::ui {

// Moves the cursor left to `channel` (at least 0). A cursor left of the window start moves the
// window: start = max(cursor - width div 2, 0). True when the window moved.
bool moveCursorLeft(render::SlotView& view, int64_t channel, int memorySize);
// Moves the cursor right to `channel` (at most memorySize - 1). A cursor right of the window end
// moves the window: centred on the cursor, or ending at the last channel when the centred window
// would pass it. True when the window moved.
bool moveCursorRight(render::SlotView& view, int64_t channel, int memorySize);

// Cursor channel under pixel column x of a plot `plotWidth` pixels wide (dragging): nothing when
// x lies outside 0 <= x < plotWidth - 2.
std::optional<int32_t> channelAtPixel(const render::SlotView& view, int x, int plotWidth,
                                      int memorySize);

// Cursor stepping by a right click at x: -1, +1 or both (net 0) as the two tests give them.
struct StepMoves {
    bool left = false;
    bool right = false;
};
StepMoves cursorSteps(const render::SlotView& view, int x, int plotWidth);

// Markers: 16 entries, a count 0..14 giving the next entry to fill.
struct MarkerState {
    render::MarkerTable table{};
    int count = 0;
    // Switches entry `count` on at `channel`. True when the click beeps: the count was already
    // above 13, so it stays and the next marker overwrites entry 14 again.
    bool add(int32_t channel);
    void clear();
};

// The cursor jump text: a number read as "%f" reads it; a text with "." is an energy converted
// with E = A ch^2 + B ch + C, otherwise the number is the channel. Nothing when the text holds
// no number or the energy has no channel (negative discriminant, or A = B = 0).
std::optional<int64_t> cursorJumpChannel(const QString& text, double a, double b, double c);

// Centre channel of the natural channel window's 11 rows.
int32_t naturalChannelCentre(int32_t cursor, int32_t start, int32_t width);

// Whether selecting a slot resets its window: its memory size is smaller than the previous
// slot's window width, or its window does not fit into its memory.
bool selectionResetsWindow(const render::SlotView& next, int nextMemorySize, int32_t previousWidth);
// Start 0, the whole memory, cursor in the middle.
void resetWindow(render::SlotView& view, int memorySize);

// Refresh interval of the setup record, limited to 100 ms .. 1 hour.
int refreshIntervalMs(uint32_t recordValue);

} // namespace spektola::ui
