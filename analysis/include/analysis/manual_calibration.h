// SPDX-License-Identifier: Apache-2.0
// Manual energy calibration (two points, 3 to 20 points), the multi-point text files, the
// energy-table editor and the engineering unit, as data for the dialogs.
#pragma once

#include "analysis/calibration_check.h"
#include "analysis/notice.h"
#include "common/status_record.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace analysis {

// A marker of the plot; the calibration dialogs look at the first 14.
struct Marker {
    bool on = false;
    int channel = 0;
};
inline constexpr int kCalibrationMarkers = 14;

// Result of a manual calibration: the coefficients to store and, for the read-only check view,
// the points used with their residuals.
struct ManualCalibration {
    bool changed = false; // false: the calibration stays as it was
    mca::EnergyCalibration coef = kDefaultRecordCalibration;
    CalibrationCheck check;
};

// ---- Two points (TOKBottomDlg4) ----

struct TwoPointForm {
    std::string lowEnergy;   // Edit1
    std::string lowChannel;  // Edit2
    std::string highEnergy;  // Edit3
    std::string highChannel; // Edit4
};

// Channel texts ("%4d") the dialog proposes from the markers: the smallest and the second
// smallest of the set markers among the first 14 (empty places count as "9999" and propose
// nothing).
struct TwoPointProposal {
    std::optional<std::string> lowChannel;  // into Edit2
    std::optional<std::string> highChannel; // into Edit4
};
TwoPointProposal twoPointProposal(std::span<const Marker> markers);

// OK: the four fields read with "%f" (empty or unreadable: 0); a = 0; when the channels differ
// b = (E2 - E1) / (c2 - c1) and c = E1 - b*c1, otherwise b and c stay.
ManualCalibration twoPointCalibration(const TwoPointForm& form,
                                      const mca::EnergyCalibration& current);

// ---- 3 to 20 points (TOKBottomDlg5) ----

inline constexpr int kGridRows = 20;
struct GridRow {
    std::string energy;  // column 1
    std::string channel; // column 2
    bool operator==(const GridRow&) const = default;
};
using CalibrationGrid = std::array<GridRow, kGridRows>; // rows 1..20 of the grid

// Rows 1..n are used, where row n + 1 is the first whose energy or channel cell is empty.
int usedRows(const CalibrationGrid& grid);

// The set markers among the first 14: channels ("%4d") and their energies under `current`
// ("%8.2f"), both sorted as texts; row k gets the k-th of each.
void fillGridFromMarkers(std::span<const Marker> markers, const mca::EnergyCalibration& current,
                         CalibrationGrid& grid);

// OK: the used rows read as numbers, then the quadratic fit. A cell that is no number stops the
// OK with the conversion message (`error`), nothing changes and the dialog stays open. Fewer
// than 3 rows or a singular fit keep the calibration (changed = false) and close the dialog.
struct MultiPointOutcome {
    std::optional<Notice> error;
    ManualCalibration calibration;
};
MultiPointOutcome multiPointCalibration(const CalibrationGrid& grid,
                                        const mca::EnergyCalibration& current);

// The text file of the grid: the used rows as energy "," channel, joined by "\n", no line end
// after the last (an empty grid gives ",").
std::string gridText(const CalibrationGrid& grid);
// Applies a text file to the grid: one row per line (a line is read with at most 255
// characters, the rest of a longer line is skipped; "\r" before the line end is dropped), the
// energy up to the first "," and the channel after it; rows past 20 are ignored. A text
// without lines empties row 1. Returns the number of lines.
int applyGridText(std::string_view text, CalibrationGrid& grid);
struct TextSave {
    bool ok = false;
    std::string path; // ".txt" appended when the file name holds no "."
};
TextSave saveGridFile(std::string_view name, const CalibrationGrid& grid);
// Reads the file read-only; one that cannot be opened empties row 1 and returns false.
bool loadGridFile(const std::string& path, CalibrationGrid& grid);
// "新規作成": OK on the question of language entries 71 and 72 empties every row.
void clearGrid(CalibrationGrid& grid);

// ---- Energy-table editor (TUserEngForm) ----

inline constexpr int kEnergyTableEntries = 20;
using EnergyTable = std::array<float, kEnergyTableEntries>;

// 112.06, 136.47, 165.86, 661.66, 898.04, 1173.24, 1332.5, 1836.06 keV, then 0.0.
EnergyTable presetEnergyTable();

struct EnergyTableEditor {
    std::string path = "*.eng";                            // PathEdit
    std::string dateText = "0000/00/00 00:00:00";          // "Last Check Date"
    std::string coefText;                                  // "A=%6.4e B=%6.4e C=%6.4e"
    std::array<std::string, kEnergyTableEntries> fields{}; // Edit1..Edit20, "%-2.1f"
};

// The editor as the command opens it for a slot: the preset table and the slot's coefficients.
EnergyTableEditor openEnergyTableEditor(const mca::McaStatus& slot);
// "%-2.1f": one decimal, so 112.06 shows as "112.1".
std::string energyFieldText(float keV);
void showTable(const EnergyTable& table, EnergyTableEditor& editor);
// The slot's start date and time, "%04d/%02d/%02d %02d:%02d:%02d".
std::string slotDateText(const mca::McaStatus& slot);

Notice newCreateQuestion(); // "New Create ?", Yes / No / Cancel

// "No" on the question and a file chosen: the date text from the slot, the path, the 20
// energies read with FileEngRead. On -11 or -12 the notice to show; the command then ends and
// the editor is unchanged.
std::optional<Notice> loadEnergyTableFile(const std::string& path, const mca::McaStatus& slot,
                                          EnergyTableEditor& editor);

// The name OK saves under: ".eng" appended when the file name holds no "."; a name starting
// with "*" asks for a name first (asksForFile()).
std::string energyTableSavePath(std::string_view pathEdit);
Notice overwriteQuestion(); // "The same file exists.Do you overwrite?"

// The 20 fields read with "%f" (a field that is no number gives 0.0).
EnergyTable readEnergyFields(const EnergyTableEditor& editor);
// FileEngWrite of the 20 energies; on failure the notice "Can't save file !!".
std::optional<Notice> saveEnergyTableFile(const std::string& path, const EnergyTable& table);
// After a successful write from the module's slot: its coefficients and start date and time go
// into the setup record (the slot itself is not changed).
void copyCalibrationToSetup(const mca::McaStatus& slot, mca::McaStatus& setup);

// ---- Engineering unit (TOKBottomDlg6, mask "LLL;1; ") ----

// Exactly three letters.
bool isValidUnitText(std::string_view text);
// Stores a valid unit into the record's unit text; false (record unchanged) otherwise.
bool setUnitText(mca::McaStatus& record, std::string_view text);

} // namespace analysis
