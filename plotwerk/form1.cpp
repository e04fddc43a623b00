// SPDX-License-Identifier: Apache-2.0
#include "form1.h"

#include "plot_page.h"
#include "print_target.h"

#include "platform/prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace plotwerk {

namespace {

const QString kErrorText = QStringLiteral("The error occurred!");

// Digits with at most one "." are kept; any other key is refused with a beep.
class SizeEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString t = event->text();
        const bool editing = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Left ||
                             event->key() == Qt::Key_Right || event->key() == Qt::Key_Tab ||
                             event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (!editing && (t.size() != 1 || !(t[0].isDigit() || t[0] == u'.'))) {
            QApplication::beep();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

double cNumber(const QString& text, double fallback) {
    const QByteArray bytes = text.toLatin1();
    double v = fallback;
    if (std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v).ec != std::errc())
        return fallback;
    return v;
}

QString shortestText(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

} // namespace

TForm1::TForm1(const QStringList& arguments, platform::Prompt& prompt, const QString& startupFolder,
               QWidget* parent)
    : QWidget(parent), arguments_(arguments), prompt_(prompt), startupFolder_(startupFolder) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("PrintPlot Data V.1.0.0.1 Win"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

bool TForm1::start() {
    const ParsedArgs parsed = parseArguments(arguments_);
    params_ = parsed.params;
    if (parsed.kind == ArgsKind::Usage) {
        usage_ = true;
        buildUsage();
        return true;
    }
    if (parsed.kind == ArgsKind::Invalid) {
        prompt_.message(kErrorText + u'\n' + parsed.error, QStringLiteral("Plotwerk"),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return false;
    }
    std::optional<Spectrum> read = readSpectrum(params_.path);
    if (!read) {
        prompt_.message(kErrorText + u'\n' + params_.path, QStringLiteral("Open File"),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return false;
    }
    spectrum_ = *read;
    buildDialog();
    if (params_.autoPrint) QTimer::singleShot(0, this, [this] { print(); });
    return true;
}

void TForm1::buildUsage() {
    setFixedSize(200, 107);
    auto* text = new QLabel(QStringLiteral("Can use in Spektola !"), this);
    text->move(20, 20);
    text->adjustSize();
    messageLabel = text;
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(67, 47, 75, 25);
    connect(okButton, &QPushButton::clicked, this, &QWidget::close);
}

void TForm1::buildDialog() {
    setFixedSize(260, 150);
    const auto label = [this](const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->move(12, y);
        l->adjustSize();
    };
    const auto edit = [this](const QString& name, const QString& text, int y) {
        auto* e = new SizeEdit(text, this);
        e->setObjectName(name);
        e->setMaxLength(3);
        e->setToolTip(QStringLiteral("10 to 100"));
        // A change that leaves anything but digits with at most one "." takes the old text back.
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]*(\\.[0-9]*)?")), e));
        e->setGeometry(140, y - 3, 60, 22);
        return e;
    };
    label(QStringLiteral("Frame Size X (%) :"), 14);
    Edit1 = edit(QStringLiteral("Edit1"),
                 params_.autoPrint ? shortestText(params_.frameX) : QStringLiteral("100"), 14);
    label(QStringLiteral("Frame Size Y (%) :"), 42);
    Edit2 = edit(QStringLiteral("Edit2"),
                 params_.autoPrint ? shortestText(params_.frameY) : QStringLiteral("100"), 42);
    label(QStringLiteral("Dot Size (pixel) :"), 70);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int i = 1; i <= 99; ++i) ComboBox1->addItem(QString::number(i));
    ComboBox1->setCurrentIndex(params_.dotSize - 1);
    ComboBox1->setGeometry(140, 67, 60, 22);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(40, 110, 75, 25);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setGeometry(140, 110, 75, 25);
    connect(okButton, &QPushButton::clicked, this, &TForm1::print);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void TForm1::print() {
    // The F= values are taken whole; the edit boxes hold at most three characters of them.
    if (!params_.autoPrint) {
        params_.frameX = cNumber(Edit1->text(), 0.0);
        params_.frameY = cNumber(Edit2->text(), 0.0);
    }
    params_.dotSize = ComboBox1->currentIndex() + 1;

    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->hide();
    setFixedSize(178, 95);
    messageLabel = new QLabel(QStringLiteral("Print out now !"), this);
    messageLabel->move(40, 35);
    messageLabel->adjustSize();
    messageLabel->show();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();

    QPrinter printer(QPrinter::HighResolution);
    QPainter painter;
    const PrintTarget target =
        beginPrint(printer, painter, QStringLiteral("Plotwerk"), startupFolder_);
    if (target.begun) {
        drawPlotPage(painter, painter.device()->width(), painter.device()->height(), params_,
                     spectrum_);
        painter.end();
        printedTo_ = target.pdfPath.isEmpty() ? target.printer : target.pdfPath;
        std::printf("Plotwerk: printed to %s\n", printedTo_.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    QGuiApplication::restoreOverrideCursor();
    if (!target.begun) {
        prompt_.message(kErrorText + u'\n' + target.pdfPath, QStringLiteral("Print"),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        close();
        return;
    }
    if (target.pdfPath.isEmpty()) {
        close();
        return;
    }
    // Without a printer the page went to a file: the window says where before it closes (the
    // standard output is not seen when Spektola starts the program).
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    messageLabel->setText(pdfNotice(target.pdfPath));
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel->move(12, 12);
    messageLabel->adjustSize();
    setFixedSize(std::max(178, messageLabel->width() + 24), messageLabel->height() + 24);
    if (params_.autoPrint) {
        // A print started by F= runs unattended: no box to wait for, the window shows the path
        // for a few seconds.
        QTimer::singleShot(kPdfNoticeMs, this, &QWidget::close);
        return;
    }
    prompt_.message(pdfNotice(target.pdfPath), QStringLiteral("Plotwerk"),
                    platform::MessageIcon::Information, platform::MessageButtons::Ok);
    close();
}

QString TForm1::pdfNotice(const QString& path) {
    return QStringLiteral("No printer: the plot was saved as a PDF file\n") + path;
}

} // namespace plotwerk
