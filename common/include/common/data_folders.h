// SPDX-License-Identifier: Apache-2.0
// Where a program finds the data files it brings along (language files, default isotope and
// energy tables, gamma-line data): the start-up folder first, so that a user's own copy wins,
// then the shared data folder of an installed tree, found relative to the running program
// (<prefix>/bin/../share/gamma-suite), so that an installed tree still works after it moved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mca {

// The shared data folder, relative to the folder of the programs ("../share/gamma-suite" unless
// the build installs elsewhere).
std::string_view sharedDataFromProgramFolder();

// The shared data folder that belongs to programs in `programFolder`, without "." or ".."
// parts; empty when `programFolder` is empty or that folder does not exist (a build tree).
std::string sharedDataFolder(std::string_view programFolder);

// The folder of the running program (from /proc/self/exe); empty when it cannot be read.
std::string runningProgramFolder();

// The folders to look in, in order: the start-up folder, then the shared data folder of
// `programFolder` when there is one and it is not the start-up folder itself.
std::vector<std::string> dataFolders(std::string_view startupFolder,
                                     std::string_view programFolder);
// The same for the running program.
std::vector<std::string> dataFolders(std::string_view startupFolder);

// The path of `name` joined to the first of `folders` where it exists; empty when none has it.
std::string findDataFile(const std::vector<std::string>& folders, std::string_view name);

} // namespace mca
