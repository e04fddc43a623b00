// SPDX-License-Identifier: Apache-2.0
// What every program of the suite answers to "--help" and "--version".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mca {

// The suite's version, "1.0".
const char* suiteVersion();

// The text a program prints on standard output (then exits 0) when its first argument is
// "--help", "-h" or "--version"; nothing for any other first argument, which stays the
// program's own (a setup-file base name, a path, a command).
std::optional<std::string> helpOrVersion(int argc, const char* const* argv,
                                         std::string_view program, std::string_view usage);
// The same text printed on standard output: true when the program is to exit with status 0.
bool answeredHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                           std::string_view usage);

} // namespace mca
