// SPDX-License-Identifier: Apache-2.0
// Where a printed document goes: the default printer, or a PDF file when there is none.
#pragma once

#include <QString>

class QPainter;
class QPrinter;

namespace plotwerk {

struct PrintTarget {
    bool begun = false; // the painter is active on the printer
    QString pdfPath;    // set when the document goes to a PDF file
    QString printer;    // the printer's name otherwise
};

// A file name in `folder` that did not exist: `base`.pdf, `base`-2.pdf, ... The file is created
// empty so that a second caller cannot take the same name.
QString reservePdfName(const QString& folder, const QString& base);

// Begins `painter` on `printer` at 600 dpi on the default printer. With no printer, or when the
// printer cannot be begun, the document is written to a PDF in `folder` named after `jobName`.
PrintTarget beginPrint(QPrinter& printer, QPainter& painter, const QString& jobName,
                       const QString& folder);

} // namespace plotwerk
