// SPDX-License-Identifier: Apache-2.0
// The progress line of a running acquisition, fitted to the terminal.
#pragma once

#include <string>

namespace cli {

struct Progress {
    double percent = 0;
    double elapsed = 0; // real time, s
    double live = 0;
    double left = -1; // real time still to run, s (< 0: not known yet)
    double countsPerSecond = 0;
    double deadPercent = 0;
};

// With `width` > 0 (a terminal of that many columns) a bar and the figures in fewer than `width`
// characters, the bar shrinking first and then the least needed figures left out; with 0 the
// figures alone (a line of a log).
std::string progressLine(const Progress& p, int width);

} // namespace cli
