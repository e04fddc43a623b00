// SPDX-License-Identifier: Apache-2.0
// efficiency SPECTRUM --certificate CERT -o EFF [--order N] [--detector TEXT]
//            [--geometry TEXT] [--json] [--spectrum K]
#include "activity_inputs.h"
#include "cli.h"

#include "analysis/efficiency_report.h"

#include <ostream>

namespace cli {

int runEfficiency(Context& ctx) {
    const ArgParser args(
        ctx.args, {"--json"},
        {"--certificate", "-o", "--order", "--detector", "--geometry", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const auto certificate = args.option("--certificate");
    if (!certificate) throw UsageError("--certificate CERT is required");
    const auto out = args.option("-o");
    if (!out || out->empty()) throw UsageError("-o EFF is required");
    const int order = efficiencyOrder(args);

    const analysis::NuclideLibrary library = nuclideLibrary(ctx);
    const analysis::AnalysisSpectrum spectrum = activitySpectrum(ctx, path, spectrumOption(args));
    const analysis::EfficiencyCalibration calibration = calibrateFromCertificate(
        spectrum, *certificate, library, order, args.option("--detector").value_or(""),
        args.option("--geometry").value_or(""));
    if (calibration.fit.curve) {
        const std::string error =
            analysis::writeTextFile(*out, analysis::efficiencyFileText(*calibration.fit.curve));
        if (!error.empty()) throw Failure(error);
    }
    const std::string written = calibration.fit.curve ? *out : std::string();
    if (args.flag("--json"))
        ctx.out << analysis::efficiencyCalibrationJson(calibration, path, *certificate, written);
    else
        ctx.out << analysis::efficiencyCalibrationText(calibration, path, *certificate)
                << (written.empty() ? "" : "Written\t" + written + "\n");
    if (!calibration.fit.curve)
        throw Failure(path + ": no efficiency curve, " + *out +
                      " not written: " + calibration.error);
    return kExitOk;
}

} // namespace cli
