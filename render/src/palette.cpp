// SPDX-License-Identifier: Apache-2.0
#include "render/palette.h"

#include "common/status_record.h"

#include <algorithm>

namespace render {
namespace {

constexpr QRgb rgb(unsigned v) {
    return 0xff000000u | v;
}

constexpr Palette kStandard = {
    rgb(0x0000FF), rgb(0xFF0000), rgb(0xFF00FF), rgb(0x00FF00), rgb(0x00FFFF), rgb(0xFFFF00),
    rgb(0xFFFFFF), rgb(0x000000), rgb(0x000080), rgb(0x800000), rgb(0x800080), rgb(0x008000),
    rgb(0x008080), rgb(0x808000), rgb(0x808080), rgb(0xC0C0C0), rgb(0x808080)};

// The colour bytes of a new record: MCA roles 0..4, MEM roles 5..9, standard deviation 10.
constexpr std::array<int, mca::kColourIndexCount> kDefaultBytes = {3, 7, 1, 1, 4, 3,
                                                                   6, 1, 1, 4, 10};

constexpr std::array<QRgb, 6> kLight = {rgb(0x00FF00), rgb(0xFFFF00), rgb(0xC0C0C0),
                                        rgb(0xFF00FF), rgb(0x00FFFF), rgb(0xFFFFFF)};

} // namespace

const Palette& standardPalette() {
    return kStandard;
}

bool usesMemoryRoles(int slot) {
    return slot == 0 || slot == 5 || slot == 6;
}

int colourByteIndex(int slot, ColourRole role) {
    const int r = static_cast<int>(role);
    if (role == ColourRole::StdDeviation) return 10;
    return usesMemoryRoles(slot) ? 5 + r : r;
}

int defaultColourIndex(int slot, ColourRole role) {
    return kDefaultBytes[colourByteIndex(slot, role)];
}

int colourIndex(const mca::McaStatus& record, int slot, ColourRole role) {
    const int value = record.colours[colourByteIndex(slot, role)];
    return value < kPaletteSize ? value : defaultColourIndex(slot, role);
}

QRgb paletteColour(const Palette& palette, int index, QRgb fallback) {
    return index >= 0 && index < kPaletteSize ? palette[index] : fallback;
}

bool isDarkColour(QRgb colour) {
    colour |= 0xff000000u;
    if (std::find(kLight.begin(), kLight.end(), colour) != kLight.end()) return false;
    for (QRgb c : kStandard)
        if (c == colour) return true;
    return qGray(colour) < 128;
}

QRgb textColourOn(QRgb background) {
    return isDarkColour(background) ? rgb(0xFFFFFF) : rgb(0x000000);
}

int paletteIndexOf(const Palette& palette, QRgb colour) {
    for (int i = kPaletteSize - 1; i >= 0; --i)
        if ((palette[i] | 0xff000000u) == (colour | 0xff000000u)) return i;
    return -1;
}

} // namespace render
