// SPDX-License-Identifier: Apache-2.0
// The job windows' grid as texts, without widgets: 100 rows of a command name and a parameter,
// the editing commands (Change, Insert, Delete, All Clear), the conversion between the grid and
// the job table, and the job file's load and save as the windows do them. A window shows the
// rows and hands the operator's cell edits back before every command. Both programs' job
// windows edit their table through it.
#pragma once

#include "common/job_file.h"

#include <QString>

#include <array>
#include <string>

namespace jobs {

inline constexpr int kGridRows = mca::kJobRows; // grid rows 1..100

struct GridRow {
    QString command;
    QString parameter;
};

// 0: the grid holds no job (All Clear, or Start finding END in row 1); 1: typed into, loaded or
// converted; 2: started.
enum EditState { kEditEmpty = 0, kEditChanged = 1, kEditStarted = 2 };

class JobGrid {
public:
    JobGrid() { clear(); }

    // Rows 1..100; other numbers are clamped.
    GridRow& row(int r) { return rows_[index(r)]; }
    const GridRow& row(int r) const { return rows_[index(r)]; }

    // Every cell empty and "END" in row 1. The table and the edit state are not touched.
    void clear();

    // Change: the named command in `current` with an empty parameter; false (nothing changed)
    // on the END row.
    bool change(int current, const QString& name);
    // Insert: moves rows `current` .. last one row down and puts the named command in `current`
    // with END kept below the last row. False (nothing changed) when the table is full: every
    // row holds a command, or row 100 does (it would be pushed out).
    bool insert(int current, const QString& name);
    // Delete: moves the rows below `current` up; false (nothing changed) on the END row.
    bool remove(int current);

    // The rows from 1 up to the first empty command cell into table entries 0.., by name lookup
    // and as the parameter's code page 932 bytes (cut to 255 bytes between whole characters, and
    // never interpreted). Entries after the last converted row keep their contents. Returns the
    // number of rows converted; `acquireParameter` gets the parameter of the last ACQUIRE row.
    int convertTo(mca::JobTable& table, QString* acquireParameter = nullptr) const;
    // Rows from the table's entries up to its END entry, which shows as "END" (rows after it stay
    // as they are). Free entries (-1) and codes without a name show an empty command.
    void showTable(const mca::JobTable& table);
    // The controller's way: entries with codes 1..lastCode from entry 0 on, each in its row, and
    // END in the row after them; the first entry with any other code (END, free, or a command
    // the window's list does not name) ends what is shown. Rows after the END row keep their
    // cells. Returns the number of command rows shown.
    int showCommands(const mca::JobTable& table, int lastCode);

    // First row whose command starts with "END", 0 when none does.
    int firstEndRow() const;
    // Rows whose command cell is not empty.
    int filledRows() const;

private:
    static std::size_t index(int r);
    std::array<GridRow, kGridRows> rows_;
};

// The job keep file: "<program>.TMP" in the start-up folder ("Spektola.TMP", "Polymon.TMP").
std::string keepFilePath(const std::string& startupFolder, const std::string& program);

// Load as the window does it: on success the table is freed and read from the file (at most
// 25800 bytes), the grid cleared and shown from it and the edit state set to 1. On OpenFailed
// the grid, the table and the edit state are unchanged.
mca::JobFileResult loadJobFile(const std::string& path, mca::JobTable& table, JobGrid& grid,
                               int& editState);

// The name a save writes to: ".job" appended when the file-name part has no ".".
QString jobSaveName(const QString& chosen);

// The grid converted (without asking) and the table written in place, then cut to 25800 bytes.
mca::JobFileResult saveJobFile(const std::string& path, const JobGrid& grid, mca::JobTable& table);

} // namespace jobs
