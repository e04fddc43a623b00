// SPDX-License-Identifier: Apache-2.0
// The keys of a spectrum plot, as both programs read them: what a key or a typed character means
// over the plot. The windows decide when they act (on press or release) and what Up and Down do
// (Spektola steps the scale, Polymon moves in its module list). Shift with the minus key (the
// cursor jump) is read by the physical key in the windows, as its character depends on the
// keyboard layout.
#pragma once

#include <QChar>
#include <Qt>

namespace render {

enum class PlotKey {
    None,
    CursorLeft,     // Left, ","
    CursorRight,    // Right, "."
    CursorLeft8,    // "<": eight channels
    CursorRight8,   // ">"
    Up,             // Up
    Down,           // Down
    FullScaleUp,    // Page Up
    FullScaleDown,  // Page Down
    ZoomIn,         // F6
    ZoomOut,        // F7
    LogLinear,      // F8
    Insert,         // Insert: the right button's action at the cursor
    Delete,         // Delete
    NaturalChannel, // Space
    AutoScale,      // "/" of the keypad, "o"
    RoiDisplay,     // "*" of the keypad
    RedrawOnly,     // F9 to F12, minus without Shift
};

// A key (Qt::Key) with its modifiers.
PlotKey plotKey(int key, Qt::KeyboardModifiers modifiers);
// A typed character.
PlotKey plotCharacter(QChar character);

} // namespace render
