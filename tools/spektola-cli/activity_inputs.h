// SPDX-License-Identifier: Apache-2.0
// What the activity commands read: a spectrum as the activity analysis takes it, the nuclide
// library of the data folder, and the efficiency calibration from a spectrum of a certified
// source (the efficiency window's steps).
#pragma once

#include "cli.h"

#include "analysis/activity.h"

namespace cli {

// The spectrum `spectrum` (1-based, 0: the first) of the file at `path`. A .dat file is read with
// its own record, as the programs load it into a slot, so the analysis takes its peak-search
// settings and FWHM fit; other formats take the default record's. Failure naming the file and
// the reason.
analysis::AnalysisSpectrum activitySpectrum(Context& ctx, const std::string& path,
                                            std::size_t spectrum);

// gamma_lines.csv and half_lives.csv of the data folder; Failure with the reason.
analysis::NuclideLibrary nuclideLibrary(const Context& ctx);

// --order N (1..5), the default order without it.
int efficiencyOrder(const ArgParser& args);

// The certificate at `certificatePath` (Failure naming it and the reason), then the efficiency
// calibration of the window on `spectrum`, dated now.
analysis::EfficiencyCalibration calibrateFromCertificate(const analysis::AnalysisSpectrum& spectrum,
                                                         const std::string& certificatePath,
                                                         const analysis::NuclideLibrary& library,
                                                         int order, const std::string& detector,
                                                         const std::string& geometry);

} // namespace cli
