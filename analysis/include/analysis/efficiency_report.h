// SPDX-License-Identifier: Apache-2.0
// The efficiency calibration from a certified source as the efficiency window and
// `spektola-cli efficiency` show it: the table of the calibration lines, the fit's summary and
// coefficients, and the same as JSON for scripts.
#pragma once

#include "analysis/activity.h"

#include <string>
#include <vector>

namespace analysis {

// A line's point over the fitted curve, minus 1, in percent; NaN without a point or a curve.
double efficiencyResidualPercent(const EfficiencyCalibration& calibration,
                                 const CalibrationLine& line);

// "Order 3 fit of 12 points, 59.541 to 1408 keV, chi²/ν = 1.23" ("-" for ν = 0), or
// "No curve: <reason>".
std::string efficiencyFitSummary(const EfficiencyCalibration& calibration);

// The table of the calibration lines, tab-separated: the header, then per line its energy
// (keV), nuclide, net area, u(net), efficiency, u(eff) and fit residual (%) ("-" where there is
// none) and "yes" when it is a point of the fit, else the reason it is not.
std::vector<std::string> efficiencyCalibrationTable(const EfficiencyCalibration& calibration);

// The report: title, spectrum, certificate, the table, the fit's summary and, with a curve, its
// coefficients a_i of ln ε = Σ a_i (ln E)^i with their standard uncertainties. Lines end with
// "\n", columns are separated by tabs.
std::string efficiencyCalibrationText(const EfficiencyCalibration& calibration,
                                      const std::string& spectrumName,
                                      const std::string& certificateName);

// The same as one JSON object: "spectrum", "certificate", "efficiency_file" (empty when none was
// written), "lines": [{"energy_keV", "nuclide", "net", "u_net", "efficiency", "u_efficiency",
// "residual_percent", "used", "reason"}], "fit": {"order", "points", "chi2",
// "degrees_of_freedom", "chi2_per_dof", "lowest_keV", "highest_keV", "coefficients",
// "coefficient_u", "covariance"} or null, and "error" (null with a curve). Numbers that have no
// value (no point, ν = 0) are null.
std::string efficiencyCalibrationJson(const EfficiencyCalibration& calibration,
                                      const std::string& spectrumName,
                                      const std::string& certificateName,
                                      const std::string& efficiencyName);

} // namespace analysis
