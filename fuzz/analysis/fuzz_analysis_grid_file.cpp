// SPDX-License-Identifier: Apache-2.0
// Random multi-point text files into the calibration grid, then the OK of the dialog.
#include "analysis/manual_calibration.h"
#include "support/fuzz_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    analysis::CalibrationGrid grid{};
    grid[19] = {"1", "2"};
    if (!analysis::loadGridFile(file.path(), grid)) return 0;
    for (const analysis::GridRow& row : grid)
        if (row.energy.size() > 255 || row.channel.size() > 255) __builtin_trap();
    const analysis::MultiPointOutcome out =
        analysis::multiPointCalibration(grid, analysis::kDefaultRecordCalibration);
    if (!out.error &&
        out.calibration.check.pairs.size() != static_cast<std::size_t>(analysis::usedRows(grid)))
        __builtin_trap();
    (void)analysis::gridText(grid);
    return 0;
}
