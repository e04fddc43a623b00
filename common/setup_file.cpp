#include "common/setup_file.h"

#include "common/data_file.h"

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
    DataFile file = DataFile::open(path, 'C');
    if (!file.valid()) return -2;
    record.mcaNumber = static_cast<int16_t>(moduleNumber);
    const StatusBytes bytes = encodeStatus(record);
    if (!file.write(bytes)) return -2;
    if (!file.close()) return -2;
    return 0;
}

} // namespace mca
