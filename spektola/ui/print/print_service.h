// SPDX-License-Identifier: Apache-2.0
// Printing on the system's default printer through Qt's print support. Without a printer, or
// when the printer cannot be begun, the document is written as a PDF file with a unique name in
// the start-up folder and the status bar says where.
#pragma once

#include "widgets/dialog_runner.h"

#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace spektola::ui {

class PrintService {
public:
    PrintService(QWidget* window, widgets::DialogRunner& execDialog,
                 std::function<QString()> startupFolder,
                 std::function<void(const QString&)> status);
    ~PrintService();

    using Draw = std::function<void(QPagedPaintDevice& device, QPainter& painter)>;
    // Prints one document named `jobName` (the print dialog first when `askDialog` and a printer
    // is installed; copies are the printer's). Returns false when the operator cancelled or the
    // document could not be begun (the status bar says so).
    bool print(const QString& jobName, bool askDialog, const Draw& draw);
    // The printer setup dialog ("Printer setup"); its settings hold for the next documents.
    void printerSetup();

    // Where the last document went: a PDF path, or empty when it went to a printer.
    QString lastPdf() const { return lastPdf_; }
    QString lastMessage() const { return lastMessage_; }

private:
    QWidget* window_;
    widgets::DialogRunner& execDialog_;
    std::function<QString()> startupFolder_;
    std::function<void(const QString&)> status_;
    std::unique_ptr<QPrinter> printer_;
    QString lastPdf_;
    QString lastMessage_;
};

// A file name in `folder` that did not exist, created empty so that no other document takes
// it: `base`.pdf, `base`-2.pdf, ...
QString reservePdfName(const QString& folder, const QString& base);

} // namespace spektola::ui
