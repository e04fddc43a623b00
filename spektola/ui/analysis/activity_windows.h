// SPDX-License-Identifier: Apache-2.0
// The activity windows of the Calc menu: the efficiency calibration from a spectrum of a
// certified source (the curve with its points, residuals and uncertainty band; saved as an
// efficiency file) and the activity report of a spectrum (clipboard and printer).
#pragma once

#include "acquisition/slot_copy.h"
#include "analysis/activity.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace platform {
class Prompt;
}

namespace spektola::ui {

// What the windows ask of the main window.
class ActivityPort {
public:
    virtual ~ActivityPort() = default;
    virtual SlotCopy slot() const = 0;              // a copy of the slot shown now
    virtual void copyText(const QString& text) = 0; // to the clipboard
    // Prints the lines in columns (only where canPrint()).
    virtual bool canPrint() const { return false; }
    virtual void print(const QString& /*jobName*/, const QStringList& /*lines*/) {}
};

// What the windows take from the main window when they open.
struct ActivityContext {
    platform::Prompt& prompt;
    ActivityPort& port;
    QString slotName; // the slot's file name, for the report
    QString startupFolder;
};

// The nuclide library from the program's data folders (start-up folder, installed share folder,
// the build tree's data folder beside bin/).
analysis::NuclideLibraryRead programNuclideLibrary(const QString& startupFolder);

// Log-log plot of an efficiency curve: the ±1 σ band, the curve, the points with their error
// bars (hollow: not used in the fit) and, below, the residuals in percent.
class EfficiencyPlot : public QWidget {
public:
    explicit EfficiencyPlot(QWidget* parent = nullptr);
    void setData(std::optional<analysis::EfficiencyCurve> curve,
                 std::vector<analysis::CalibrationLine> lines);
    QSize sizeHint() const override { return {640, 420}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<analysis::EfficiencyCurve> curve_;
    std::vector<analysis::CalibrationLine> lines_;
};

class EfficiencyWindow : public QDialog {
    Q_OBJECT
public:
    explicit EfficiencyWindow(ActivityContext context, QWidget* parent = nullptr);

    // Steps of the window, also for tests.
    bool loadCertificate(const QString& path);
    bool calibrate();
    bool save(const QString& path);
    const analysis::EfficiencyCalibration& result() const { return result_; }
    QString message() const;

private:
    void showResult();

    ActivityContext context_;
    std::vector<analysis::CertifiedActivity> certificate_;
    analysis::EfficiencyCalibration result_;
    QLineEdit* certificateEdit_;
    QLineEdit* detectorEdit_;
    QLineEdit* geometryEdit_;
    QSpinBox* orderBox_;
    EfficiencyPlot* plot_;
    QTableWidget* table_;
    QLabel* status_;
};

class ActivityWindow : public QDialog {
    Q_OBJECT
public:
    explicit ActivityWindow(ActivityContext context, QWidget* parent = nullptr);

    bool loadEfficiency(const QString& path);
    bool loadBackground(const QString& path); // empty path: none
    bool calculate();
    const analysis::ActivityReport& report() const { return report_; }
    QString reportText() const;
    QString message() const;
    void setReferenceDate(const QString& text);
    void setSampleAmount(double amount, bool volume); // 0: none
    // Net areas from the peak fit instead of the regions' own measure.
    void setFittedAreas(bool fitted);

private:
    void showReport();

    ActivityContext context_;
    std::optional<analysis::EfficiencyCurve> efficiency_;
    QString efficiencyName_;
    std::optional<analysis::AnalysisSpectrum> background_;
    analysis::ActivityReport report_;
    QLineEdit* efficiencyEdit_;
    QLineEdit* backgroundEdit_;
    QLineEdit* referenceEdit_;
    QDoubleSpinBox* amountBox_;
    QComboBox* amountUnit_;
    QComboBox* showBox_;
    QRadioButton* regionAreas_;
    QRadioButton* fittedAreas_;
    QTableWidget* table_;
    QLabel* status_;
};

// The tab-separated report lines in padded columns, for a printer.
QStringList columnsOf(const QString& tabbedText);

} // namespace spektola::ui
