// SPDX-License-Identifier: Apache-2.0
// Random efficiency files. A file that reads must give a curve of a usable shape that can be
// evaluated anywhere and reads back the same from what the writer makes of it.
#include "analysis/efficiency.h"
#include "support/fuzz_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    const analysis::EfficiencyRead r = analysis::readEfficiencyFile(file.path());
    if (!r.curve) return 0;
    const analysis::EfficiencyCurve& c = *r.curve;
    const std::size_t p = static_cast<std::size_t>(c.order) + 1;
    if (c.order < analysis::kMinEfficiencyOrder || c.order > analysis::kMaxEfficiencyOrder ||
        c.coefficients.size() != p || c.covariance.size() != p * p || !(c.lowestKeV > 0) ||
        c.highestKeV < c.lowestKeV)
        __builtin_trap();
    for (double e : {1.0, 59.5, 661.7, 3000.0, -5.0}) {
        (void)c.at(e);
        (void)c.uncertaintyAt(e);
        (void)c.inRange(e);
    }
    const analysis::EfficiencyRead back =
        analysis::parseEfficiencyFile(analysis::efficiencyFileText(c));
    if (!back.curve || back.curve->coefficients != c.coefficients ||
        back.curve->covariance != c.covariance || back.curve->points.size() != c.points.size())
        __builtin_trap();
    return 0;
}
