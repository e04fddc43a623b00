// SPDX-License-Identifier: Apache-2.0
// The binary spectrum file: the 1024-byte status header followed by N 32-bit counts.
//
// N is the PHA memory size (offset 54) in PHA mode, else the MCS memory size (offset 887), and
// must be one of 16, 32, ..., 8192. Readers differ in which sizes and size fields they accept;
// they share SpectrumFileReader and isUsableChannelCount so that no reader bounds a loop with an
// unchecked count.
#pragma once

#include "common/data_file.h"
#include "common/status_record.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mca {

// A count from outside is usable only when it is a power of two from `smallest` to 8192.
bool isUsableChannelCount(long long n, int smallest = 16);

// Which size field gives N.
enum class SizeField {
    ByMode,       // PHA size when the mode is 1, MCS size otherwise
    Pha,          // PHA size whatever the mode
    McsWhenMode2, // MCS size when the mode is 2, PHA size otherwise
};
int spectrumChannelCount(const McaStatus& record, SizeField rule = SizeField::ByMode);

// Header layout marker: offset 864 holds '0' or '1' in the current layout.
bool hasCurrentLayout(const McaStatus& record);

// Low-level reading for readers with their own checks.
class SpectrumFileReader {
public:
    bool open(const std::string& path); // false: the file cannot be opened for reading
    int error() const { return file_.error(); }
    // Reads the 1024-byte header and decodes its first `keepBytes` bytes over `record`: fields
    // for which the file (or `keepBytes`) has no bytes keep their values. Returns the number of
    // header bytes the file had (0..1024); 0 with error() set when reading failed.
    std::size_t readHeader(McaStatus& record, std::size_t keepBytes = kStatusRecordBytes);
    // Reads up to n counts after the header into counts[0..n-1] (n is clamped to the span);
    // channels for which the file has no bytes keep their values. Returns whole channels read.
    std::size_t readCounts(std::span<int32_t> counts, int n);

private:
    DataFile file_;
};

enum SpectrumReadResult : int {
    kSpectrumRead = 0,
    kSpectrumUnusableSize = -1,
    kSpectrumOpenFailed = -2,
    kSpectrumShortHeader = -3, // fewer header bytes than the rules require
};

// How a reader takes a file. The defaults are the binary file commands' rules; the job READ row,
// the clipboard paste and the controller's READ take N from other fields, accept 64 channels at
// the least, skip the layout check and read the counts over the old ones.
struct SpectrumReadRules {
    SizeField sizeField = SizeField::ByMode;
    int smallestChannelCount = 16;
    bool resetOlderLayout = true;       // offset 864 not '0'/'1': reset the fields from 864 on
    bool clearCounts = true;            // all 8192 channels zeroed before the read
    std::size_t minimumHeaderBytes = 0; // 1024 refuses a file with a short header
};

struct SpectrumRead {
    int result = kSpectrumOpenFailed;
    bool olderLayout = false; // the caller shows its message; the fields were already reset
    int channels = 0;         // N
};

// Reads the header over a copy of `record` (fields the file has no bytes for keep their values),
// applies the rules, takes N and reads N counts. Only a successful read replaces `record` and
// `counts`; on any failure both are unchanged. The caller applies its own colour, ROI and display
// rules afterwards.
SpectrumRead readSpectrumFile(const std::string& path, McaStatus& record,
                              std::span<int32_t, kMaxChannels> counts,
                              const SpectrumReadRules& rules = {});

// The bytes of a spectrum file: the record's 1024-byte header followed by counts[0..n-1] as
// little-endian 32-bit values. Empty when n is not a usable channel count or `counts` is shorter.
std::vector<uint8_t> encodeSpectrumFile(const McaStatus& record, std::span<const int32_t> counts,
                                        int n);

enum SpectrumWriteResult : int {
    kSpectrumWritten = 0,
    kSpectrumWriteOpenFailed = -1,
    kSpectrumWriteUnusableSize = -3, // nothing written
    kSpectrumWriteFailed = -4,       // opened, but the bytes did not all reach the file
};

struct SpectrumWrite {
    int result = kSpectrumWriteOpenFailed;
    std::string path; // the name actually written (".dat" appended when it had no dot)
    int error = 0;    // errno of the failure
};

// Writes the record and counts[0..N-1]. Appends ".dat" when the file name has no "."; opens an
// existing file in place without truncating it. Sets the record's saved vertical scale (offset
// 730) to `savedVerticalScale` first: the full-scale step - 17 in linear scale, 99 in log scale.
SpectrumWrite writeSpectrumFile(std::string_view name, McaStatus& record,
                                std::span<const int32_t> counts, int16_t savedVerticalScale);

} // namespace mca
