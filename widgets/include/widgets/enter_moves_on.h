// SPDX-License-Identifier: Apache-2.0
// The dialogs' "Enter moves on" rule, one for every dialog of both programs: Enter in an edit box
// or a list moves the focus to the next control that takes it, as Tab does.
#pragma once

class QWidget;

namespace widgets {

// Return or Enter (keypad).
bool isEnterKey(int key);

// Moves the focus from `widget` to the next control of its window in the focus chain that Tab
// would stop at: one that takes the focus by Tab, is enabled and shown in the window and stands
// for itself (not through a focus proxy). Labels and hidden controls are passed over. Nothing
// moves when there is none.
void focusNextControl(QWidget* widget);

// Enter in `widget` moves the focus on (focusNextControl); the key goes no further.
void moveFocusOnEnter(QWidget* widget);

} // namespace widgets
