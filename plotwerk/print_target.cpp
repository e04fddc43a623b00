// SPDX-License-Identifier: Apache-2.0
#include "print_target.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace plotwerk {

QString reservePdfName(const QString& folder, const QString& base) {
    const QDir dir(folder);
    for (int n = 1; n < 100000; ++n) {
        const QString name =
            n == 1 ? base + QStringLiteral(".pdf") : QStringLiteral("%1-%2.pdf").arg(base).arg(n);
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file.fileName();
    }
    return {};
}

PrintTarget beginPrint(QPrinter& printer, QPainter& painter, const QString& jobName,
                       const QString& folder) {
    PrintTarget out;
    printer.setDocName(jobName);
    printer.setResolution(600);
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull() && printer.outputFormat() == QPrinter::NativeFormat) {
        printer.setPrinterName(info.printerName());
        printer.setResolution(600);
        if (painter.begin(&printer)) {
            out.begun = true;
            out.printer = info.printerName();
            return out;
        }
    }
    // QPainter::begin fails without a word when there is no printer: the PDF keeps the document.
    out.pdfPath = reservePdfName(folder, jobName);
    if (out.pdfPath.isEmpty()) return out;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.pdfPath);
    printer.setResolution(600);
    out.begun = painter.begin(&printer);
    return out;
}

} // namespace plotwerk
