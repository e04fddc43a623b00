// SPDX-License-Identifier: Apache-2.0
// Cursor and marker rules of the spectrum plots: cursor moves that keep the display window
// following the cursor, the channel under a pixel column while dragging, and the marker table.
// Shared by the main plot and the controller's monitor window.
#pragma once

#include "render/plot_renderer.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace render {

// Moves the cursor left to `channel` (at least 0). A cursor left of the window start moves the
// window: start = max(cursor - width div 2, 0). True when the window moved.
bool moveCursorLeft(SlotView& view, int64_t channel, int memorySize);
// Moves the cursor right to `channel` (at most memorySize - 1). A cursor right of the window end
// moves the window: centred on the cursor, or ending at the last channel when the centred window
// would pass it. True when the window moved.
bool moveCursorRight(SlotView& view, int64_t channel, int memorySize);

// Cursor channel under pixel column x of a plot `plotWidth` pixels wide (dragging): nothing when
// x lies outside 0 <= x < plotWidth - 2.
std::optional<int32_t> channelAtPixel(const SlotView& view, int x, int plotWidth, int memorySize);

// The cursor jump text: a number read as "%f" reads it; a text with "." is an energy converted
// with E = A ch^2 + B ch + C, otherwise the number is the channel. Nothing when the text holds
// no number or the energy has no channel (negative discriminant, or A = B = 0).
std::optional<int64_t> cursorJumpChannel(const QString& text, double a, double b, double c);

// Centre channel of the natural channel window's 11 rows around the cursor.
int32_t naturalChannelCentre(int32_t cursor, int32_t start, int32_t width);

// Markers: 16 entries, a count 0..14 giving the next entry to fill.
struct MarkerState {
    MarkerTable table{};
    int count = 0;
    // Switches entry `count` on at `channel`. True when the click beeps: the count was already
    // above 13, so it stays and the next marker overwrites entry 14 again.
    bool add(int32_t channel);
    void clear();
};

} // namespace render
