// activity FILE --eff EFF [--background BG] [--date DATE] [--mass KG | --volume L] [--all]
//          [--json] [--spectrum K]
#include "cli.h"
#include "suite_spectrum.h"

#include "analysis/activity.h"

#include <ostream>

namespace cli {

namespace {

analysis::SpectrumData spectrumOf(Context& ctx, const std::string& path, std::size_t spectrum) {
    const LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, path, spectrum);
    const analysis::SpectrumDataRead s = analysis::spectrumData(in.suite.record, in.suite.counts);
    if (!s.spectrum) throw Failure(path + ": " + s.error);
    return *s.spectrum;
}

} // namespace

int runActivity(Context& ctx) {
    const ArgParser args(ctx.args, {"--json", "--all"},
                         {"--eff", "--background", "--date", "--mass", "--volume", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const auto effPath = args.option("--eff");
    if (!effPath) throw UsageError("--eff EFF is required");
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

    const analysis::NuclideLibraryRead lib = analysis::readNuclideLibrary(dataFolder(ctx));
    if (!lib.library) throw Failure(lib.error);
    const analysis::EfficiencyRead eff = analysis::readEfficiencyFile(*effPath);
    if (!eff.curve) throw Failure(*effPath + ": " + eff.error);
    const analysis::SpectrumData sample = spectrumOf(ctx, path, spectrumOption(args));
    std::optional<analysis::SpectrumData> background;
    if (const auto bg = args.option("--background")) {
        background = spectrumOf(ctx, *bg, 0);
        o.background = &*background;
    }
    analysis::ActivityReport report =
        analysis::analyseActivity(sample, *eff.curve, *lib.library, o);
    if (!report.error.empty()) throw Failure(path + ": " + report.error);
    if (args.flag("--json")) {
        ctx.out << analysis::activityReportJson(report, path, *effPath);
        return kExitOk;
    }
    if (!args.flag("--all"))
        std::erase_if(report.nuclides, [](const analysis::NuclideResult& n) { return !n.shows(); });
    ctx.out << analysis::activityReportText(report, path, *effPath);
    return kExitOk;
}

} // namespace cli
