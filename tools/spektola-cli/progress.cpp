// SPDX-License-Identifier: Apache-2.0
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cli {

namespace {

std::string format(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

} // namespace

std::string progressLine(const Progress& p, int width) {
    // The figures by importance: the least needed are left out first.
    std::vector<std::string> parts = {format("%5.1f %%", p.percent),
                                      p.left >= 0 ? format("left %.0f s", p.left) : "left ?",
                                      format("live %.1f s", p.live),
                                      format("elapsed %.1f s", p.elapsed),
                                      format("%.0f counts/s", p.countsPerSecond),
                                      format("dead time %.1f %%", p.deadPercent)};
    auto joined = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += (i ? "  " : "") + parts[i];
        return s;
    };
    if (width <= 0) return joined(parts.size());
    const int room = width - 1; // the last column stays free, so the line never wraps
    constexpr int kMaxBar = 30, kMinBar = 10, kFiguresWithBar = 3;
    // A bar beside the first figures where both fit; else as many figures as fit.
    for (std::size_t n = parts.size(); n >= kFiguresWithBar; --n) {
        const std::string text = joined(n);
        const int bar = std::min(kMaxBar, room - int(text.size()) - 3);
        if (bar < kMinBar) continue;
        const int filled = int(std::clamp(p.percent, 0.0, 100.0) * bar / 100.0);
        return "[" + std::string(std::size_t(filled), '#') +
               std::string(std::size_t(bar - filled), ' ') + "] " + text;
    }
    std::size_t n = kFiguresWithBar;
    while (n > 1 && int(joined(n).size()) > room) --n;
    std::string text = joined(n);
    if (int(text.size()) > room) text.resize(std::size_t(std::max(room, 0)));
    return text;
}

} // namespace cli
