// SPDX-License-Identifier: Apache-2.0
// Small dialogs and windows that both programs show: the file comment box, the two-field range
// box (text copy, cursor jump), the two-choice box, and the natural channel window. Each program
// sets its own captions.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace widgets {

// Shift + the "-" key right of "0", matched by the physical key (its character depends on the
// layout: "=" on a Japanese one, "_" on a US one).
bool isShiftMinus(const QKeyEvent* key);

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geometry);
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry);

// Enter in the dialog's edit boxes moves the focus to the next control instead of closing it,
// unless switched off (then the default button takes Enter).
class EnterMovesFocusDialog : public QDialog {
public:
    using QDialog::QDialog;
    void setEnterMovesFocus(bool on) { enterMovesFocus_ = on; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool enterMovesFocus_ = true;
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

// Two choices ("ﾛｲ消去": all ROIs or the current one, preselected; the monitor's bitmap copy:
// the whole window or the plot area, preselected).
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

// TFrmNaturalCh ("Natural Channel"): the counts of the 11 channels around the cursor, with or
// without an empty overlap column.
class TFrmNaturalCh : public QWidget {
public:
    explicit TFrmNaturalCh(QWidget* parent = nullptr, bool overlapColumn = true);
    // Rows 1..11 show the channels centre - 5 .. centre + 5 and their counts ("%10ld");
    // channels outside the counts stay empty.
    void updateView(std::span<const int32_t> counts, int32_t cursor, int32_t start, int32_t width);
    QTableWidget* grid() const { return grid_; }
    // Channel and count texts of data row 1..11.
    QString channelText(int row) const;
    QString countText(int row) const;

private:
    QTableWidget* grid_ = nullptr;
    int columns_ = 3;
};

} // namespace widgets
