// SPDX-License-Identifier: Apache-2.0
#include "common/program_info.h"

#include <cstdio>

namespace mca {

const char* suiteVersion() {
    return SUITE_VERSION;
}

std::optional<std::string> helpOrVersion(int argc, const char* const* argv,
                                         std::string_view program, std::string_view usage) {
    if (argc < 2 || !argv || !argv[1]) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--version")
        return std::string(program) + " " + suiteVersion() + " (gamma-spectroscopy suite)\n";
    if (first == "--help" || first == "-h") {
        std::string text(usage);
        if (!text.empty() && text.back() != '\n') text += '\n';
        return text + "  --help     this text\n  --version  the version\n";
    }
    return std::nullopt;
}

bool answeredHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                           std::string_view usage) {
    const auto text = helpOrVersion(argc, argv, program, usage);
    if (text) std::fputs(text->c_str(), stdout);
    return text.has_value();
}

} // namespace mca
