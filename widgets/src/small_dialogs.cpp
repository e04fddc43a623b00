// SPDX-License-Identifier: Apache-2.0
#include "widgets/small_dialogs.h"

#include "widgets/enter_moves_on.h"

#include "common/cp932.h"
#include "render/cursor_rules.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <algorithm>
#include <climits>
#include <memory>

namespace widgets {

namespace {

// The leading decimal digits of a text as "%d" reads them; 0 when there are none.
int leadingInt(const QString& text) {
    const auto match = QRegularExpression(QStringLiteral("^\\s*([-+]?\\d+)")).match(text);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const long long v = match.captured(1).left(10).toLongLong(&ok);
    return ok ? static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)) : 0;
}

// The native scan code of the "-" key right of "0" (X11 and Wayland give the XKB key code).
#ifdef Q_OS_WIN
constexpr quint32 kMinusScanCode = 0x0C;
#else
constexpr quint32 kMinusScanCode = 20;
#endif

} // namespace

bool isShiftMinus(const QKeyEvent* k) {
    if (!(k->modifiers() & Qt::ShiftModifier) || (k->modifiers() & Qt::KeypadModifier))
        return false;
    // The physical key decides: its character depends on the layout ("=" on a Japanese one,
    // "_" on a US one), and Shift+0 gives "=" on a German one.
    if (k->nativeScanCode() != 0) return k->nativeScanCode() == kMinusScanCode;
    // Without a scan code (a synthesised key), the characters the key gives.
    return k->key() == Qt::Key_Minus || k->key() == Qt::Key_Underscore || k->key() == Qt::Key_Equal;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

void EnterMovesFocusDialog::keyPressEvent(QKeyEvent* event) {
    if (enterMovesFocus_ && isEnterKey(event->key()) && qobject_cast<QLineEdit*>(focusWidget())) {
        focusNextControl(focusWidget());
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- TSetCmntDlg

TSetCmntDlg::TSetCmntDlg(QWidget* parent) : EnterMovesFocusDialog(parent) {
    setObjectName(QStringLiteral("SetCmntDlg"));
    setFixedSize(384, 112);
    label = widgets::label(this, "Label1", QStringLiteral("ﾌｧｲﾙｺﾒﾝﾄ (最大 63 半角文字.)"),
                           QRect(12, 10, 360, 16));
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edtCmnt"));
    edit->setGeometry(12, 32, 360, 22);
    okButton = button(this, "OKBtn", QStringLiteral("OK"), QRect(110, 72, 75, 25));
    cancelButton = button(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"), QRect(200, 72, 75, 25));
    okButton->setDefault(true);
    setWindowTitle(QStringLiteral("ﾌｧｲﾙｺﾒﾝﾄの設定"));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // At most 63 bytes of code page 932: a longer text goes back to the last one that fitted.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (mca::toCp932(text).size() <= 63) {
            lastValid_ = text;
        } else {
            const int caret = edit->cursorPosition();
            edit->setText(lastValid_);
            edit->setCursorPosition(std::min<int>(caret, lastValid_.size()));
        }
    });
}

void TSetCmntDlg::setTexts(const QString& caption, const QString& labelText) {
    setWindowTitle(caption);
    label->setText(labelText);
}

void TSetCmntDlg::setComment(const QString& comment) {
    const QString fitted = mca::fromCp932(mca::toCp932(comment, 63));
    lastValid_ = fitted;
    edit->setText(fitted);
}

QString TSetCmntDlg::comment() const {
    return edit->text();
}

// ---- TOKRightDlg1

TOKRightDlg1::TOKRightDlg1(QWidget* parent) : EnterMovesFocusDialog(parent) {
    beep = [] { QApplication::beep(); };
    setObjectName(QStringLiteral("OKRightDlg1"));
    setWindowTitle(QStringLiteral("ﾃｷｽﾄﾃﾞｰﾀのｺﾋﾟｰ"));
    setFixedSize(200, 112);
    lowerLabel = label(this, "Label1", QStringLiteral("開始ﾁｬﾝﾈﾙ"), QRect(12, 14, 76, 16));
    upperLabel = label(this, "Label2", QStringLiteral("終了ﾁｬﾝﾈﾙ"), QRect(12, 42, 76, 16));
    auto field = [this](const char* name, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(92, y, 96, 22);
        // A change to a text that is not a number goes back to the previous text and caret.
        auto previous = std::make_shared<std::pair<QString, int>>();
        connect(e, &QLineEdit::textChanged, this, [this, e, previous](const QString& text) {
            static const QRegularExpression digits(QStringLiteral("^\\d*$"));
            static const QRegularExpression decimal(QStringLiteral("^\\d*(\\.\\d*)?$"));
            if ((decimals_ ? decimal : digits).match(text).hasMatch()) {
                *previous = {text, e->cursorPosition()};
                return;
            }
            const QSignalBlocker block(e);
            e->setText(previous->first);
            e->setCursorPosition(previous->second);
            if (beep) beep();
        });
        return e;
    };
    lowerEdit = field("Edit1", 10);
    upperEdit = field("Edit2", 38);
    okButton = button(this, "OKBtn", QStringLiteral("OK"), QRect(12, 76, 75, 25));
    cancelButton = button(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"), QRect(100, 76, 75, 25));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TOKRightDlg1::setTexts(const QString& caption, const QString& lower, const QString& upper) {
    setWindowTitle(caption);
    lowerLabel->setText(lower);
    upperLabel->setText(upper);
}

void TOKRightDlg1::setNumberMode(bool decimals) {
    decimals_ = decimals;
}

void TOKRightDlg1::setMaxLength(int characters) {
    lowerEdit->setMaxLength(characters);
    upperEdit->setMaxLength(characters);
}

void TOKRightDlg1::useTextCopyLayout() {
    lowerEdit->setGeometry(92, lowerEdit->y(), 65, lowerEdit->height());
    upperEdit->setGeometry(92, upperEdit->y(), 65, upperEdit->height());
    okButton->move(12, okButton->y());
    cancelButton->move(100, cancelButton->y());
    setMaxLength(4);
    setNumberMode(false);
}

void TOKRightDlg1::useCursorJumpLayout() {
    setFixedSize(195, 116);
    upperLabel->hide();
    upperEdit->hide();
    okButton->move(12, 56);
    cancelButton->move(100, 56);
    setMaxLength(10);
    setNumberMode(true);
}

std::pair<int, int> TOKRightDlg1::values() const {
    return {leadingInt(lowerEdit->text()), leadingInt(upperEdit->text())};
}

// ---- TClearRoiDlg

TClearRoiDlg::TClearRoiDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ClearRoiDlg"));
    setWindowTitle(QStringLiteral("ﾛｲ消去"));
    setFixedSize(200, 112);
    allButton = new QRadioButton(QStringLiteral("全ロイ(&A)"), this);
    allButton->setObjectName(QStringLiteral("RadioButton1"));
    allButton->setGeometry(24, 12, 160, 20);
    currentButton = new QRadioButton(QStringLiteral("現在のロイ(&C)"), this);
    currentButton->setObjectName(QStringLiteral("RadioButton2"));
    currentButton->setGeometry(24, 38, 160, 20);
    currentButton->setChecked(true);
    okButton = button(this, "OKBtn", QStringLiteral("OK"), QRect(12, 76, 75, 25));
    cancelButton = button(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"), QRect(104, 76, 75, 25));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TClearRoiDlg::setTexts(const QString& caption, const QString& all, const QString& current) {
    setWindowTitle(caption);
    allButton->setText(all);
    currentButton->setText(current);
}

bool TClearRoiDlg::allChosen() const {
    return allButton->isChecked();
}

// ---- TFrmNaturalCh

TFrmNaturalCh::TFrmNaturalCh(QWidget* parent, bool overlapColumn)
    : QWidget(parent, Qt::Tool), columns_(overlapColumn ? 3 : 2) {
    setObjectName(QStringLiteral("FrmNaturalCh"));
    setWindowTitle(QStringLiteral("Natural Channel"));
    grid_ = new QTableWidget(12, columns_, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setFocusPolicy(Qt::NoFocus);
    const int widths[3] = {32, 64, 62};
    const char* titles[3] = {" Ch ", "     data", "      Ovr"};
    QFont f = grid_->font();
    f.setPixelSize(11);
    grid_->setFont(f);
    for (int c = 0; c < columns_; ++c) {
        grid_->setColumnWidth(c, widths[c]);
        grid_->setItem(0, c, new QTableWidgetItem(QString::fromLatin1(titles[c])));
        for (int r = 1; r < 12; ++r) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, item);
        }
    }
    for (int r = 0; r < 12; ++r) grid_->setRowHeight(r, 16);
    // With the overlap column the grid is 102 pixels wide (it scrolls its third column) and the
    // window 9 pixels wider; without it the two columns fit.
    const int gridWidth = overlapColumn ? 102 : 32 + 64 + 4;
    grid_->setGeometry(0, 0, gridWidth, 12 * 16 + 4);
    setFixedSize(gridWidth + (overlapColumn ? 9 : 0), 12 * 16 + 4);
}

void TFrmNaturalCh::updateView(std::span<const int32_t> counts, int32_t cursor, int32_t start,
                               int32_t width) {
    const int32_t centre = render::naturalChannelCentre(cursor, start, width);
    for (int r = 1; r <= 11; ++r) {
        for (int c = 1; c < columns_; ++c) grid_->item(r, c)->setText(QString());
        const int64_t ch = static_cast<int64_t>(centre) - 6 + r;
        if (ch < 0 || ch >= static_cast<int64_t>(counts.size())) {
            grid_->item(r, 0)->setText(QString());
            continue;
        }
        grid_->item(r, 0)->setText(QString::number(ch));
        grid_->item(r, 1)->setText(
            QString::asprintf("%10ld", static_cast<long>(counts[static_cast<std::size_t>(ch)])));
    }
}

QString TFrmNaturalCh::channelText(int row) const {
    return grid_->item(row, 0)->text();
}
QString TFrmNaturalCh::countText(int row) const {
    return grid_->item(row, 1)->text();
}

} // namespace widgets
