// SPDX-License-Identifier: Apache-2.0
// activity FILE (--eff EFF | --calibration CAL --certificate CERT [--order N]) [--background BG]
//          [--date DATE] [--mass KG | --volume L] [--fitted] [--all] [--json] [--spectrum K]
#include "activity_inputs.h"
#include "cli.h"

#include "analysis/activity.h"
#include "analysis/efficiency_report.h"

#include <ostream>

namespace cli {

int runActivity(Context& ctx) {
    const ArgParser args(ctx.args, {"--json", "--all", "--fitted"},
                         {"--eff", "--calibration", "--certificate", "--order", "--background",
                          "--date", "--mass", "--volume", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const auto effPath = args.option("--eff");
    const auto calibrationPath = args.option("--calibration");
    const auto certificatePath = args.option("--certificate");
    if (effPath && (calibrationPath || certificatePath))
        throw UsageError("give --eff EFF or --calibration CAL with --certificate CERT, not both");
    if (!effPath && !calibrationPath && !certificatePath)
        throw UsageError("--eff EFF is required, or --calibration CAL with --certificate CERT");
    if (!effPath && (!calibrationPath || !certificatePath))
        throw UsageError("--calibration CAL and --certificate CERT go together");
    if (args.option("--order") && !certificatePath)
        throw UsageError("--order N belongs to --certificate CERT");
    const int order = efficiencyOrder(args);
    analysis::ActivityOptions o;
    if (const auto date = args.option("--date")) {
        o.reference = analysis::parseDateTime(*date);
        if (!o.reference)
            throw UsageError("--date needs YYYY-MM-DD HH:MM[:SS], not '" + *date + "'");
    }
    const auto mass = args.number("--mass", 1e-9, 1e9);
    const auto volume = args.number("--volume", 1e-9, 1e9);
    if (mass && volume) throw UsageError("give --mass or --volume, not both");
    o.massKg = mass.value_or(0.0);
    o.volumeL = volume.value_or(0.0);
    o.fittedAreas = args.flag("--fitted");
    if (o.fittedAreas && args.option("--background"))
        throw UsageError("--fitted takes no --background (the fit has no background spectrum)");

    const analysis::NuclideLibrary library = nuclideLibrary(ctx);
    analysis::EfficiencyCurve efficiency;
    std::string efficiencyName;
    if (effPath) {
        analysis::EfficiencyRead eff = analysis::readEfficiencyFile(*effPath);
        if (!eff.curve) throw Failure(*effPath + ": " + eff.error);
        efficiency = std::move(*eff.curve);
        efficiencyName = *effPath;
    } else {
        const analysis::EfficiencyCalibration calibration = calibrateFromCertificate(
            activitySpectrum(ctx, *calibrationPath, 0), *certificatePath, library, order, "", "");
        if (!calibration.fit.curve)
            throw Failure(*calibrationPath + ": no efficiency curve: " + calibration.error);
        printNotes(ctx, {"efficiency from " + *calibrationPath + " and " + *certificatePath + ": " +
                         analysis::efficiencyFitSummary(calibration)});
        efficiency = *calibration.fit.curve;
        efficiencyName = *calibrationPath + " with " + *certificatePath;
    }
    const analysis::AnalysisSpectrum sample = activitySpectrum(ctx, path, spectrumOption(args));
    std::optional<analysis::AnalysisSpectrum> background;
    if (const auto bg = args.option("--background")) {
        background = activitySpectrum(ctx, *bg, 0);
        o.background = &*background;
    }
    analysis::ActivityReport report = analysis::analyseActivity(sample, efficiency, library, o);
    if (!report.error.empty()) throw Failure(path + ": " + report.error);
    if (args.flag("--json")) {
        ctx.out << analysis::activityReportJson(report, path, efficiencyName);
        return kExitOk;
    }
    if (!args.flag("--all"))
        std::erase_if(report.nuclides, [](const analysis::NuclideResult& n) { return !n.shows(); });
    ctx.out << analysis::activityReportText(report, path, efficiencyName);
    return kExitOk;
}

} // namespace cli
