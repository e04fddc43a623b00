// SPDX-License-Identifier: Apache-2.0
// The default setup-file writer: measures the processor clock, chooses the device library's loop
// count from it and writes a default setup file when none exists.
#pragma once

#include "common/status_record.h"

#include <optional>
#include <string>

namespace infseed {

// Loop count of a processor clock: below 1.0 GHz 16; 1.0..<1.5 32; 1.5..<2.0 48; 2.0..<2.5 64;
// 2.5..<3.0 80; from 3.0 96.
int32_t loopCountForClock(double gigahertz);

// Two measures of the same interval in seconds: the high-resolution one is used unless it differs
// from the coarse tick-count one by 0.1 s or more.
double chooseElapsedSeconds(double highResolution, double tickCount);

// True when the processor has the identification instruction and a time-stamp counter.
bool hasTimeStampCounter();

// Clock of the time-stamp counter in GHz, measured over about `milliseconds` on the first
// processor (unbound when binding fails); nothing when the processor has no counter.
std::optional<double> measureClockGigahertz(int milliseconds = 1000);

// The record the writer stores: every default, MCA number 1, an empty help path, the vertical
// scroll bar flag as byte 0, and the given loop count.
mca::McaStatus seedRecord(int32_t loopCount);

enum class SeedResult { Written, NoPath, Exists, NoCounter, WriteFailed };

// The whole program: writes `path` only when it does not exist, atomically (a temporary file in
// the same folder renamed into place without replacing a file that appeared meanwhile). On
// WriteFailed `*error` (when given) holds the errno of the failure and no file is left behind.
SeedResult run(const std::string& path, int milliseconds = 1000, int* error = nullptr);

} // namespace infseed
