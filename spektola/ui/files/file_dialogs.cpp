// SPDX-License-Identifier: Apache-2.0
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

using widgets::button;
using widgets::label;

} // namespace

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
    roiLabel = widgets::label(this, "lblRoiNo", QStringLiteral("ROI #"), QRect(12, 10, 80, 16));
    label = widgets::label(this, "Label1", QStringLiteral("設定色 :"), QRect(100, 10, 60, 16));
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
