// SPDX-License-Identifier: Apache-2.0
// The ROI file: 600 bytes, the lower, upper and colour arrays of the ROI table (100 entries each,
// little-endian int16), no header. It is byte for byte the status header's bytes 94..693.
#pragma once

#include "common/status_record.h"

#include <string>

namespace mca {

inline constexpr std::size_t kRoiFileBytes = 600;
inline constexpr std::size_t kRoiTableOffset = 94; // in the status header

enum class RoiFileResult { Ok, OpenFailed, WriteFailed };

// Reads up to 600 bytes into the record's ROI table; a short file fills the leading entries and
// the rest keep their values. On OpenFailed the table is unchanged.
RoiFileResult readRoiFile(const std::string& path, McaStatus& record);
// Writes the 600 bytes in place from the start of the file (created when missing).
RoiFileResult writeRoiFile(const std::string& path, const McaStatus& record);

} // namespace mca
