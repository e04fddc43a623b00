// SPDX-License-Identifier: Apache-2.0
// Plotwerk's window: the usage text without arguments, otherwise the frame and dot size dialog
// that prints the plot page and ends the program.
#pragma once

#include "plot_args.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class Prompt;
}

namespace plotwerk {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(const QStringList& arguments, platform::Prompt& prompt, const QString& startupFolder,
           QWidget* parent = nullptr);

    // Reads the arguments and the spectrum file and lays out the window. False after an error
    // box: the program ends without showing the window.
    bool start();
    // Prints the page with the dialog's sizes and closes the window.
    void print();

    bool usageOnly() const { return usage_; }
    const PlotParams& params() const { return params_; }
    // What the last print produced (a PDF path or a printer name); empty before printing.
    QString printedTo() const { return printedTo_; }
    // The text that names the PDF a print went to when there was no printer.
    static QString pdfNotice(const QString& path);
    // How long the window shows that text after an automatic (F=) print before it closes.
    static constexpr int kPdfNoticeMs = 4000;

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* messageLabel = nullptr;

private:
    void buildUsage();
    void buildDialog();

    QStringList arguments_;
    platform::Prompt& prompt_;
    QString startupFolder_;
    PlotParams params_;
    Spectrum spectrum_;
    bool usage_ = false;
    QString printedTo_;
};

} // namespace plotwerk
