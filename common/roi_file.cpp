// SPDX-License-Identifier: Apache-2.0
#include "common/roi_file.h"

#include "common/data_file.h"

#include <array>

namespace mca {

static_assert(kRoiTableOffset + kRoiFileBytes == 694);
static_assert(kRoiFileBytes == 3 * 2 * kRoiTableSize);

namespace {

// Only the three arrays are touched: the polling thread keeps writing the module slot's times and
// stopped flag meanwhile, and a whole-record copy would put older values back.
template <typename Record> auto& roiEntry(Record& r, std::size_t byte) {
    decltype(&r.roiLower[0]) const arrays[3] = {r.roiLower, r.roiUpper, r.roiColour};
    return arrays[byte / (2 * kRoiTableSize)][(byte % (2 * kRoiTableSize)) / 2];
}

} // namespace

RoiFileResult readRoiFile(const std::string& path, McaStatus& record) {
    DataFile file = DataFile::open(path, 'R');
    if (!file.valid()) return RoiFileResult::OpenFailed;
    std::array<uint8_t, kRoiFileBytes> bytes{};
    const long n = file.read(bytes);
    if (n < 0) return RoiFileResult::OpenFailed;
    // Byte by byte, as a read into the table's memory: an odd last byte replaces a low byte only.
    for (std::size_t b = 0; b < static_cast<std::size_t>(n); ++b) {
        int16_t& entry = roiEntry(record, b);
        const int shift = (b % 2) * 8;
        const auto v = static_cast<uint16_t>(entry);
        entry = static_cast<int16_t>((v & ~(0xFFu << shift)) | (uint32_t{bytes[b]} << shift));
    }
    return RoiFileResult::Ok;
}

RoiFileResult writeRoiFile(const std::string& path, const McaStatus& record) {
    std::array<uint8_t, kRoiFileBytes> bytes{};
    for (std::size_t b = 0; b < kRoiFileBytes; ++b)
        bytes[b] =
            static_cast<uint8_t>(static_cast<uint16_t>(roiEntry(record, b)) >> ((b % 2) * 8));
    DataFile file = DataFile::open(path, 'C');
    if (!file.valid()) return RoiFileResult::OpenFailed;
    if (!file.write(bytes) || !file.close()) return RoiFileResult::WriteFailed;
    return RoiFileResult::Ok;
}

} // namespace mca
