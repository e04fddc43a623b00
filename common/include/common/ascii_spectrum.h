// SPDX-License-Identifier: Apache-2.0
// The ASCII spectrum file (comma separated, CR LF line ends, four layouts) and the tab-separated
// text of a channel range for the clipboard.
#pragma once

#include "common/date_time.h"
#include "common/status_record.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mca {

struct AsciiOptions {
    bool header = true;         // the eight header lines
    bool oneRow = true;         // one channel per line, else ten columns
    bool channelNumbers = true; // "%4d," labels (and the column header line)
};

struct AsciiWriteInput {
    const McaStatus& record;
    std::span<const int32_t> counts;
    std::string fileName; // without its folder, for the "MCA Data File" line
    LocalDateTime now;    // the "Report" line
    int deadPercent = 0;  // limited to 0..100
    int firstChannel = 0; // written range
    int lastChannel = -1;
};

// Mode name of the "Mode" token: "PHA" for mode 1; "MCSS", "MCSR", "RMCS" for mode 2 with the
// sub-mode character '0', '1', '2' (another character writes "MCSS"); "ROIMCS" for mode 3 and
// "???" for any other mode, both read back as what they are.
std::string asciiModeName(const McaStatus& record);

// The whole file text. Channels outside the counts span are not written.
std::string formatAsciiSpectrum(const AsciiWriteInput& in, const AsciiOptions& options);

// Writes channels 0 .. PHA memory size - 1 of the record to `path`, created or truncated.
// False when the size is unusable (0 or above 8192) or the file could not be written.
bool writeAsciiSpectrumFile(const std::string& path, AsciiWriteInput in,
                            const AsciiOptions& options, int* error = nullptr);

enum class AsciiReadResult { Ok, OpenFailed, WrongFormat };

// Reads a file written with all three options. `record` must hold the values the fields not in
// the file take (the setup record); `counts` keeps channels from N upwards. Both are replaced only
// on Ok. WrongFormat: the data block does not start with the one-row header line, a data line has
// no ",", the file ends before N lines, or End ch is outside 0..8191.
AsciiReadResult readAsciiSpectrum(std::string_view text, McaStatus& record,
                                  std::span<int32_t, kMaxChannels> counts);
AsciiReadResult readAsciiSpectrumFile(const std::string& path, McaStatus& record,
                                      std::span<int32_t, kMaxChannels> counts);

// Clipboard text of channels lower..upper of a slot (rows of ten, tab separated).
struct TextCopyInput {
    const McaStatus& record;
    std::span<const int32_t> counts;
    int slot = 0;         // names the slot: "FDD", "Calc", "Mem" or "MCA#%2d"
    std::string dataFile; // the last file read
    LocalDateTime now;
    int lower = 0;
    int upper = 0;
};

// The range limited to the slot's channels (0 .. memory size - 1, at most 8191); nothing when no
// channel of it lies inside.
std::optional<std::pair<int, int>> clampTextRange(int lower, int upper, int channelCount);
std::string formatTextCopy(const TextCopyInput& in);

} // namespace mca
