// SPDX-License-Identifier: Apache-2.0
// The key filter shared by the numeric edit boxes of the setup dialogs.
//
// Typing: digits and Backspace pass (plus "-" and "." in decimal boxes, hexadecimal digits in
// hexadecimal boxes); Enter moves the focus to the next control; any other character beeps and
// is dropped. Cursor and editing keys pass. A validator keeps the text a number while typing
// (a paste that would make it invalid is refused, so the last valid text stays); a value set by
// the program is never cut.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace spektola::setup {

enum class NumericKind {
    Integer, // digits
    Decimal, // optional leading "-", digits, at most one "." followed by digits
    Hex,     // hexadecimal digits
};

class NumericEditFilter : public QObject {
    Q_OBJECT
public:
    // Installs itself on `edit` (and becomes its child); `maxLength` 0 leaves the length open.
    static NumericEditFilter* install(QLineEdit* edit, NumericKind kind, int maxLength = 0);

    // True when the text is acceptable for the kind (an empty text is).
    static bool isValidText(const QString& text, NumericKind kind);

    // Called with the edit when Enter was pressed, before the focus moves on. When it returns
    // true the focus stays.
    std::function<bool()> onEnter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NumericEditFilter(QLineEdit* edit, NumericKind kind);
    QLineEdit* edit_;
    NumericKind kind_;
};

// Limits what is typed or pasted into a plain edit box to `limit` units of `measure`
// (characters when none is given). A longer text already in the box when this is called (a
// value the program has set) stays whole: it may be edited but never made longer than it is.
void limitTyping(QLineEdit* edit, int limit, std::function<qsizetype(const QString&)> measure = {});

// The length of a text in code page 932 bytes, the unit of the records' text fields.
qsizetype cp932Length(const QString& text);

// A decimal integer read as the setup dialogs read numbers: leading blanks skipped, an optional
// sign, then digits up to the first other character; no digits give 0; the value saturates at
// the 64-bit limits.
long long readInteger(const QString& text);

} // namespace spektola::setup
