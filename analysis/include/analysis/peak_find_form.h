// SPDX-License-Identifier: Apache-2.0
// The peak-search dialog TfrmPeakFind as data: its texts, the values a command reads from them,
// the .pfd parameter file and the default tables beside the program.
//
// Texts are 8-bit: numbers are ASCII, file names are paths in the local 8-bit encoding as the
// calculation library opens them. The window converts at its edit boxes.
#pragma once

#include "common/status_record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// Texts and list indices of the dialog's controls.
struct PeakFindForm {
    std::string lowCh;        // Edit1 "Low Ch", digits, at most 4
    std::string highCh;       // Edit2 "High Ch", digits, at most 4
    std::string sensitivity;  // Edit3 "Sensitivity", number, at most 8
    std::string estimateFwhm; // Edit4 "Estimate FWHM", digits, at most 4
    std::string filterWidth;  // Edit5 "Filter Width", digits, at most 2
    std::string recognizedCh; // Edit6 "Recognized Ch", digits, at most 4
    int calibSwitch = 0;      // ComboBox1: 0 "0:No", 1 "1:Yes"
    std::string engFileName;  // editEngFName, the whole path
    std::string engTolerance; // Edit7
    int calibTypeIndex = 0;   // ComboBox2: calibration type - 1
    std::string knownPeakCh;  // Edit8
    std::string knownEnergy;  // Edit9
    int printSwitch = 0;      // ComboBox3: 0 "0:NONE", 1 printer, 2 clipboard
    std::string isoFileName;  // editIsoFName, the whole path
    std::string isoTolerance; // Edit10

    bool operator==(const PeakFindForm&) const = default;
};

inline constexpr int kCalibSwitchItems = 2;
inline constexpr int kCalibTypeItems = 2;
inline constexpr int kPrintSwitchItems = 3;
inline constexpr int kPrintNone = 0;
inline constexpr int kPrintPrinter = 1;
inline constexpr int kPrintClipboard = 2;

// Which command shows the dialog. In calibration mode the calibration switch, the print switch
// and the isotope table fields are hidden and the calibration fields are always read.
enum class PeakFindMode { PeakSearch, AutoCalibration };

// The values a command works with.
struct PeakFindParams {
    int32_t startChannel = 20;
    int32_t stopLimit = 4090;
    float sensitivity = 3.0f;
    int32_t estimatedFwhm = 5;
    int32_t filterWidth = 3;
    int32_t recognizedChannels = 2;
    bool calibrate = false;
    std::string engFileName;
    float energyTolerance = 2.0f; // keV
    int32_t calibrationType = 1;  // 1 or 2
    float knownPeakChannel = 1988.0f;
    float knownEnergy = 1460.8f; // keV
    int printSwitch = kPrintNone;
    std::string isoFileName;
    float isotopeTolerance = 0.5f; // keV
};

// The default isotope and energy tables, or "*" for a missing file (a name starting with "*"
// makes the command ask for a file).
struct DefaultTables {
    std::string isoFile;
    std::string engFile;
};
// Each table from the first of `folders` that holds it.
DefaultTables defaultTables(const std::vector<std::string>& folders);
// From the program folder, else from the installed shared data folder of the running program
// (mca::dataFolders): a table in the program folder wins.
DefaultTables defaultTables(std::string_view programFolder);
inline bool asksForFile(std::string_view name) {
    return !name.empty() && name.front() == '*';
}

// Settings of the record with the fixed extras of the dialog (tolerances 0.5 and 2.0 keV, type
// 1, known peak 1988.0 at 1460.8 keV) and the default tables.
PeakFindParams paramsFromRecord(const mca::McaStatus& record, const DefaultTables& tables);

// The dialog as a command fills it: "%d" texts, the sensitivity "%-5.2f", the energy tolerance
// "%-4.1f", the known peak and energy "%-8.2f", the isotope tolerance "%-8.2f", all trimmed;
// "0:No", the first calibration type and "0:NONE" selected.
PeakFindForm initialForm(const PeakFindParams& params);

// Reads the dialog back as the command does: "%d" and "%f" of the texts; a text that does not
// read as a number keeps the value of `base`. The calibration fields are read only when the
// switch is "1:Yes" or in calibration mode; otherwise they keep `base`'s values.
PeakFindParams readForm(const PeakFindForm& form, PeakFindMode mode, const PeakFindParams& base);

// ---- The .pfd parameter file: 15 lines, each ended by "\n". ----

// Lines 1-6 are Edit1..Edit6 as typed, except line 3, the sensitivity, written "%-4.2f" after
// reading it as a number (0.00 when it is none); 7 the calibration switch index, 8 the energy
// table name, 9 Edit7, 10 the calibration type (index + 1), 11 and 12 Edit8 and Edit9, 13 the
// print switch index, 14 the isotope table name, 15 Edit10.
std::string pfdText(const PeakFindForm& form);

// Applies the lines of a .pfd text to the form: each line (at most 126 characters; a longer
// line continues as the next one) is cut at its first double quote and loses its last
// character, the line end (so `12"comment` loads as "1"); an empty remainder stays empty.
// Lines 7, 10 and 13 are read with "%d"; a number outside the list leaves it unchanged, as
// does a missing line. Lines after the fifteenth are ignored. Returns the lines read.
int applyPfdText(std::string_view text, PeakFindForm& form);

struct PfdSave {
    bool ok = false;
    std::string path; // the name written: ".pfd" appended when the file name holds no "."
};
// Creates the file anew and writes the 15 lines. On failure the window shows
// "The error occurred!" titled "Pead Find parameter file save".
PfdSave savePfdFile(std::string_view name, const PeakFindForm& form);

// Opens the file read-only and applies it to the form. False (form unchanged) when it cannot
// be opened: the window shows "The error occurred!" titled "Pead Find parameter file load".
bool loadPfdFile(const std::string& path, PeakFindForm& form);

// Texts of the parameter-file and file-choice dialogs.
inline constexpr const char* kPfdFilter = "PFind data(*.pfd)|*.pfd|All(*.*)|*.*";
inline constexpr const char* kEngFilter = "Eng data(*.eng)|*.eng|All(*.*)|*.*";
inline constexpr const char* kIsoFilter = "ISO data(*.iso)|*.iso|All(*.*)|*.*";

} // namespace analysis
