// SPDX-License-Identifier: Apache-2.0
#include "analysis/efficiency_report.h"

#include "activity_text.h"
#include "common/text_fields.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace analysis {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// `digits` significant digits, "-" for a number without a value.
std::string shown(double v, int digits = 4) {
    if (!std::isfinite(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    return b;
}

// The shortest text that reads back as `v`; null for a number without a value.
std::string json(double v) {
    return std::isfinite(v) ? numberText(v) : "null";
}

double chi2PerDegree(const EfficiencyFit& fit) {
    return fit.degreesOfFreedom > 0 ? fit.chi2 / fit.degreesOfFreedom : kNone;
}

// The efficiency of a line's point; none when the line has no point.
double pointOf(const CalibrationLine& l) {
    return l.line.efficiency > 0 ? l.line.efficiency : kNone;
}

double uncertaintyOf(const CalibrationLine& l) {
    return l.line.efficiency > 0 ? l.line.efficiencyUnc : kNone;
}

double coefficientUnc(const EfficiencyCurve& c, std::size_t i) {
    const std::size_t n = c.coefficients.size();
    if (c.covariance.size() != n * n) return kNone;
    const double v = c.covariance[i * n + i];
    return v >= 0 ? std::sqrt(v) : kNone;
}

} // namespace

double efficiencyResidualPercent(const EfficiencyCalibration& cal, const CalibrationLine& line) {
    if (!cal.fit.curve || !(line.line.efficiency > 0)) return kNone;
    return 100.0 * (line.line.efficiency / cal.fit.curve->at(line.line.energyKeV) - 1.0);
}

std::string efficiencyFitSummary(const EfficiencyCalibration& cal) {
    if (!cal.fit.curve) return "No curve: " + cal.error;
    const EfficiencyCurve& c = *cal.fit.curve;
    return "Order " + std::to_string(c.order) + " fit of " + std::to_string(c.points.size()) +
           " points, " + shown(c.lowestKeV, 5) + " to " + shown(c.highestKeV, 5) +
           " keV, chi²/ν = " + shown(chi2PerDegree(cal.fit), 3);
}

std::vector<std::string> efficiencyCalibrationTable(const EfficiencyCalibration& cal) {
    std::vector<std::string> rows{
        "Energy (keV)\tNuclide\tNet area\tu(net)\tEfficiency\tu(eff)\tFit residual (%)\tUsed"};
    for (const CalibrationLine& l : cal.lines) {
        const LineResult& r = l.line;
        rows.push_back(shown(r.energyKeV, 7) + "\t" + r.nuclide + "\t" + shown(r.area.net, 6) +
                       "\t" + shown(std::sqrt(std::max(r.area.varianceNet, 0.0)), 3) + "\t" +
                       shown(pointOf(l)) + "\t" + shown(uncertaintyOf(l), 3) + "\t" +
                       shown(efficiencyResidualPercent(cal, l), 3) + "\t" +
                       (l.used ? std::string("yes") : l.reason));
    }
    return rows;
}

std::string efficiencyCalibrationText(const EfficiencyCalibration& cal,
                                      const std::string& spectrumName,
                                      const std::string& certificateName) {
    std::string out = "Efficiency calibration\n";
    out += "Spectrum\t" + spectrumName + "\n";
    out += "Certificate\t" + certificateName + "\n";
    for (const std::string& row : efficiencyCalibrationTable(cal)) out += row + "\n";
    out += "Fit\t" + efficiencyFitSummary(cal) + "\n";
    if (!cal.fit.curve) return out;
    const EfficiencyCurve& c = *cal.fit.curve;
    out += "Coefficient\tln ε = Σ a_i (ln E)^i, E in keV\tu\n";
    for (std::size_t i = 0; i < c.coefficients.size(); ++i)
        out += "a" + std::to_string(i) + "\t" + numberText(c.coefficients[i]) + "\t" +
               shown(coefficientUnc(c, i), 3) + "\n";
    return out;
}

std::string efficiencyCalibrationJson(const EfficiencyCalibration& cal,
                                      const std::string& spectrumName,
                                      const std::string& certificateName,
                                      const std::string& efficiencyName) {
    using mca::jsonString;
    std::string out = "{\n";
    out += "  \"spectrum\": " + jsonString(spectrumName) + ",\n";
    out += "  \"certificate\": " + jsonString(certificateName) + ",\n";
    out += "  \"efficiency_file\": " + jsonString(efficiencyName) + ",\n";
    out += "  \"lines\": [";
    for (std::size_t i = 0; i < cal.lines.size(); ++i) {
        const CalibrationLine& l = cal.lines[i];
        const LineResult& r = l.line;
        out += i ? ",\n" : "\n";
        out += "    {\"energy_keV\": " + json(r.energyKeV) +
               ", \"nuclide\": " + jsonString(r.nuclide) + ", \"net\": " + json(r.area.net) +
               ", \"u_net\": " + json(std::sqrt(std::max(r.area.varianceNet, 0.0))) +
               ", \"efficiency\": " + json(pointOf(l)) +
               ", \"u_efficiency\": " + json(uncertaintyOf(l)) +
               ", \"residual_percent\": " + json(efficiencyResidualPercent(cal, l)) +
               ", \"used\": " + (l.used ? "true" : "false") +
               ", \"reason\": " + jsonString(l.reason) + "}";
    }
    out += "\n  ],\n";
    if (!cal.fit.curve) {
        out += "  \"fit\": null,\n";
        out += "  \"error\": " + jsonString(cal.error) + "\n}\n";
        return out;
    }
    const EfficiencyCurve& c = *cal.fit.curve;
    const std::size_t n = c.coefficients.size();
    auto list = [](const std::vector<double>& values) {
        std::string s = "[";
        for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + json(values[i]);
        return s + "]";
    };
    std::vector<double> u;
    for (std::size_t i = 0; i < n; ++i) u.push_back(coefficientUnc(c, i));
    std::string covariance = "[";
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> row(n, kNone);
        if (c.covariance.size() == n * n)
            row.assign(c.covariance.begin() + long(i * n), c.covariance.begin() + long(i * n + n));
        covariance += (i ? ", " : "") + list(row);
    }
    covariance += "]";
    out += "  \"fit\": {\"order\": " + std::to_string(c.order) +
           ", \"points\": " + std::to_string(c.points.size()) +
           ", \"chi2\": " + json(cal.fit.chi2) +
           ", \"degrees_of_freedom\": " + std::to_string(cal.fit.degreesOfFreedom) +
           ", \"chi2_per_dof\": " + json(chi2PerDegree(cal.fit)) +
           ", \"lowest_keV\": " + json(c.lowestKeV) + ", \"highest_keV\": " + json(c.highestKeV) +
           ",\n          \"coefficients\": " + list(c.coefficients) +
           ",\n          \"coefficient_u\": " + list(u) +
           ",\n          \"covariance\": " + covariance + "},\n";
    out += "  \"error\": null\n}\n";
    return out;
}

} // namespace analysis
