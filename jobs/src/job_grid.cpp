// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_grid.h"

#include "common/cp932.h"
#include "common/paths.h"

#include <QFile>

#include <algorithm>

namespace jobs {

namespace {

const QString kEnd = QStringLiteral("END");

} // namespace

std::size_t JobGrid::index(int r) {
    return static_cast<std::size_t>(std::clamp(r, 1, kGridRows) - 1);
}

void JobGrid::clear() {
    for (GridRow& r : rows_) r = GridRow{};
    rows_[0].command = kEnd;
}

bool JobGrid::change(int current, const QString& name) {
    GridRow& r = row(current);
    if (r.command == kEnd) return false;
    r.command = name;
    r.parameter.clear();
    return true;
}

bool JobGrid::insert(int current, const QString& name) {
    // Row 100 holding a command would be pushed out of the table by the move.
    if (filledRows() == kGridRows || !rows_[kGridRows - 1].command.isEmpty()) return false;
    int last = 1;
    for (int r = kGridRows; r >= 2; --r) {
        if (!row(r).command.isEmpty()) {
            last = r;
            break;
        }
    }
    const int c = std::clamp(current, 1, kGridRows);
    const bool wasEnd = row(c).command == kEnd;
    for (int r = last; r >= c; --r) row(r + 1) = row(r);
    row(c).command = name;
    row(c).parameter.clear();
    if (!wasEnd && last < kGridRows) row(last + 1).command = kEnd;
    return true;
}

bool JobGrid::remove(int current) {
    const int c = std::clamp(current, 1, kGridRows);
    if (row(c).command == kEnd) return false;
    int r = c;
    for (; r < kGridRows; ++r) {
        row(r) = row(r + 1);
        if (row(r).command.isEmpty()) return true;
    }
    row(kGridRows) = GridRow{};
    return true;
}

int JobGrid::convertTo(mca::JobTable& table, QString* acquireParameter) const {
    int converted = 0;
    for (int r = 1; r <= kGridRows; ++r) {
        const GridRow& g = row(r);
        if (g.command.isEmpty()) break;
        mca::JobEntry& e = table[static_cast<std::size_t>(r - 1)];
        e.code = mca::jobCommandCode(mca::toCp932(g.command));
        e.parameter.fill(0);
        e.setParameterText(mca::toCp932(g.parameter));
        if (e.code == mca::kJobAcquire && acquireParameter) *acquireParameter = g.parameter;
        ++converted;
    }
    return converted;
}

void JobGrid::showTable(const mca::JobTable& table) {
    for (int k = 0; k < kGridRows; ++k) {
        const mca::JobEntry& e = table[static_cast<std::size_t>(k)];
        GridRow& g = rows_[static_cast<std::size_t>(k)];
        if (e.code == mca::kJobEnd) {
            g.command = kEnd;
            g.parameter.clear();
            return;
        }
        g.command = QString::fromLatin1(mca::jobCommandName(e.code));
        g.parameter = mca::fromCp932(e.parameterText());
    }
}

int JobGrid::showCommands(const mca::JobTable& table, int lastCode) {
    int shown = 0;
    for (; shown < kGridRows; ++shown) {
        const mca::JobEntry& e = table[static_cast<std::size_t>(shown)];
        if (e.code < 1 || e.code > lastCode) break;
        GridRow& g = rows_[static_cast<std::size_t>(shown)];
        g.command = QString::fromLatin1(mca::jobCommandName(e.code));
        g.parameter = mca::fromCp932(e.parameterText());
    }
    if (shown < kGridRows) {
        rows_[static_cast<std::size_t>(shown)].command = kEnd;
        rows_[static_cast<std::size_t>(shown)].parameter.clear();
    }
    return shown;
}

int JobGrid::firstEndRow() const {
    for (int r = 1; r <= kGridRows; ++r)
        if (row(r).command.startsWith(kEnd)) return r;
    return 0;
}

int JobGrid::filledRows() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                          [](const GridRow& g) { return !g.command.isEmpty(); }));
}

std::string keepFilePath(const std::string& startupFolder, const std::string& program) {
    return mca::joinPath(startupFolder, program + ".TMP");
}

mca::JobFileResult loadJobFile(const std::string& path, mca::JobTable& table, JobGrid& grid,
                               int& editState) {
    mca::JobTable read = table;
    const mca::JobFileResult result = mca::readJobFile(path, read);
    if (result != mca::JobFileResult::Ok) return result;
    table = read;
    grid.clear();
    grid.showTable(table);
    editState = kEditChanged;
    return result;
}

QString jobSaveName(const QString& chosen) {
    const std::string local = QFile::encodeName(chosen).toStdString();
    return QFile::decodeName(mca::withDefaultExtension(local, ".job").c_str());
}

mca::JobFileResult saveJobFile(const std::string& path, const JobGrid& grid, mca::JobTable& table) {
    grid.convertTo(table);
    return mca::writeJobFile(path, table);
}

} // namespace jobs
