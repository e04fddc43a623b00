#include "ui/files/file_dialogs.h"

#include "common/cp932.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <memory>

namespace spektola::ui {

namespace {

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

// The leading decimal digits of a text as "%d" reads them; 0 when there are none.
int leadingInt(const QString& text) {
    const auto match = QRegularExpression(QStringLiteral("^\\s*([-+]?\\d+)")).match(text);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const long long v = match.captured(1).left(10).toLongLong(&ok);
    return ok ? static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)) : 0;
}

} // namespace

void EnterMovesFocusDialog::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        qobject_cast<QLineEdit*>(focusWidget())) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- TSetCmntDlg

TSetCmntDlg::TSetCmntDlg(QWidget* parent) : EnterMovesFocusDialog(parent) {
    setObjectName(QStringLiteral("SetCmntDlg"));
    setFixedSize(384, 112);
    label = ::spektola::ui::label(this, "Label1", QStringLiteral("ﾌｧｲﾙｺﾒﾝﾄ (最大 63 半角文字.)"),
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

// ---- TfrmOutPDlg

TfrmOutPDlg::TfrmOutPDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOutPDlg"));
    setWindowTitle(QStringLiteral("OutPut Parameter"));
    setFixedSize(280, 132);
    outputGroup = new QGroupBox(QStringLiteral("Output Parameter"), this);
    outputGroup->setObjectName(QStringLiteral("GroupBox1"));
    outputGroup->setGeometry(4, 4, 133, 86);
    auto check = [this](const char* name, const QString& text, int y) {
        auto* c = new QCheckBox(text, outputGroup);
        c->setObjectName(QLatin1String(name));
        c->setGeometry(8, y, 120, 20);
        c->setChecked(true);
        return c;
    };
    header = check("chkHeader", QStringLiteral("Header"), 18);
    oneRow = check("chkOneRow", QStringLiteral("one Row list"), 40);
    channelNumbers = check("chkChNumber", QStringLiteral("Add ch number"), 62);

    compressGroup = new QGroupBox(QStringLiteral("Compress Rate"), this);
    compressGroup->setObjectName(QStringLiteral("GroupBox2"));
    compressGroup->setGeometry(142, 4, 133, 86);
    auto rate = [this](const char* name, const QString& caption, int y) {
        label(compressGroup, "", caption, QRect(8, y, 50, 20));
        auto* box = new QComboBox(compressGroup);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(64, y, 60, 22);
        for (int i = 1; i <= 64; ++i) box->addItem(QString::number(i));
        return box;
    };
    xAxis = rate("cmbXAxis", QStringLiteral("X Axis"), 22);
    yAxis = rate("cmbYAxis", QStringLiteral("Y Axis"), 52);

    okButton = button(this, "OKBtn", QStringLiteral("Ok"), QRect(60, 98, 75, 25));
    cancelButton = button(this, "CancelBtn", QStringLiteral("Cancel"), QRect(146, 98, 75, 25));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOutPDlg::hideCompressRate() {
    compressGroup->hide();
    okButton->setGeometry(4, okButton->y(), 61, okButton->height());
    cancelButton->setGeometry(70, cancelButton->y(), 61, cancelButton->height());
    setFixedSize(144, height());
}

mca::AsciiOptions TfrmOutPDlg::options() const {
    return {header->isChecked(), oneRow->isChecked(), channelNumbers->isChecked()};
}

int TfrmOutPDlg::xRate() const {
    return xAxis->currentIndex() + 1;
}
int TfrmOutPDlg::yRate() const {
    return yAxis->currentIndex() + 1;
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

// ---- TChngRoiColDlg

const std::array<QRgb, 8>& TChngRoiColDlg::swatchColours() {
    static const std::array<QRgb, 8> colours = {
        qRgb(0, 0, 255),   qRgb(255, 0, 0),   qRgb(255, 0, 255),   qRgb(0, 255, 0),
        qRgb(0, 255, 255), qRgb(255, 255, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    return colours;
}

TChngRoiColDlg::TChngRoiColDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChngRoiColDlg"));
    setWindowTitle(QStringLiteral("ﾛｲ色設定"));
    setFixedSize(232, 150);
    roiLabel =
        ::spektola::ui::label(this, "lblRoiNo", QStringLiteral("ROI #"), QRect(12, 10, 80, 16));
    label =
        ::spektola::ui::label(this, "Label1", QStringLiteral("設定色 :"), QRect(100, 10, 60, 16));
    sampleBox = new QFrame(this);
    sampleBox->setObjectName(QStringLiteral("shpSample"));
    sampleBox->setGeometry(164, 8, 56, 20);
    sampleBox->setFrameShape(QFrame::Box);
    sampleBox->setAutoFillBackground(true);
    for (int i = 0; i < 8; ++i) {
        auto* s = new QPushButton(this);
        s->setObjectName(QStringLiteral("Swatch%1").arg(i));
        s->setGeometry(12 + 26 * i, 44, 24, 24);
        s->setAutoDefault(false);
        s->setStyleSheet(
            QStringLiteral("background-color: %1;").arg(QColor(swatchColours()[i]).name()));
        connect(s, &QPushButton::clicked, this, [this, i] { chooseSwatch(i); });
        swatches[static_cast<std::size_t>(i)] = s;
    }
    okButton = button(this, "OKBtn", QStringLiteral("OK"), QRect(28, 110, 75, 25));
    cancelButton = button(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"), QRect(128, 110, 75, 25));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TChngRoiColDlg::setTexts(const QString& caption, const QString& labelText) {
    setWindowTitle(caption);
    label->setText(labelText);
}

void TChngRoiColDlg::setRoi(int number, QRgb colour) {
    roiLabel->setText(QStringLiteral("ROI # %1").arg(number));
    sample_ = colour;
    QPalette p = sampleBox->palette();
    p.setColor(QPalette::Window, QColor(colour));
    sampleBox->setPalette(p);
}

void TChngRoiColDlg::chooseSwatch(int index) {
    if (index < 0 || index >= 8) return;
    const int number = roiLabel->text().mid(6).toInt();
    setRoi(number, swatchColours()[static_cast<std::size_t>(index)]);
}

} // namespace spektola::ui
