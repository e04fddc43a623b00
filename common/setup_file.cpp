// SPDX-License-Identifier: Apache-2.0
#include "common/setup_file.h"

#include "common/data_file.h"

#include <cerrno>
#include <unistd.h>

namespace mca {

SetupLoadResult loadSetupFile(const std::string& path, McaStatus& record) {
    if (!fileExists(path)) return SetupLoadResult::Missing;
    DataFile file = DataFile::open(path, 'R');
    if (!file.valid()) return SetupLoadResult::OpenFailed;
    StatusBytes bytes{};
    const long n = file.read(bytes);
    if (n < 0) return SetupLoadResult::OpenFailed;
    decodeStatus(std::span<const uint8_t>(bytes.data(), static_cast<std::size_t>(n)), record);
    return SetupLoadResult::Loaded;
}

int saveSetupFile(const std::string& path, McaStatus& record, int moduleNumber) {
    // An existing file is written in place over its bytes; a missing one is created, and removed
    // again when it did not get all 1024 bytes, so that a failed save never leaves a file
    // shorter than before (a short file would load as the defaults at the next start).
    bool created = false;
    DataFile file = DataFile::open(path, 'W');
    if (!file.valid() && file.error() == ENOENT) {
        file = DataFile::open(path, 'N');
        created = file.valid();
    }
    if (!file.valid()) return -2;
    record.mcaNumber = static_cast<int16_t>(moduleNumber);
    const StatusBytes bytes = encodeStatus(record);
    const bool written = file.reserve(bytes.size()) && file.write(bytes) && file.close();
    if (!written) {
        if (created) ::unlink(path.c_str());
        return -2;
    }
    return 0;
}

} // namespace mca
