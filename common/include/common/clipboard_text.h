// SPDX-License-Identifier: Apache-2.0
// Texts that travel through the clipboard between the programs and an outside controller.
#pragma once

#include "common/status_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace mca {

// "Nubo:CmuClip McaFile=" + path + "(MCA #01)", no line end. The path ends at the first "(" when
// read back, so a path holding "(" cannot travel: check clipPathCanTravel() before writing.
std::string clipDataFileText(std::string_view path);
bool clipPathCanTravel(std::string_view path);
// The path of a data-file text: the part after the first "=" up to the next "(". Nothing when the
// part before "=" is not exactly "Nubo:CmuClip McaFile".
std::optional<std::string> parseClipDataFileText(std::string_view text);

// "Nubo:MCA STATUS=" followed by the state number.
std::string remoteStatusText(int state);

// Preset text "Nubo:MCA Control=mode,...": mode 1 takes PHA memory size, preset time, PHA time
// unit and PHA stop mode; mode 2 takes MCS memory size, MCS preset sweeps, MCS time unit, MCS
// dwell time and MCS mode ('0'/'1'; another first character leaves it), separated by "," or ";".
// Missing numbers leave their fields, further ones are ignored, and the numbers end at the first
// token that is not one. Every number given must be one the module takes: memory sizes 64, 128,
// ..., 8192; preset time and sweeps 0..2000000000; PHA time unit 4 or 6; MCS time unit 0..8;
// stop mode 0 or 1; dwell time 1..32767. Returns the mode applied, or 0 when the text is not a
// preset text, names another mode or holds a number outside these sets (the record is then
// unchanged).
int applyRemotePresetText(std::string_view text, McaStatus& record);

} // namespace mca
