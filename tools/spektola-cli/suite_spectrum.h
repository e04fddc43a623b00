// SPDX-License-Identifier: Apache-2.0
// The spectrum of a file in the suite's form (at most 8192 channels of 32-bit counts) for the
// commands that run the programs' analysis and plot code.
#pragma once

#include "cli.h"

#include "formats/suite_record.h"

namespace cli {

struct LoadedSuiteSpectrum {
    formats::ReadResult file;     // as read
    formats::SuiteSpectrum suite; // combined or padded to a suite size (notes printed)
};
// Failure when the file cannot be read or does not fit the suite's counts.
LoadedSuiteSpectrum loadSuiteSpectrum(Context& ctx, const std::string& path, std::size_t spectrum);

} // namespace cli
