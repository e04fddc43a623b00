// SPDX-License-Identifier: Apache-2.0
// The module's setup file: the setup record stored in exactly 1024 bytes.
#pragma once

#include "common/status_record.h"

#include <string>

namespace mca {

enum class SetupLoadResult {
    Loaded,     // the fields the file covers were read (a short file fills only those)
    Missing,    // no file: the caller writes one from its record
    OpenFailed, // exists but cannot be read: the caller reports it and rewrites the file
};

// Reads up to 1024 bytes of the file into `record`. Values are not range-checked. On Missing or
// OpenFailed the record is unchanged. A FIFO, folder or device is OpenFailed, without waiting.
SetupLoadResult loadSetupFile(const std::string& path, McaStatus& record);

// Sets the record's MCA number to `moduleNumber` and writes the 1024 bytes in place from the
// start of the file (created when missing, never truncated). 0 on success, -2 when the file could
// not be opened or written. A failed write leaves an existing file at least as long as it was
// and removes a file that it created. A FIFO or other non-regular file is refused at once.
int saveSetupFile(const std::string& path, McaStatus& record, int moduleNumber);

} // namespace mca
