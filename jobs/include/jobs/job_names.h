// SPDX-License-Identifier: Apache-2.0
// File names of the WRITE and READ rows and the small parameter readers of the job rows.
//
// Parameters are the table's code page 932 bytes; names are built on those bytes and turned into
// a local path only at the end. The rules that look for "." work on the file-name part only (the
// text after the last "/"), so a dot in a folder name never cuts the name.
#pragma once

#include "common/date_time.h"

#include <optional>
#include <string>
#include <string_view>

namespace jobs {

struct SpectrumFileNames {
    std::string data;  // the spectrum file
    std::string image; // its image side file
};

// The single-module program's WRITE and READ name. Inside an outer loop the base (the parameter
// up to the first "." of its file-name part) gets `counter` + 1 as four digits ("%04d") before
// the rest of the parameter, and the image name is base + the same digits + ".bmp"; outside a
// loop the data name is the whole parameter and the image name base + ".img". No folder is
// joined here.
SpectrumFileNames singleModuleFileNames(std::string_view parameter, bool insideLoop, int counter);

// The controller's WRITE name of module `module`: inside an outer loop `counter` + 1 is printed
// over the last characters of the base, as many as the base holds "$" characters, with leading
// zeros to that width (no "$": the number is appended); the rest of the parameter from the first
// "." follows. Outside a loop the whole parameter is kept. ".#" and the module number as two
// digits are appended. Example: "run/s$$$", first pass, module 3 -> "run/s001.#03".
std::string controllerFileName(std::string_view parameter, bool insideLoop, long long counter,
                               int module);

// The name joined to the start-up folder unless it is absolute ("/..."); an empty folder keeps
// the name.
std::string inStartupFolder(std::string_view startupFolder, std::string_view name);

// True when the file-name part of `name` ends in ".asc", in any case.
bool hasAsciiExtension(std::string_view name);

// The leading decimal number of a parameter (spaces before it and a sign allowed), read in the
// "C" rules; nothing when the text does not start with a number or it does not fit 64 bits.
std::optional<long long> leadingNumber(std::string_view parameter);

// A WAKEUP time: the parameter split at "/", ":", "." and " " into at most six fields of at most
// four characters, read as year, month, day, hour, minute and second. Fields that are missing
// count as 0 (a time without seconds means the full minute); a field that is not a number makes
// the whole time unusable (nothing).
struct WakeupTime {
    uint16_t fields[6] = {};
    int given = 0; // fields present in the parameter
};
std::optional<WakeupTime> parseWakeupTime(std::string_view parameter);
// The current date and time at or after the wake-up time, compared as a whole.
bool wakeupReached(const WakeupTime& wake, const mca::LocalDateTime& now);

} // namespace jobs
