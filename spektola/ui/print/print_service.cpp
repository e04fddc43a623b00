// SPDX-License-Identifier: Apache-2.0
#include "print_service.h"

#include <QDir>
#include <QFile>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace spektola::ui {

QString reservePdfName(const QString& folder, const QString& base) {
    const QDir dir(folder);
    QString safe = base;
    safe.replace(u'/', u'_');
    for (int n = 1; n < 100000; ++n) {
        const QString name =
            n == 1 ? safe + QStringLiteral(".pdf") : QStringLiteral("%1-%2.pdf").arg(safe).arg(n);
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file.fileName();
    }
    return {};
}

PrintService::PrintService(QWidget* window, widgets::DialogRunner& execDialog,
                           std::function<QString()> startupFolder,
                           std::function<void(const QString&)> status)
    : window_(window), execDialog_(execDialog), startupFolder_(std::move(startupFolder)),
      status_(std::move(status)), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

PrintService::~PrintService() = default;

void PrintService::printerSetup() {
    if (QPrinterInfo::defaultPrinter().isNull()) printer_->setOutputFormat(QPrinter::PdfFormat);
    QPageSetupDialog dialog(printer_.get(), window_);
    dialog.setWindowTitle(QStringLiteral("Printer setup"));
    execDialog_(dialog);
}

bool PrintService::print(const QString& jobName, bool askDialog, const Draw& draw) {
    lastPdf_.clear();
    QPrinter& printer = *printer_;
    printer.setDocName(jobName);
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    QPainter painter;
    bool begun = false;
    if (!info.isNull()) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        if (printer.printerName().isEmpty()) printer.setPrinterName(info.printerName());
        if (askDialog) {
            QPrintDialog dialog(&printer, window_);
            if (execDialog_(dialog) != QDialog::Accepted) return false;
        }
        printer.setResolution(600);
        begun = printer.outputFormat() == QPrinter::NativeFormat ? painter.begin(&printer) : false;
        if (begun)
            lastMessage_ =
                QStringLiteral("Printed \"%1\" on %2").arg(jobName, printer.printerName());
    }
    if (!begun) {
        // QPainter::begin fails without a word when there is no printer: the PDF keeps the text.
        const QString folder = startupFolder_ ? startupFolder_() : QString();
        lastPdf_ = reservePdfName(folder.isEmpty() ? QStringLiteral(".") : folder, jobName);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(lastPdf_);
        printer.setResolution(600);
        begun = !lastPdf_.isEmpty() && painter.begin(&printer);
        lastMessage_ =
            begun ? QStringLiteral("No printer: \"%1\" written to %2").arg(jobName, lastPdf_)
                  : QStringLiteral("\"%1\" could not be printed or written to %2")
                        .arg(jobName, lastPdf_.isEmpty() ? folder : lastPdf_);
        if (!begun && !lastPdf_.isEmpty()) QFile::remove(lastPdf_);
    }
    if (begun) {
        draw(printer, painter);
        painter.end();
    }
    printer.setOutputFileName(QString());
    if (status_) status_(lastMessage_);
    return begun;
}

} // namespace spektola::ui
