// SPDX-License-Identifier: Apache-2.0
// The simulated module's full-energy-peak efficiency of a point source (tessmux/README.md): the
// truth the tests hold fitted areas and efficiency curves to.
#pragma once

#include <algorithm>
#include <cmath>

namespace modulesim {

inline double peakEfficiency(bool hpge, double e) {
    const double eps0 = hpge ? 0.030 : 0.080, a2 = hpge ? -0.799 : -0.62,
                 a3 = hpge ? 0.1588 : 0.118;
    const double xEnd = std::log(16.0);
    const double x = std::log(std::max(e, 1.0) / 100.0);
    auto f = [&](double v) { return a2 * v * v + a3 * v * v * v; };
    if (x <= xEnd) return eps0 * std::exp(f(x));
    const double slope = 2 * a2 * xEnd + 3 * a3 * xEnd * xEnd;
    return eps0 * std::exp(f(xEnd) + slope * (x - xEnd));
}

} // namespace modulesim
