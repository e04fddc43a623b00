// The dialogs of the file and ROI commands, with their built-in captions and labels; the
// commands replace captions and labels with the language texts where those exist.
#pragma once

#include "common/ascii_spectrum.h"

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

// Enter in the dialog's edit boxes moves the focus to the next control instead of closing it.
class EnterMovesFocusDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// File comment ("ﾌｧｲﾙｺﾒﾝﾄの設定"): one edit box of at most 63 bytes in code page 932.
class TSetCmntDlg : public EnterMovesFocusDialog {
public:
    explicit TSetCmntDlg(QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& label);
    void setComment(const QString& comment);
    QString comment() const;

    QLabel* label = nullptr;
    QLineEdit* edit = nullptr; // edtCmnt
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    QString lastValid_;
};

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

// Two channel fields ("ﾃｷｽﾄﾃﾞｰﾀのｺﾋﾟｰ"): digits only, or in number mode digits with at most one
// "." followed by digits; a change to any other text restores the previous one.
class TOKRightDlg1 : public EnterMovesFocusDialog {
public:
    explicit TOKRightDlg1(QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& lowerLabel, const QString& upperLabel);
    void setNumberMode(bool decimals);
    void setMaxLength(int characters);
    // Layout of the text copy: edit boxes at x = 92, 65 wide; "OK" at x = 12, "ｷｬﾝｾﾙ" at 100.
    void useTextCopyLayout();
    // The cursor jump's one-field layout: 195 x 116, the second field and its label hidden,
    // "OK" at (12, 56), "ｷｬﾝｾﾙ" at (100, 56); at most 10 characters in number mode.
    void useCursorJumpLayout();
    // Called when a typed character is refused (tests replace it).
    std::function<void()> beep;
    // Both fields as integers ("%d": leading digits, 0 when there are none).
    std::pair<int, int> values() const;

    QLabel* lowerLabel = nullptr;
    QLabel* upperLabel = nullptr;
    QLineEdit* lowerEdit = nullptr;
    QLineEdit* upperEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    bool decimals_ = false;
};

// ROI clear ("ﾛｲ消去"): all ROIs or the current one (preselected).
class TClearRoiDlg : public QDialog {
public:
    explicit TClearRoiDlg(QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& all, const QString& current);
    bool allChosen() const;

    QRadioButton* allButton = nullptr;
    QRadioButton* currentButton = nullptr;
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
