// SPDX-License-Identifier: Apache-2.0
// The peak fit window that both programs open on a spectrum (Spektola on the slot shown, Polymon
// on the monitor's module): the spectrum with the fitted curves and, under it, the residuals of
// the fit; the fitted peaks with their uncertainties, chi-square per degree of freedom, flags and
// labels; the nuclides they show with a confidence. The tables go to the clipboard, a printer and
// a CSV file, the picture to PNG or SVG. A click on a peak's row moves the program's cursor to it
// (through the port) and the window's own marker.
#pragma once

#include "analysis/activity.h"
#include "analysis/peak_fit.h"
#include "analysis/peak_identify.h"
#include "common/spectrum.h"
#include "widgets/dialog_runner.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <span>
#include <vector>

class QCheckBox;
class QLabel;
class QPagedPaintDevice;
class QPainter;
class QTableWidget;

namespace platform {
class Prompt;
}

namespace widgets {

// The spectrum of a record for the window: its channels (by the mode's memory size), counts and
// energy polynomial. Neither live time nor a calibration is needed: without an increasing energy
// calibration the coefficients stay as they are and the window fits in channels, naming no
// nuclide.
// Negative counts (a calculation slot's) are shown and fitted as 0.
mca::Spectrum peakFitSpectrum(const mca::McaStatus& record, std::span<const int32_t> counts);

// What the window asks of the program that opens it; every member may stay empty.
struct PeakFitPort {
    // Moves the program's cursor to a channel (empty: only the window's marker moves).
    std::function<void(int channel)> moveCursor;
    // Puts text on the clipboard (empty: the system clipboard).
    std::function<void(const QString& text)> copyText;
    // Prints a document through the program's print path (empty: a print dialog through the
    // dialog runner and the default printer).
    using Draw = std::function<void(QPagedPaintDevice& device, QPainter& painter)>;
    std::function<void(const QString& jobName, const Draw& draw)> print;
};

// The spectrum over a channel range with the fitted model of each region, its continuum and the
// window's marker; below, the residuals (counts - model) / sqrt(model) of the fitted channels.
class PeakFitPlot : public QWidget {
public:
    explicit PeakFitPlot(QWidget* parent = nullptr);
    // `energyAxis`: the axis in keV of the fit's scale (otherwise in channels).
    void setData(const mca::Spectrum* spectrum, const analysis::PeakFitResult* fit,
                 bool energyAxis = true);
    void setRange(int first, int last);
    void setLog(bool log);
    void setMarker(int channel); // -1: none
    int first() const { return first_; }
    int last() const { return last_; }
    // Draws the plot into `area` of any paint device (screen, image, SVG, printer).
    void draw(QPainter& painter, const QRect& area) const;
    QSize sizeHint() const override { return {760, 380}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const mca::Spectrum* spectrum_ = nullptr;
    const analysis::PeakFitResult* fit_ = nullptr;
    int first_ = 0, last_ = 0;
    bool energyAxis_ = true;
    bool log_ = true;
    int marker_ = -1;
};

class PeakFitWindow : public QDialog {
    Q_OBJECT
public:
    // Fits `spectrum` at once; `name` titles the window and its reports. The nuclide library is
    // read from the program's data folders (`startupFolder` first).
    PeakFitWindow(mca::Spectrum spectrum, QString name, PeakFitPort port, platform::Prompt& prompt,
                  DialogRunner& runDialog, QString startupFolder, QWidget* parent = nullptr);

    const analysis::PeakFitResult& result() const { return fit_; }
    const std::vector<analysis::IdentifiedNuclide>& nuclides() const { return nuclides_; }
    QTableWidget* peakTable() const { return peaks_; }
    QTableWidget* nuclideTable() const { return nuclideTable_; }
    PeakFitPlot* plot() const { return plot_; }
    int markerChannel() const { return marker_; }
    QString message() const; // the status line

    // The tables as tab-separated text (the clipboard's and the printer's) and as CSV.
    QString tableText() const;
    QString csvText() const;

    // Commands of the window's buttons; the file choosers go through the prompt.
    void choosePeak(int row);
    void showWhole();
    void copyTables();
    void print();
    bool exportCsv();
    bool exportCsv(const QString& path);
    bool savePicture();
    bool savePicture(const QString& path); // .svg: SVG, otherwise an image by its suffix

private:
    void fit(const QString& startupFolder);
    void fillTables();
    void paintReport(QPagedPaintDevice& device, QPainter& painter) const;
    void fail(const QString& text);

    mca::Spectrum spectrum_;
    QString name_;
    PeakFitPort port_;
    platform::Prompt& prompt_;
    DialogRunner& runDialog_;
    bool calibrated_ = true; // an increasing energy calibration (otherwise channels)
    analysis::PeakFitResult fit_;
    analysis::EnergyRecalibration recalibration_;
    std::vector<analysis::IdentifiedNuclide> nuclides_;
    QString libraryError_;
    QString lastDir_;
    int marker_ = -1;
    bool choosing_ = false;  // choosePeak() makes the row current itself
    int changedRow_ = -1;    // the row just made current, until the event is handled
    bool skipClick_ = false; // the press made the row current: its click moves nothing more
    PeakFitPlot* plot_;
    QCheckBox* logBox_;
    QTableWidget* peaks_;
    QTableWidget* nuclideTable_;
    QLabel* calibration_;
    QLabel* status_;
};

} // namespace widgets
