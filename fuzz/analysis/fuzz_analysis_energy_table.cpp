// SPDX-License-Identifier: Apache-2.0
// Random energy table files into the energy-table editor: a file that cannot be read leaves the
// editor as it was; one that can shows 20 fields that read back as numbers.
#include "analysis/manual_calibration.h"
#include "support/fuzz_file.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    const mca::McaStatus slot = mca::defaultStatus();
    analysis::EnergyTableEditor editor = analysis::openEnergyTableEditor(slot);
    const analysis::EnergyTableEditor before = editor;
    const std::optional<analysis::Notice> error =
        analysis::loadEnergyTableFile(file.path(), slot, editor);
    if (error) {
        if (editor.fields != before.fields || editor.path != before.path) __builtin_trap();
        return 0;
    }
    const analysis::EnergyTable table = analysis::readEnergyFields(editor);
    for (float e : table)
        if (!std::isfinite(e)) __builtin_trap();
    return 0;
}
