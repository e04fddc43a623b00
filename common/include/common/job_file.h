// SPDX-License-Identifier: Apache-2.0
// The job table (100 rows of a command code and a 256-byte parameter), the command name lookup
// and the job files: the current 25800-byte format (100 x 258 bytes) and the older 3400-byte
// format (100 x 34 bytes: int16 code, 32-byte parameter) that only the multi-module controller
// reads. Parameters are code page 932 bytes, NUL-terminated within their width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mca {

inline constexpr int kJobRows = 100;
inline constexpr std::size_t kJobParameterBytes = 256;
inline constexpr std::size_t kJobRecordBytes = 2 + kJobParameterBytes;
inline constexpr std::size_t kJobFileBytes = kJobRows * kJobRecordBytes; // 25800
inline constexpr std::size_t kOldJobParameterBytes = 32;
inline constexpr std::size_t kOldJobRecordBytes = 2 + kOldJobParameterBytes;
inline constexpr std::size_t kOldJobFileBytes = kJobRows * kOldJobRecordBytes; // 3400

// Command codes: the position in the name list plus one; END is 0.
enum JobCode : int16_t {
    kJobFree = -1,
    kJobEnd = 0,
    kJobAcquire = 1,
    kJobStop = 2,
    kJobWait = 3,
    kJobWrite = 4,
    kJobRead = 5,
    kJobProgram = 6,
    kJobLoop = 7,
    kJobClear = 8,
    kJobNext = 9,
    kJobHcopy = 10,
    kJobPrintRoi = 11,
    kJobWakeup = 12,
    kJobLoop2 = 13,
    kJobNext2 = 14,
    kJobInBit = 15,
    kJobOutBit = 16,
    kJobResetBit = 17,
    kJobUnknown = 21,
};

struct JobEntry {
    int16_t code = kJobFree;
    std::array<char, kJobParameterBytes> parameter{};

    std::string parameterText() const;             // up to the first NUL, at most 256 bytes
    void setParameterText(std::string_view bytes); // cut to 255 bytes between whole characters
};

using JobTable = std::array<JobEntry, kJobRows>;

// The 20 name slots of 12 characters: 0..16 ACQUIRE..RESETBIT, 17 and 18 empty, 19 END.
const std::array<std::string_view, 20>& jobCommandNames();
// Exact, case-sensitive lookup over all 20 slots: slot 19 gives 0, slot i gives i + 1, no match
// gives 21. An empty text matches the empty slot 17 and gives 18.
int16_t jobCommandCode(std::string_view name);
// Name of a code 0..17, empty for any other code.
std::string_view jobCommandName(int code);

// Every entry free (code -1) with an empty parameter.
void clearJobTable(JobTable& table);

std::vector<uint8_t> encodeJobTable(const JobTable& table);
// Overlays up to 25800 bytes on the table's stored form: entries the bytes do not reach keep
// their values, an entry cut by the end takes the bytes that are there.
void decodeJobTable(std::span<const uint8_t> bytes, JobTable& table);
// Decodes exactly 3400 bytes of the older format over the table's codes and parameters.
void decodeOldJobTable(std::span<const uint8_t, kOldJobFileBytes> bytes, JobTable& table);

enum class JobFileResult { Ok, OpenFailed, WrongSize, WriteFailed };

// The main program's load: all entries freed, then up to 25800 bytes read over them; bytes
// beyond are ignored. On OpenFailed the table is unchanged.
JobFileResult readJobFile(const std::string& path, JobTable& table);
// The controller's load: a file of exactly 25800 or 3400 bytes is read over the table (entries
// are not freed first); any other size gives WrongSize and leaves the table unchanged.
JobFileResult readJobFileBySize(const std::string& path, JobTable& table);
// Writes the 25800 bytes in place from the start (created when missing), then cuts the file to
// 25800 bytes so that readers that require the exact size accept it.
JobFileResult writeJobFile(const std::string& path, const JobTable& table);

} // namespace mca
