// SPDX-License-Identifier: Apache-2.0
// What the programs tell the user about a module beyond the device functions: whether it is a
// spectrometer on a serial port, whose live time the suite estimates (the device reports no dead
// time). Read from the device file the library itself reads (TESSMUX_CONFIG, else the user's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace acq {

// The dead time per event in µs the live time of this module is estimated with, when the module
// with this serial is configured as a serial-port spectrometer; nothing for a simulated module,
// a serial that is not valid (normalised as the device library does on open; pass a record's
// field through mca::fieldText), or a device file that cannot be read (opening the module says
// why).
std::optional<double> estimatedDeadTimeUs(std::string_view serial);

// "Live time is estimated: real time less 5 µs per event (the detector reports no dead time)"
std::string liveTimeNote(double deadTimeUs);

// The note for this serial's module, or "" when its live time is not estimated.
std::string liveTimeNoteFor(std::string_view serial);

} // namespace acq
