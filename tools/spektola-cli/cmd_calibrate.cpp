// SPDX-License-Identifier: Apache-2.0
// calibrate FILE --eng TABLE [--type 1|2 --known CH,KEV] [--write OUT] [--to FORMAT] [--json]
#include "cli.h"
#include "suite_spectrum.h"

#include "analysis/calc_module.h"
#include "analysis/numeric_text.h"
#include "formats/spectrum.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <ostream>

namespace cli {

namespace {

// The record's A, B, C (floats): the JSON numbers are the shortest texts of those floats.
std::string coefficientsJson(const mca::EnergyCalibration& c) {
    const std::array<float, 3> abc = analysis::recordABC(c);
    return "[" + jsonNumber(abc[0]) + ", " + jsonNumber(abc[1]) + ", " + jsonNumber(abc[2]) + "]";
}

std::string coefficientsText(const mca::EnergyCalibration& c) {
    const std::array<float, 3> abc = analysis::recordABC(c);
    char buf[160];
    std::snprintf(buf, sizeof buf, "E = %.6e*ch^2 + %.6e*ch + %.6e keV", double(abc[0]),
                  double(abc[1]), double(abc[2]));
    return buf;
}

} // namespace

int runCalibrate(Context& ctx) {
    const ArgParser args(
        ctx.args, {"--json"},
        {"--eng", "--type", "--known", "--sensitivity", "--write", "--to", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const auto eng = args.option("--eng");
    if (!eng) throw UsageError("--eng TABLE is required");
    const int type = int(args.integer("--type", 1, 2).value_or(1));
    const auto sensitivity = args.number("--sensitivity", 0.0, 1000.0);
    const auto known = args.option("--known");
    if (type == 2 && !known) throw UsageError("--type 2 needs --known CH,KEV");
    float knownChannel = 0, knownEnergy = 0;
    if (known) {
        const auto comma = known->find(',');
        char* end = nullptr;
        const std::string ch = known->substr(0, comma),
                          kev = comma == std::string::npos ? "" : known->substr(comma + 1);
        knownChannel = std::strtof(ch.c_str(), &end);
        const bool chOk = !ch.empty() && *end == '\0';
        knownEnergy = std::strtof(kev.c_str(), &end);
        if (!chOk || kev.empty() || *end != '\0' || knownChannel < 0 || knownEnergy <= 0)
            throw UsageError("--known " + *known + ": CH,KEV expected, for example 1988,1460.8");
    }
    std::optional<formats::Format> writeFormat;
    if (const auto out = args.option("--write")) writeFormat = outputFormat(args, *out);

    LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, path, spectrumOption(args));
    // The table is checked first: the library reads it too and would fail without a reason.
    if (const QFileInfo table(QString::fromLocal8Bit(eng->c_str()));
        !table.isFile() || !table.isReadable())
        throw Failure(*eng + ": the energy table cannot be opened");
    const analysis::CalcModule module(in.suite.record, in.suite.counts, path, dataFolder(ctx));
    analysis::PeakFindParams params = module.params();
    params.engFileName = *eng;
    params.calibrationType = type;
    if (sensitivity) params.sensitivity = float(*sensitivity);
    if (known) {
        params.knownPeakChannel = knownChannel;
        params.knownEnergy = knownEnergy;
    }
    const analysis::AutoCalibrationResult result = module.autoCalibrate(params);
    if (!result.calibration.ok)
        throw Failure(*eng + ": " +
                      (result.calibration.error
                           ? result.calibration.error->text.simplified().toStdString()
                           : std::string("the calibration failed")));
    const analysis::CalibrationCheck& check = result.calibration.check;

    if (args.flag("--json")) {
        std::string o = "{\"old\": " + coefficientsJson(check.oldCoef) +
                        ", \"calibration\": " + coefficientsJson(check.newCoef) +
                        ", \"pairs_used\": " + std::to_string(result.calibration.pairsUsed) +
                        ", \"pairs_exact\": " + (check.pairsExact ? "true" : "false") +
                        ", \"max_abs_residual_keV\": " + jsonNumber(check.maxAbsResidual()) +
                        ", \"rms_residual_keV\": " + jsonNumber(check.rmsResidual()) +
                        ", \"pairs\": [";
        for (std::size_t i = 0; i < check.pairs.size(); ++i) {
            const analysis::CalibrationPair& p = check.pairs[i];
            if (i) o += ", ";
            o += "{\"channel\": " + jsonNumber(p.channel) +
                 ", \"table_keV\": " + jsonNumber(p.tableEnergy) +
                 ", \"fitted_keV\": " + jsonNumber(p.fittedEnergy) +
                 ", \"residual_keV\": " + jsonNumber(p.residual) +
                 ", \"old_keV\": " + jsonNumber(p.oldEnergy);
            if (p.fromPeak) {
                const bool area = p.netMeasured && std::isfinite(p.netArea);
                o += std::string(", \"net\": ") + (area ? jsonNumber(p.netArea) : "null") +
                     ", \"u_net\": " + (area ? jsonNumber(p.netUncertainty) : "null") +
                     ", \"weak\": " + (p.weak ? "true" : "false") +
                     ", \"lower_level_edge\": " + (p.atLowerEdge ? "true" : "false") +
                     ", \"multiplet\": " + (p.multiplet ? "true" : "false");
            }
            o += "}";
        }
        o += "], \"fit_checked\": ";
        o += check.residualsCheckFit() ? "true" : "false";
        o += ", \"warnings\": [";
        const std::vector<std::string> warnings = check.warnings();
        for (std::size_t i = 0; i < warnings.size(); ++i)
            o += (i ? ", " : "") + jsonString(warnings[i]);
        ctx.out << o << "]}\n";
    } else {
        char line[200];
        ctx.out << "old: " << coefficientsText(check.oldCoef) << "\n"
                << "new: " << coefficientsText(check.newCoef) << "\n"
                << "pairs used by the fit: " << result.calibration.pairsUsed
                << (check.pairsExact ? "" : " (the pairs below are reconstructed)") << "\n"
                << "   channel   table keV  fitted keV  residual keV     old keV"
                   "         net area  note\n";
        for (const analysis::CalibrationPair& p : check.pairs) {
            std::snprintf(line, sizeof line, "%10.2f  %10.2f  %10.2f  %12.3f  %10.2f",
                          double(p.channel), double(p.tableEnergy), p.fittedEnergy, p.residual,
                          p.oldEnergy);
            ctx.out << line;
            std::string net = "-";
            if (p.fromPeak)
                net = p.netMeasured ? analysis::format("%.0f +/- %.0f", p.netArea, p.netUncertainty)
                                    : std::string("not measured");
            std::string note;
            auto add = [&note](const char* n) {
                note += (note.empty() ? "" : ", ") + std::string(n);
            };
            if (p.atLowerEdge) add("lower-level edge");
            if (p.weak) add(p.netMeasured ? "weak" : "no area");
            if (p.multiplet) add("multiplet");
            std::snprintf(line, sizeof line, "  %15s  %s\n", net.c_str(), note.c_str());
            ctx.out << line;
        }
        std::snprintf(line, sizeof line, "largest |residual| %.3f keV, rms %.3f keV\n",
                      check.maxAbsResidual(), check.rmsResidual());
        ctx.out << line;
        for (const std::string& w : check.warnings()) ctx.out << "warning: " << w << "\n";
    }
    if (writeFormat) {
        // The fit is on the suite's channels; a combined spectrum is written with its own
        // channels and the calibration carried back to them.
        formats::Spectrum out = in.file.spectrum;
        const formats::Calibration fitted = check.newCoef;
        const int factor = in.suite.combineFactor;
        out.calibration = factor > 1 ? formats::uncombinedCalibration(fitted, factor) : fitted;
        std::ostream& report = ctx.out;
        Context quiet{ctx.command, ctx.args, args.flag("--json") ? ctx.err : report, ctx.err,
                      ctx.programPath};
        exportChecked(quiet, out, *args.option("--write"), *writeFormat);
    }
    return kExitOk;
}

} // namespace cli
