// SPDX-License-Identifier: Apache-2.0
#include "ui/setup/numeric_edit.h"

#include "common/cp932.h"
#include "widgets/enter_moves_on.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QValidator>

#include <algorithm>
#include <climits>
#include <utility>

namespace spektola::setup {

namespace {

// The whole text of a kind, at most `maxLength` characters (0: any length).
QRegularExpression patternFor(NumericKind kind, int maxLength = 0) {
    QString body;
    switch (kind) {
    case NumericKind::Integer:
        body = QStringLiteral("\\d*");
        break;
    case NumericKind::Decimal:
        body = QStringLiteral("-?\\d*(\\.\\d*)?");
        break;
    case NumericKind::Hex:
        body = QStringLiteral("[0-9A-Fa-f]*");
        break;
    }
    const QString length =
        maxLength > 0 ? QStringLiteral("(?=.{0,%1}$)").arg(maxLength) : QString();
    return QRegularExpression(QRegularExpression::anchoredPattern(length + body));
}

// Keys that move the caret or edit without typing a character.
bool isEditingKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

NumericEditFilter::NumericEditFilter(QLineEdit* edit, NumericKind kind)
    : QObject(edit), edit_(edit), kind_(kind) {}

NumericEditFilter* NumericEditFilter::install(QLineEdit* edit, NumericKind kind, int maxLength) {
    auto* filter = new NumericEditFilter(edit, kind);
    // The length is limited by the validator, not by setMaxLength(): a value the program sets
    // is shown whole (a dwell time of 100 in a two-digit box stays "100").
    edit->setValidator(new QRegularExpressionValidator(patternFor(kind, maxLength), edit));
    edit->installEventFilter(filter);
    return filter;
}

bool NumericEditFilter::isValidText(const QString& text, NumericKind kind) {
    return patternFor(kind).match(text).hasMatch();
}

bool NumericEditFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (widgets::isEnterKey(key->key())) {
        if (!(onEnter && onEnter())) widgets::focusNextControl(edit_);
        return true;
    }
    if (isEditingKey(key->key()) || key->text().isEmpty() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false; // copy, paste and the like go on (the validator guards the result)
    // Each typed character decides alone: an accepted one goes on to the box.
    for (const QChar c : key->text()) {
        const bool ok =
            c.isDigit() || (kind_ == NumericKind::Decimal && (c == u'-' || c == u'.')) ||
            (kind_ == NumericKind::Hex && QString(c).contains(QRegularExpression("[A-Fa-f]")));
        if (!ok) {
            QApplication::beep();
            return true;
        }
    }
    return false;
}

namespace {

class LengthValidator : public QValidator {
public:
    LengthValidator(qsizetype limit, std::function<qsizetype(const QString&)> measure,
                    QObject* parent)
        : QValidator(parent), limit_(limit), measure_(std::move(measure)) {}
    State validate(QString& text, int&) const override {
        return measure_(text) <= limit_ ? Acceptable : Invalid;
    }

private:
    qsizetype limit_;
    std::function<qsizetype(const QString&)> measure_;
};

} // namespace

void limitTyping(QLineEdit* edit, int limit, std::function<qsizetype(const QString&)> measure) {
    if (!measure) measure = [](const QString& text) { return text.size(); };
    // setMaxLength() would cut the text already shown; the validator only refuses edits.
    const qsizetype room = std::max<qsizetype>(limit, measure(edit->text()));
    edit->setValidator(new LengthValidator(room, std::move(measure), edit));
}

qsizetype cp932Length(const QString& text) {
    return static_cast<qsizetype>(mca::toCp932(text).size());
}

long long readInteger(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    long long v = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        const int d = t[i].unicode() - u'0';
        if (v > (LLONG_MAX - d) / 10) return negative ? LLONG_MIN : LLONG_MAX;
        v = v * 10 + d;
    }
    return negative ? -v : v;
}

} // namespace spektola::setup
