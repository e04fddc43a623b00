// SPDX-License-Identifier: Apache-2.0
// TCalcModule: the peak search and the automatic energy calibration on a copy of one slot.
//
// A command copies the slot (record and 8192 counts) into a CalcModule, fills the peak-search
// dialog from initialForm(), reads it back with readForm(), lets the operator choose the files
// whose names start with "*", and then runs the steps below. Nothing here shows a dialog or
// touches the data store: every step returns a result that the window shows and applies.
//
// Peak search command:
//   1. calibrateForSearch() when the calibration switch is on: the calibration at sensitivity
//      10.0; the window shows the result's check view; OK keeps `coef` for the search.
//   2. peakSearch(params, calibration): the search at the dialog's sensitivity with the accepted
//      calibration (or the slot's own); the window prints or copies the report (report.h) and
//      applies the result with applyPeakSearch().
// Automatic calibration command:
//   autoCalibrate(params), the check view, then applyAutoCalibration() on OK.
#pragma once

#include "analysis/calibration_check.h"
#include "analysis/notice.h"
#include "analysis/peak_find_form.h"
#include "common/status_record.h"
#include "numbra/numbra.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace analysis {

struct RoiTable {
    std::array<int16_t, mca::kRoiTableSize> lower{};
    std::array<int16_t, mca::kRoiTableSize> upper{};
    std::array<int16_t, mca::kRoiTableSize> colour{};
};

struct CalibrationResult {
    bool ok = false;
    int32_t pairsUsed = 0; // matched pairs of the fit
    mca::EnergyCalibration coef = kDefaultRecordCalibration;
    CalibrationCheck check;
    // On failure: "Auto Energy Calib Calculation Error!" on three lines, title
    // "  ** Peak Find **", warning icon; nothing is stored.
    std::optional<Notice> error;
};

struct PeakSearchResult {
    // False: the search failed ("Peak Find Calculation DLL Error!"); nothing is stored.
    bool ok = false;
    std::optional<Notice> error;
    // The library's work record: parameters, file names, calibration, peaks. The report reads
    // it. Shared so that results copy cheaply.
    std::shared_ptr<const NumbraPeakWork> work;
    bool calibrationSwitch = false;
    // The new ROI table: entry 0 holds the number of peaks, entry k peak k.
    RoiTable roi;
    // A boundary or colour out of range ("Calcデータが範囲外です!", title "Calcエラー", warning
    // icon): the table holds the entries copied before it and zeros, the settings are not
    // updated and the ROI display is switched off.
    bool rangeViolation = false;
    std::optional<Notice> rangeNotice;
    // The search reached its peak limit before its stop limit: where it stopped and how to
    // reach the channels above (peakLimitNote, title "  ** Peak Find **", information icon),
    // for the window to show after the results are stored.
    std::optional<Notice> limitNotice;
    int16_t roiDisplay = 0;
    // Settings and coefficients to store (the slot's own after a range violation).
    mca::PeakSearchSettings settings{};
    float fwhmA = 0.0f;
    float fwhmB = 0.0f;
    mca::EnergyCalibration energy = kDefaultRecordCalibration;
};

struct AutoCalibrationResult {
    CalibrationResult calibration;
    mca::PeakSearchSettings settings{}; // the dialog's settings, stored with the coefficients
};

class CalcModule {
public:
    // Copies the record and up to 8192 counts (missing channels are 0). `dataFileName` is the
    // slot's file name for the report; `programFolder` holds the default tables.
    CalcModule(const mca::McaStatus& record, std::span<const int32_t> counts,
               std::string dataFileName, std::string_view programFolder);

    const mca::McaStatus& record() const { return record_; }
    const DefaultTables& defaults() const { return defaults_; }
    // Channels the library reads: the PHA memory size, limited to 0..8192.
    int32_t channelCount() const;

    // Dialog values from the slot's settings and the fixed extras, and the dialog texts.
    PeakFindParams params() const;
    PeakFindForm initialForm() const { return analysis::initialForm(params()); }

    // The calibration of the peak search: sensitivity 10.0, whatever the dialog says.
    CalibrationResult calibrateForSearch(const PeakFindParams& params) const;
    // The peak search with `calibration` (nothing: the slot's own coefficients). `calibPairs`
    // goes into the work record for the report.
    PeakSearchResult peakSearch(const PeakFindParams& params,
                                const std::optional<mca::EnergyCalibration>& calibration,
                                int32_t calibPairs = 0) const;
    // The automatic calibration command: the calibration at the dialog's sensitivity.
    AutoCalibrationResult autoCalibrate(const PeakFindParams& params) const;

    // The library's parameter record for these dialog values.
    NumbraPeakParam peakParam(const PeakFindParams& params) const;
    // A work record before the search: parameters, file names, calibration, and the slot's
    // comment, start and times for the report (peaks and FWHM fit not yet filled in).
    std::shared_ptr<NumbraPeakWork> workRecord(const PeakFindParams& params,
                                               const mca::EnergyCalibration& energy,
                                               int32_t calibPairs = 0) const;
    // The slot's own energy coefficients.
    mca::EnergyCalibration coefficients() const {
        return mca::EnergyCalibration::fromRecord(record_);
    }
    // The spectrum copy (8192 channels).
    std::span<const int32_t> counts() const { return counts_; }

private:
    CalibrationResult calibrate(const PeakFindParams& params, float sensitivity) const;

    mca::McaStatus record_;
    std::array<int32_t, mca::kMaxChannels> counts_{};
    std::string dataFileName_;
    DefaultTables defaults_;
};

// Settings as the record stores them (maximum peaks 100, the reserved value kept from `keep`).
mca::PeakSearchSettings settingsFromParams(const PeakFindParams& params,
                                           const mca::PeakSearchSettings& keep);

// The ROI table from the work record's boundaries and colour codes, entries 0..99; stops at the
// first lower or upper outside 0..8192 or colour outside 0..7 and reports it.
RoiTable roiTableFromWork(const NumbraPeakWork& work, bool* violation);

// Stores a peak search into the slot's record: maximum peaks, ROI table, settings, FWHM fit,
// energy coefficients and ROI display flag. `setup` (the setup record, given when the slot is
// the module's slot 1) receives the settings, FWHM fit and calibration. A failed search
// changes nothing.
void applyPeakSearch(const PeakSearchResult& result, mca::McaStatus& slot, mca::McaStatus* setup);

// Stores an accepted automatic calibration: settings and coefficients into the slot's record
// (the FWHM fit stays), the coefficients into the setup record always, the settings only when
// `slotIsModule`. A failed calibration changes nothing.
void applyAutoCalibration(const AutoCalibrationResult& result, mca::McaStatus& slot,
                          mca::McaStatus& setup, bool slotIsModule);

// Reproduces the pairs that the library's calibration matched for `params` (the same peak
// location, table and candidate search), with residuals under `fitted`. pairsExact tells
// whether fitting them gives `fitted` bit for bit.
CalibrationCheck calibrationCheck(std::span<const int32_t> counts, const NumbraPeakParam& params,
                                  const std::string& engFileName,
                                  const mca::EnergyCalibration& oldCoef,
                                  const mca::EnergyCalibration& fitted);

} // namespace analysis
