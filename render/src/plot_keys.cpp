// SPDX-License-Identifier: Apache-2.0
#include "render/plot_keys.h"

namespace render {

PlotKey plotKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Left:
        return PlotKey::CursorLeft;
    case Qt::Key_Right:
        return PlotKey::CursorRight;
    case Qt::Key_Up:
        return PlotKey::Up;
    case Qt::Key_Down:
        return PlotKey::Down;
    case Qt::Key_PageUp:
        return PlotKey::FullScaleUp;
    case Qt::Key_PageDown:
        return PlotKey::FullScaleDown;
    case Qt::Key_F6:
        return PlotKey::ZoomIn;
    case Qt::Key_F7:
        return PlotKey::ZoomOut;
    case Qt::Key_F8:
        return PlotKey::LogLinear;
    case Qt::Key_Insert:
        return PlotKey::Insert;
    case Qt::Key_Delete:
        return PlotKey::Delete;
    case Qt::Key_Space:
        return PlotKey::NaturalChannel;
    case Qt::Key_Slash:
        return keypad ? PlotKey::AutoScale : PlotKey::None;
    case Qt::Key_Asterisk:
        return keypad ? PlotKey::RoiDisplay : PlotKey::None;
    case Qt::Key_F9:
    case Qt::Key_F10:
    case Qt::Key_F11:
    case Qt::Key_F12:
        return PlotKey::RedrawOnly;
    case Qt::Key_Minus:
        return !shift && !keypad ? PlotKey::RedrawOnly : PlotKey::None;
    default:
        return PlotKey::None;
    }
}

PlotKey plotCharacter(QChar character) {
    switch (character.unicode()) {
    case ',':
        return PlotKey::CursorLeft;
    case '.':
        return PlotKey::CursorRight;
    case '<':
        return PlotKey::CursorLeft8;
    case '>':
        return PlotKey::CursorRight8;
    case 'o':
        return PlotKey::AutoScale;
    default:
        return PlotKey::None;
    }
}

} // namespace render
