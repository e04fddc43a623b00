#include "common/roi_file.h"

#include "common/data_file.h"

#include <algorithm>
#include <array>

namespace mca {

static_assert(kRoiTableOffset + kRoiFileBytes == 694);

RoiFileResult readRoiFile(const std::string& path, McaStatus& record) {
    DataFile file = DataFile::open(path, 'R');
    if (!file.valid()) return RoiFileResult::OpenFailed;
    StatusBytes image = encodeStatus(record);
    std::array<uint8_t, kRoiFileBytes> bytes{};
    const long n = file.read(bytes);
    if (n < 0) return RoiFileResult::OpenFailed;
    std::copy_n(bytes.begin(), n, image.begin() + kRoiTableOffset);
    decodeStatus(image, record);
    return RoiFileResult::Ok;
}

RoiFileResult writeRoiFile(const std::string& path, const McaStatus& record) {
    DataFile file = DataFile::open(path, 'C');
    if (!file.valid()) return RoiFileResult::OpenFailed;
    const StatusBytes image = encodeStatus(record);
    const std::span<const uint8_t> roi(image.data() + kRoiTableOffset, kRoiFileBytes);
    if (!file.write(roi) || !file.close()) return RoiFileResult::WriteFailed;
    return RoiFileResult::Ok;
}

} // namespace mca
