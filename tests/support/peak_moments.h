// SPDX-License-Identifier: Apache-2.0
// A peak of a list of pulse heights by its moments within centre ± 2.5 sigma, iterated from a
// first guess: the pulse processor's tests and its many-seed figures measure it the same way.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace testutil {

struct Peak {
    double centre = 0, sigma = 0, lo = 0, hi = 0;
};

inline Peak find_peak(const std::vector<double>& h, double guess) {
    Peak p{guess, 0.05 * guess, 0, 0};
    for (int it = 0; it < 30; ++it) {
        p.lo = p.centre - 2.5 * p.sigma;
        p.hi = p.centre + 2.5 * p.sigma;
        double n = 0, s = 0, s2 = 0;
        for (double x : h)
            if (x >= p.lo && x < p.hi) n += 1, s += x, s2 += x * x;
        if (n < 10) break;
        p.centre = s / n;
        // The variance of a Gaussian cut at 2.5 sigma is 0.8733 of the whole.
        p.sigma = std::sqrt(std::max(0.0, s2 / n - p.centre * p.centre) / 0.8733);
    }
    return p;
}

} // namespace testutil
