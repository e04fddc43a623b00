// SPDX-License-Identifier: Apache-2.0
#include "common/paths.h"

#include <cstdio>

namespace mca {

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string_view fileNamePart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folderPart(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string withDefaultExtension(std::string_view path, std::string_view extension) {
    std::string out(path);
    if (fileNamePart(path).find('.') == std::string_view::npos) out += extension;
    return out;
}

std::string cutAtFirstDot(std::string_view path) {
    const std::size_t nameStart = path.size() - fileNamePart(path).size();
    const auto dot = path.find('.', nameStart);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string setupFilePath(std::string_view folder, std::string_view baseName, int moduleNumber) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", moduleNumber);
    std::string name(baseName);
    name += number;
    name += ".INF";
    return joinPath(folder, name);
}

} // namespace mca
