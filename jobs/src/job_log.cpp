// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_log.h"

#include "common/data_file.h"
#include "common/paths.h"

#include <cstdio>
#include <cstring>

namespace jobs {

bool JobLog::append(const mca::LocalDateTime& when, const std::vector<std::string>& fields) {
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", int32_t{when.year},
                  int32_t{when.month}, int32_t{when.day}, int32_t{when.hour}, int32_t{when.minute},
                  int32_t{when.second});
    std::string line = stamp;
    for (const std::string& field : fields) {
        line += '\t';
        for (char c : field) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    lastLine_ = line;
    line += '\n';

    error_.clear();
    if (path_.empty()) {
        error_ = "no job log file";
        return false;
    }
    // Opened per line in append mode and written with one unbuffered call: the line reaches the
    // system before the row's next step, and no open handle outlives a removed folder.
    mca::DataFile file = mca::DataFile::open(path_, 'A');
    if (!file.valid() ||
        !file.write(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size())) ||
        !file.close()) {
        error_ = std::strerror(file.error() ? file.error() : EIO);
        return false;
    }
    return true;
}

std::string jobLogPath(const std::string& startupFolder, const std::string& baseName) {
    return mca::joinPath(startupFolder, baseName + ".joblog");
}

} // namespace jobs
