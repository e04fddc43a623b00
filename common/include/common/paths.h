// SPDX-License-Identifier: Apache-2.0
// Joining folders and file names, and the file-name rules of the suite.
#pragma once

#include <string>
#include <string_view>

namespace mca {

// folder + "/" + name, without doubling a "/" that ends the folder; an empty folder gives the
// name unchanged.
std::string joinPath(std::string_view folder, std::string_view name);

// The file-name part of a path (after the last "/").
std::string_view fileNamePart(std::string_view path);
// The folder part of a path without the trailing "/", empty when the path has none.
std::string_view folderPart(std::string_view path);

// Appends `extension` (with its dot) when the file-name part holds no "." at all; dots in
// folder names do not count.
std::string withDefaultExtension(std::string_view path, std::string_view extension);

// Cuts the file-name part at its first "." (nothing is cut when it has none).
std::string cutAtFirstDot(std::string_view path);

// Setup file of a module: folder / base + two-digit module number + ".INF".
std::string setupFilePath(std::string_view folder, std::string_view baseName, int moduleNumber);

} // namespace mca
