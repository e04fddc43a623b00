// SPDX-License-Identifier: Apache-2.0
#include "common/user_guide.h"

#include <filesystem>
#include <system_error>

// Set by the build from its install folders; the default matches the usual layout.
#ifndef SUITE_USER_GUIDE_FROM_PROGRAM
#define SUITE_USER_GUIDE_FROM_PROGRAM "../share/doc/gamma-suite/user-guide.html"
#endif

namespace mca {

namespace fs = std::filesystem;

std::string_view userGuideFromProgramFolder() {
    return SUITE_USER_GUIDE_FROM_PROGRAM;
}

std::string userGuideFile(std::string_view programFolder) {
    if (programFolder.empty()) return {};
    const fs::path folder(programFolder);
    for (const fs::path& relative :
         {fs::path(userGuideFromProgramFolder()), fs::path("../docs/user-guide.html")}) {
        const fs::path page = (folder / relative).lexically_normal();
        std::error_code ec;
        if (fs::is_regular_file(page, ec)) return page.string();
    }
    return {};
}

} // namespace mca
