// SPDX-License-Identifier: Apache-2.0
// Random .pfd files into the peak-search dialog, read back as a command reads them. A saved
// form must load back as it was (the sensitivity in its saved format).
#include "analysis/numeric_text.h"
#include "analysis/peak_find_form.h"
#include "support/fuzz_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    analysis::PeakFindForm form = analysis::initialForm(analysis::PeakFindParams{});
    if (!analysis::loadPfdFile(file.path(), form)) return 0;
    if (form.calibSwitch < 0 || form.calibSwitch >= analysis::kCalibSwitchItems ||
        form.calibTypeIndex < 0 || form.calibTypeIndex >= analysis::kCalibTypeItems ||
        form.printSwitch < 0 || form.printSwitch >= analysis::kPrintSwitchItems)
        __builtin_trap();
    for (auto mode : {analysis::PeakFindMode::PeakSearch, analysis::PeakFindMode::AutoCalibration})
        (void)analysis::readForm(form, mode, analysis::PeakFindParams{});

    // Lines holding a line end, a quote or a NUL, or longer than one read, cannot round-trip.
    const std::string* fields[] = {&form.lowCh,        &form.highCh,       &form.estimateFwhm,
                                   &form.filterWidth,  &form.recognizedCh, &form.engFileName,
                                   &form.engTolerance, &form.knownPeakCh,  &form.knownEnergy,
                                   &form.isoFileName,  &form.isoTolerance};
    for (const std::string* f : fields)
        if (f->size() > 120 || f->find_first_of(std::string("\n\"\0", 3)) != std::string::npos)
            return 0;
    analysis::PeakFindForm back;
    analysis::applyPfdText(analysis::pfdText(form), back);
    form.sensitivity =
        analysis::format("%-4.2f", double(analysis::scanFloat(form.sensitivity).value_or(0.0f)));
    if (form.sensitivity.size() <= 120 && !(back == form)) __builtin_trap();
    return 0;
}
