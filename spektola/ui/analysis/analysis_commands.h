// SPDX-License-Identifier: Apache-2.0
// The analysis commands of the main window: peak search and automatic calibration, two-point and
// multi-point calibration, the energy-table editor, FWHM and peak channel, constant, module and
// file arithmetic and smoothing. Each runs the analysis rules on a copy of a slot, shows their
// dialogs and notices, and writes the results back into the data store (slot 1 through the
// module's lock), the ROI table and the plot. The commands are bound to the command table's rows,
// so the pop-up twins run the same handlers. They reach the main window through its port.
#pragma once

#include "acquisition/slot_copy.h"
#include "analysis/calc_module.h"
#include "analysis/calibration_check.h"
#include "analysis/manual_calibration.h"
#include "analysis/notice.h"
#include "analysis/report.h"
#include "ui/analysis/analysis_dialogs.h"
#include "ui/analysis/analysis_port.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace platform {
class Prompt;
enum class MessageButtons;
enum class MessageResult;
} // namespace platform

namespace analysis {
struct CalcSlotResult;
struct PeakSearchResult;
struct PeakFindParams;
} // namespace analysis

namespace spektola::files {
class Clipboard;
}

namespace spektola::ui {

struct ActivityContext;

class AnalysisCommands : public QObject, private AnalysisDialogOwner {
    Q_OBJECT
public:
    AnalysisCommands(AnalysisPort& form, platform::Prompt& prompt);
    ~AnalysisCommands() override;

    // Commands (bound to their rows by the constructor).
    void peakSearch();
    void autoCalibration();
    void twoPointCalibration();
    void multiPointCalibration();
    void energyTable();
    void fwhm();
    void peakChannel();
    void constantArithmetic();
    void moduleArithmetic();
    void fileArithmetic();
    void smoothing(int points);
    // Beside them: the efficiency calibration and the activity report windows.
    void efficiencyCalibration();
    void activityReport();
    // The peak fit window on the slot shown (peak_fit_command.cpp).
    void peakFit();

private:
    struct Paused;
    platform::MessageResult show(const analysis::Notice& notice,
                                 std::optional<platform::MessageButtons> buttons = {});
    QString languageText(int entry, const char* builtIn) const;
    int currentSlot() const;
    SlotCopy copyOf(int slot) const;
    // The calculation module over a copy of the slot, its name and the start-up folder.
    analysis::CalcModule calcModuleOf(int slot) const;
    mca::EnergyCalibration coefficientsOf(int slot) const;
    // The coefficients into the slot's record and the setup record.
    void storeCoefficients(int slot, const mca::EnergyCalibration& coef);
    // The calculation slot's counts, where the arithmetic and smoothing write their result; the
    // rest of the result goes in with storeCalcSlot.
    std::span<int32_t, kChannels> calcCounts();
    void storeCalcSlot(const analysis::CalcSlotResult& result);
    // The check view; true on OK (a read-only view always gives true).
    bool checkCalibration(const analysis::CalibrationCheck& check, bool readOnly);
    // The report of a search on the current slot, with the file names whole (the work record
    // holds at most 63 characters of each).
    analysis::ReportInput reportInput(const analysis::PeakSearchResult& result,
                                      const analysis::PeakFindParams& params) const;
    void copyReport(const analysis::PeakSearchResult& result,
                    const analysis::PeakFindParams& params);
    std::optional<std::string> askFile(const char* title, const char* filter);
    void redraw();
    void beep();
    ActivityContext activityContext();

    // AnalysisDialogOwner
    int cursorChannel() const override;
    void readGridText(TOKBottomDlg5& dialog) override;
    void writeGridText(TOKBottomDlg5& dialog) override;
    void newGrid(TOKBottomDlg5& dialog) override;
    bool acceptGrid(TOKBottomDlg5& dialog) override;
    void referEnergyTable(TUserEngForm& form) override;
    bool acceptEnergyTable(TUserEngForm& form) override;

    AnalysisPort& form_;
    platform::Prompt& prompt_;
    std::unique_ptr<files::Clipboard> clipboard_;
    class MainActivityPort;
    std::unique_ptr<MainActivityPort> activityPort_;
    QPointer<TOKBottomDlg4> twoPoint_;
    QPointer<TOKBottomDlg5> multiPoint_;
    QPointer<QWidget> efficiencyWindow_;
    QPointer<QWidget> activityWindow_;
    QPointer<QWidget> peakFitWindow_;
    int twoPointTarget_ = 1;
    std::optional<analysis::CalibrationCheck> pendingCheck_;
    // The energy table editor's save, taken by its OK: the file and the table.
    std::string energySavePath_;
    analysis::EnergyTable energyTable_{};
};

} // namespace spektola::ui
