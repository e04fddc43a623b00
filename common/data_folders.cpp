// SPDX-License-Identifier: Apache-2.0
#include "common/data_folders.h"

#include "common/paths.h"

#include <filesystem>
#include <system_error>

// Set by the build from its install folders; the default matches the usual layout.
#ifndef SUITE_SHARED_DATA_FROM_PROGRAM
#define SUITE_SHARED_DATA_FROM_PROGRAM "../share/gamma-suite"
#endif

namespace mca {

namespace fs = std::filesystem;

std::string_view sharedDataFromProgramFolder() {
    return SUITE_SHARED_DATA_FROM_PROGRAM;
}

std::string sharedDataFolder(std::string_view programFolder) {
    if (programFolder.empty()) return {};
    const fs::path folder =
        (fs::path(programFolder) / fs::path(sharedDataFromProgramFolder())).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    std::string text = folder.string();
    // lexically_normal keeps a final "/" of a folder path: join paths without it.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string runningProgramFolder() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return program.parent_path().string();
}

std::vector<std::string> dataFolders(std::string_view startupFolder,
                                     std::string_view programFolder) {
    std::vector<std::string> folders{std::string(startupFolder)};
    const std::string shared = sharedDataFolder(programFolder);
    if (shared.empty()) return folders;
    std::error_code ec;
    if (!startupFolder.empty() && fs::equivalent(fs::path(startupFolder), fs::path(shared), ec))
        return folders;
    folders.push_back(shared);
    return folders;
}

std::vector<std::string> dataFolders(std::string_view startupFolder) {
    return dataFolders(startupFolder, runningProgramFolder());
}

std::string findDataFile(const std::vector<std::string>& folders, std::string_view name) {
    for (const std::string& folder : folders) {
        std::string path = joinPath(folder, name);
        std::error_code ec;
        if (fs::exists(path, ec)) return path;
    }
    return {};
}

} // namespace mca
