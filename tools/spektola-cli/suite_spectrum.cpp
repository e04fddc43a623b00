// SPDX-License-Identifier: Apache-2.0
#include "suite_spectrum.h"

namespace cli {

LoadedSuiteSpectrum loadSuiteSpectrum(Context& ctx, const std::string& path, std::size_t spectrum) {
    LoadedSuiteSpectrum out;
    out.file = loadSpectrum(ctx, path, spectrum);
    out.suite = formats::toSuiteRecord(out.file.spectrum);
    if (!out.suite.ok) throw Failure(path + ": " + out.suite.error);
    printNotes(ctx, out.suite.notes);
    return out;
}

} // namespace cli
