// SPDX-License-Identifier: Apache-2.0
// Where the user guide's HTML page lies for a program: in an installed tree
// <prefix>/share/doc/gamma-suite/user-guide.html, found relative to the program's folder so that
// a moved tree still has it; in a build tree <build>/docs/user-guide.html beside <build>/bin.
#pragma once

#include <string>
#include <string_view>

namespace mca {

// The guide's page relative to the folder of the programs
// ("../share/doc/gamma-suite/user-guide.html" unless the build installs elsewhere).
std::string_view userGuideFromProgramFolder();

// The guide's page that belongs to programs in `programFolder`, without "." or ".." parts;
// empty when `programFolder` is empty or neither the installed nor the build tree's page exists.
std::string userGuideFile(std::string_view programFolder);

} // namespace mca
