// SPDX-License-Identifier: Apache-2.0
// The job log: one UTF-8 line per executed row, appended to "<base name>.joblog" in the start-up
// folder and handed to the system at once, so that a crash of the program leaves every line
// written before it.
#pragma once

#include "common/date_time.h"

#include <string>
#include <vector>

namespace jobs {

class JobLog {
public:
    JobLog() = default;
    explicit JobLog(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Appends "date time<TAB>field<TAB>field...<LF>" (date and time as "%04d/%02d/%02d
    // %02d:%02d:%02d") with one write call. Tabs and line ends inside a field become spaces.
    // False when the line could not be written; error() then holds the reason, and lastLine()
    // still returns the line.
    bool append(const mca::LocalDateTime& when, const std::vector<std::string>& fields);

    const std::string& lastLine() const { return lastLine_; } // without the line end
    const std::string& error() const { return error_; }       // empty after a good append

private:
    std::string path_;
    std::string lastLine_;
    std::string error_;
};

// "<startupFolder>/<baseName>.joblog".
std::string jobLogPath(const std::string& startupFolder, const std::string& baseName);

} // namespace jobs
