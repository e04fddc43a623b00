// SPDX-License-Identifier: Apache-2.0
// Infseed PATH: writes the default setup file PATH when it does not exist, then ends. Silent and
// exit status 0 unless the file cannot be written (missing folder, full disk): then one line on
// standard error and exit status 1. The caller writes its own default file in that case.
#include "infseed.h"

#include "common/program_info.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(
            argc, argv, "Infseed",
            "usage: Infseed PATH\n"
            "  Writes the default setup file PATH when it does not exist (Spektola and Polymon\n"
            "  start it); exit status 1 when the file cannot be written."))
        return 0;
    if (argc < 2) return 0;
    int error = 0;
    if (infseed::run(argv[1], 1000, &error) == infseed::SeedResult::WriteFailed) {
        std::fprintf(stderr, "Infseed: cannot write %s: %s\n", argv[1], std::strerror(error));
        return 1;
    }
    return 0;
}
