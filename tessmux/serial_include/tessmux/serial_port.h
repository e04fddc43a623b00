// SPDX-License-Identifier: Apache-2.0
// A spectrometer's serial port: opened raw and exclusively, identified by what it answers.
#pragma once

#include "tessmux/line_protocol.h"

#include <string>
#include <vector>

namespace tessmux {

// Opens the port (a /dev/serial/by-id link is followed) non-blocking, raw 115200 8N1, exclusive
// (TIOCEXCL against other opens, and an flock against other programs that take it). Returns the
// descriptor, or -1 with reason set; a missing permission names the group that owns the port.
int open_serial_port(const std::string& path, std::string& reason);

// Asks the device who it is ("read info") with its output switched off first, and leaves the
// input drained. Blocks up to about two seconds. Returns false with reason set when the port
// does not answer as the profile says.
bool identify_device(int fd, DeviceInfo& info, std::string& reason);

// Reads the device's histogram now ("read spectrum", output switched off), the starting point of
// the spectrum output's differences. Blocks up to about two seconds.
bool read_device_spectrum(int fd, std::vector<uint32_t>& out, std::string& reason);

// Sends one command line.
bool send_command(int fd, const std::string& command);

// The text that tells a user without permission on path what to do ("" when access is allowed).
std::string permission_advice(const std::string& path);

} // namespace tessmux
