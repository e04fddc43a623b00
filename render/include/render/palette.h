// SPDX-License-Identifier: Apache-2.0
// The 17 fixed plot colours and the colour roles of the slot groups.
//
// Every status record carries 11 colour bytes, each an index into the palette. Slots 0, 5 and 6
// (work, calculation and memory spectra) use the "MEM" bytes 5..9, all other slots the "MCA"
// bytes 0..4; byte 10 is the standard deviation spectrum for both.
#pragma once

#include <QRgb>

#include <array>
#include <cstdint>

namespace mca {
struct McaStatus;
}

namespace render {

inline constexpr int kPaletteSize = 17;
using Palette = std::array<QRgb, kPaletteSize>;

// blue, red, fuchsia, lime, aqua, yellow, white, black, navy, maroon, purple, green, teal, olive,
// gray, silver, gray.
const Palette& standardPalette();

enum class ColourRole { Spectrum, Background, Frame, Cursor, Overlap, StdDeviation };

// Slots 0, 5 and 6 use the "MEM" roles.
bool usesMemoryRoles(int slot);
// Index 0..10 of the role's byte in the record's colour bytes.
int colourByteIndex(int slot, ColourRole role);
// The palette index a new record holds for the role (lime, black or white, red, red, aqua, purple).
int defaultColourIndex(int slot, ColourRole role);
// The record's palette index for the role; a byte outside the palette gives the role's default.
int colourIndex(const mca::McaStatus& record, int slot, ColourRole role);
// Palette entry `index`, or `fallback` when the index is outside 0..16.
QRgb paletteColour(const Palette& palette, int index, QRgb fallback);

// Black, maroon, red, green, olive, navy, purple, teal, gray and blue are dark; lime, yellow,
// silver, fuchsia, aqua and white are light. Any other colour counts as dark below half grey.
bool isDarkColour(QRgb colour);
// Text drawn over `background`: white on a dark colour, black on a light one.
QRgb textColourOn(QRgb background);
// The last palette entry equal to `colour` (gray gives 16), or -1.
int paletteIndexOf(const Palette& palette, QRgb colour);

} // namespace render
