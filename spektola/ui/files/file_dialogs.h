// SPDX-License-Identifier: Apache-2.0
// The dialogs of the file and ROI commands, with their built-in captions and labels; the
// commands replace captions and labels with the language texts where those exist.
#pragma once

#include "common/ascii_spectrum.h"
#include "widgets/small_dialogs.h"

#include <QDialog>
#include <QRgb>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace spektola::ui {

// The dialogs that the controller's monitor shows too.
using widgets::EnterMovesFocusDialog;
using widgets::TClearRoiDlg;
using widgets::TOKRightDlg1;
using widgets::TSetCmntDlg;

// Output parameters ("OutPut Parameter"): Header, one Row list, Add ch number; the compress
// rate group is hidden for the ASCII file write.
class TfrmOutPDlg : public QDialog {
public:
    explicit TfrmOutPDlg(QWidget* parent = nullptr);
    // Hides "Compress Rate", moves the buttons to x = 4 and 70 (61 wide), 144 pixels wide.
    void hideCompressRate();
    mca::AsciiOptions options() const;
    int xRate() const;
    int yRate() const;

    QGroupBox* outputGroup = nullptr;
    QCheckBox* header = nullptr;
    QCheckBox* oneRow = nullptr;
    QCheckBox* channelNumbers = nullptr;
    QGroupBox* compressGroup = nullptr;
    QComboBox* xAxis = nullptr;
    QComboBox* yAxis = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

// ROI colour ("ﾛｲ色設定"): the ROI number, its colour sample and eight swatches (blue, red,
// fuchsia, lime, aqua, yellow, white, black); a click on a swatch makes it the sample.
class TChngRoiColDlg : public QDialog {
public:
    explicit TChngRoiColDlg(QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& label);
    void setRoi(int number, QRgb colour);
    QRgb sample() const { return sample_; }
    void chooseSwatch(int index); // as a click on swatch 0..7

    static const std::array<QRgb, 8>& swatchColours();

    QLabel* label = nullptr;
    QLabel* roiLabel = nullptr;
    QFrame* sampleBox = nullptr;
    std::array<QPushButton*, 8> swatches{};
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    QRgb sample_ = 0;
};

} // namespace spektola::ui
