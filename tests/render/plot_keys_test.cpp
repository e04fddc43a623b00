// SPDX-License-Identifier: Apache-2.0
// The plot's key map that both programs read: keys with their modifiers and typed characters.
#include "render/plot_keys.h"

#include <gtest/gtest.h>

namespace {

using render::PlotKey;

TEST(PlotKeys, KeysWithTheirModifiers) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        PlotKey want;
    } cases[] = {
        {Qt::Key_Left, none, PlotKey::CursorLeft},
        {Qt::Key_Right, keypad, PlotKey::CursorRight}, // the keypad's arrows move too
        {Qt::Key_Up, none, PlotKey::Up},
        {Qt::Key_Down, none, PlotKey::Down},
        {Qt::Key_PageUp, none, PlotKey::FullScaleUp},
        {Qt::Key_PageDown, none, PlotKey::FullScaleDown},
        {Qt::Key_F6, none, PlotKey::ZoomIn},
        {Qt::Key_F7, none, PlotKey::ZoomOut},
        {Qt::Key_F8, none, PlotKey::LogLinear},
        {Qt::Key_Insert, none, PlotKey::Insert},
        {Qt::Key_Delete, none, PlotKey::Delete},
        {Qt::Key_Space, none, PlotKey::NaturalChannel},
        // "/" and "*" act only from the keypad: typed in the main keys they are characters.
        {Qt::Key_Slash, keypad, PlotKey::AutoScale},
        {Qt::Key_Slash, none, PlotKey::None},
        {Qt::Key_Asterisk, keypad, PlotKey::RoiDisplay},
        {Qt::Key_Asterisk, shift, PlotKey::None},
        {Qt::Key_F9, none, PlotKey::RedrawOnly},
        {Qt::Key_F12, none, PlotKey::RedrawOnly},
        // Minus redraws; with Shift it is the cursor jump (read by the key's scan code in the
        // windows), from the keypad nothing.
        {Qt::Key_Minus, none, PlotKey::RedrawOnly},
        {Qt::Key_Minus, shift, PlotKey::None},
        {Qt::Key_Minus, keypad, PlotKey::None},
        {Qt::Key_F5, none, PlotKey::None},
        {Qt::Key_A, none, PlotKey::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::plotKey(c.key, c.modifiers), c.want) << std::hex << c.key;
}

TEST(PlotKeys, TypedCharacters) {
    const std::pair<char, PlotKey> cases[] = {
        {',', PlotKey::CursorLeft},   {'.', PlotKey::CursorRight}, {'<', PlotKey::CursorLeft8},
        {'>', PlotKey::CursorRight8}, {'o', PlotKey::AutoScale},   {'O', PlotKey::None},
        {'/', PlotKey::None},         {' ', PlotKey::None}};
    for (const auto& [ch, want] : cases) EXPECT_EQ(render::plotCharacter(QChar(ch)), want) << ch;
}

} // namespace
