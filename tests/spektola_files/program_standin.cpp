// SPDX-License-Identifier: Apache-2.0
// Stands in for the plot program and the analysis tools: writes its arguments, one a line, to
// "<own file name>_args.txt" in its working folder, then ends.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string self = argv[0];
    const auto slash = self.rfind('/');
    if (slash != std::string::npos) self = self.substr(slash + 1);
    const std::string name = self + "_args.txt";
    const std::string part = name + ".part";
    std::FILE* f = std::fopen(part.c_str(), "w");
    if (!f) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return std::rename(part.c_str(), name.c_str()) == 0 ? 0 : 1;
}
