// SPDX-License-Identifier: Apache-2.0
// The colour settings dialog of the plots: the programs give its captions and whether the MEM
// column is shown.
#pragma once

#include "render/palette.h"

#include <QDialog>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>

class QButtonGroup;
class QFrame;

namespace widgets {

inline constexpr int kColourBytes = 11;
using ColourBytes = std::array<uint8_t, kColourBytes>;

struct ColourDialogTexts {
    QString caption;
    QString group;
    QString defaults;
    QString stdDeviation;
    std::array<QString, 5> roles; // spectrum, background, frame, cursor, overlap or marker
};

// TChngVColDlg: a sample per colour byte (MCA spectrum, background, frame, cursor, overlap = 0..4,
// MEM = 5..9, standard deviation = 10, whose row is hidden), a radio button per role of the
// columns shown (MCA, or MCA and MEM), 15 colour swatches and the default button. On OK the
// samples become palette indices (a one-column dialog's caller takes bytes 0..4).
class TChngVColDlg : public QDialog {
public:
    TChngVColDlg(const ColourDialogTexts& texts, int columns, QWidget* parent = nullptr);

    // Samples from the colour bytes of a record; a byte outside the palette shows the role's
    // default colour.
    void setColours(const ColourBytes& bytes);
    // The role (colour byte 0..9) whose sample the swatches set.
    void selectRole(int byteIndex);
    int selectedRole() const;
    // Swatch 0..14: blue, red, fuchsia, lime, aqua, yellow, white, black, navy, maroon, purple,
    // green, teal, olive, gray.
    void chooseSwatch(int swatch);
    // The default button: lime, black, red, red, aqua in both columns; standard deviation lime.
    void setDefaults();
    QRgb sample(int byteIndex) const { return samples_[static_cast<std::size_t>(byteIndex)]; }
    // The samples as palette indices: the last equal entry, so gray is 16.
    ColourBytes colourBytes() const;

private:
    void showSample(int byteIndex);

    std::array<QRgb, kColourBytes> samples_{};
    std::array<QFrame*, kColourBytes> sampleFrames_{};
    QButtonGroup* roles_ = nullptr;
};

} // namespace widgets
