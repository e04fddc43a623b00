// SPDX-License-Identifier: Apache-2.0
#include "common/job_file.h"

#include "common/byte_order.h"
#include "common/data_file.h"
#include "common/status_record.h"

#include <algorithm>
#include <cstring>

namespace mca {

std::string JobEntry::parameterText() const {
    return fieldText(parameter.data(), parameter.size());
}

void JobEntry::setParameterText(std::string_view bytes) {
    setFieldText(parameter.data(), parameter.size(), bytes);
}

const std::array<std::string_view, 20>& jobCommandNames() {
    static constexpr std::array<std::string_view, 20> names = {
        "ACQUIRE", "STOP",   "WAIT",     "WRITE",    "READ",   "PROGRAM", "LOOP",
        "CLEAR",   "NEXT",   "HCOPY",    "PRINTROI", "WAKEUP", "LOOP2",   "NEXT2",
        "INBIT",   "OUTBIT", "RESETBIT", "",         "",       "END"};
    return names;
}

int16_t jobCommandCode(std::string_view name) {
    const auto& names = jobCommandNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int16_t>(i == 19 ? 0 : i + 1); // slot 19 is END
    return kJobUnknown;
}

std::string_view jobCommandName(int code) {
    if (code == kJobEnd) return "END";
    if (code >= kJobAcquire && code <= kJobResetBit) return jobCommandNames()[code - 1];
    return {};
}

void clearJobTable(JobTable& table) {
    table.fill(JobEntry{});
}

std::vector<uint8_t> encodeJobTable(const JobTable& table) {
    std::vector<uint8_t> bytes(kJobFileBytes);
    for (int k = 0; k < kJobRows; ++k) {
        uint8_t* p = bytes.data() + k * kJobRecordBytes;
        storeLE(p, table[k].code);
        std::memcpy(p + 2, table[k].parameter.data(), kJobParameterBytes);
    }
    return bytes;
}

void decodeJobTable(std::span<const uint8_t> bytes, JobTable& table) {
    std::vector<uint8_t> image = encodeJobTable(table);
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    for (int k = 0; k < kJobRows; ++k) {
        const uint8_t* p = image.data() + k * kJobRecordBytes;
        table[k].code = loadLE<int16_t>(p);
        std::memcpy(table[k].parameter.data(), p + 2, kJobParameterBytes);
    }
}

void decodeOldJobTable(std::span<const uint8_t, kOldJobFileBytes> bytes, JobTable& table) {
    for (int k = 0; k < kJobRows; ++k) {
        const uint8_t* p = bytes.data() + k * kOldJobRecordBytes;
        table[k].code = loadLE<int16_t>(p);
        // The older parameter is 32 bytes; the rest of the wider field is cleared so that a
        // parameter without its terminator cannot run into text of an earlier job.
        table[k].parameter.fill(0);
        std::memcpy(table[k].parameter.data(), p + 2, kOldJobParameterBytes);
    }
}

JobFileResult readJobFile(const std::string& path, JobTable& table) {
    DataFile file = DataFile::open(path, 'R');
    if (!file.valid()) return JobFileResult::OpenFailed;
    std::vector<uint8_t> bytes(kJobFileBytes);
    const long n = file.read(bytes);
    if (n < 0) return JobFileResult::OpenFailed;
    clearJobTable(table);
    decodeJobTable(std::span<const uint8_t>(bytes.data(), static_cast<std::size_t>(n)), table);
    return JobFileResult::Ok;
}

JobFileResult readJobFileBySize(const std::string& path, JobTable& table) {
    DataFile file = DataFile::open(path, 'R');
    if (!file.valid()) return JobFileResult::OpenFailed;
    const long long size = file.size();
    if (size != static_cast<long long>(kJobFileBytes) &&
        size != static_cast<long long>(kOldJobFileBytes))
        return JobFileResult::WrongSize;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    const long n = file.read(bytes);
    if (n < 0) return JobFileResult::OpenFailed;
    if (n != size) return JobFileResult::WrongSize; // changed while being read
    if (size == static_cast<long long>(kJobFileBytes))
        decodeJobTable(bytes, table);
    else
        decodeOldJobTable(
            std::span<const uint8_t, kOldJobFileBytes>(bytes.data(), kOldJobFileBytes), table);
    return JobFileResult::Ok;
}

JobFileResult writeJobFile(const std::string& path, const JobTable& table) {
    DataFile file = DataFile::open(path, 'C');
    if (!file.valid()) return JobFileResult::OpenFailed;
    const std::vector<uint8_t> bytes = encodeJobTable(table);
    if (!file.write(bytes) || !file.truncate(kJobFileBytes) || !file.close())
        return JobFileResult::WriteFailed;
    return JobFileResult::Ok;
}

} // namespace mca
