// peaks FILE [--pfd PARAMS] [--iso TABLE] [--sensitivity S] [--json] [--spectrum K]
#include "cli.h"
#include "suite_spectrum.h"

#include "analysis/calc_module.h"
#include "analysis/report.h"
#include "common/cp932.h"
#include "common/date_time.h"
#include "formats/spectrum.h"

#include <ostream>

namespace cli {

namespace {

std::string noticeText(const analysis::Notice& n) {
    std::string text = n.text.simplified().toStdString();
    if (n.languageEntry > 0 && text.empty())
        text = "message " + std::to_string(n.languageEntry) + " of the language file";
    return text;
}

} // namespace

int runPeaks(Context& ctx) {
    const ArgParser args(ctx.args, {"--json"}, {"--pfd", "--iso", "--sensitivity", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const auto sensitivity = args.number("--sensitivity", 0.0, 1000.0);
    const LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, path, spectrumOption(args));

    const analysis::CalcModule module(in.suite.record, in.suite.counts, path, dataFolder(ctx));
    analysis::PeakFindParams params = module.params();
    if (const auto pfd = args.option("--pfd")) {
        analysis::PeakFindForm form = module.initialForm();
        if (!analysis::loadPfdFile(*pfd, form))
            throw Failure(*pfd + ": the parameter file cannot be opened");
        params = analysis::readForm(form, analysis::PeakFindMode::PeakSearch, params);
    }
    if (const auto iso = args.option("--iso")) params.isoFileName = *iso;
    if (sensitivity) params.sensitivity = float(*sensitivity);
    params.printSwitch = analysis::kPrintNone;
    if (analysis::asksForFile(params.isoFileName))
        throw Failure("mca.iso: no isotope table in " + dataFolder(ctx) + "; give --iso TABLE");

    // The table is checked first: the search reads it too and would fail without a reason.
    const analysis::IsotopeTableRead iso = analysis::readIsotopeTable(params.isoFileName);
    if (!iso.table)
        throw Failure(params.isoFileName + ": " +
                      (iso.error ? noticeText(*iso.error) : "the isotope table cannot be read"));
    std::optional<analysis::EnergyCoefficients> calibration;
    int32_t pairs = 0;
    if (params.calibrate) {
        if (analysis::asksForFile(params.engFileName))
            throw Failure("std_mix.eng: no energy table in " + dataFolder(ctx) +
                          "; name one in the parameter file");
        const analysis::CalibrationResult cal = module.calibrateForSearch(params);
        if (!cal.ok)
            throw Failure(params.engFileName + ": " +
                          (cal.error ? noticeText(*cal.error) : "the calibration failed"));
        calibration = cal.coef;
        pairs = cal.pairsUsed;
    }
    const analysis::PeakSearchResult result = module.peakSearch(params, calibration, pairs);
    if (!result.ok || !result.work)
        throw Failure(path + ": " +
                      (result.error ? noticeText(*result.error) : "the peak search failed") +
                      " (the search needs two peaks at the least that are not weak)");
    if (result.rangeViolation && result.rangeNotice)
        ctx.err << "note: " << noticeText(*result.rangeNotice) << "\n";

    const NumbraPeakWork& w = *result.work;
    if (!args.flag("--json")) {
        analysis::ReportInput report;
        report.work = &w;
        report.calibrationSwitch = result.calibrationSwitch;
        report.now = mca::currentDateTime();
        ctx.out << analysis::clipboardReportText(report, *iso.table).toStdString();
        return kExitOk;
    }
    const int32_t n = std::clamp<int32_t>(w.peakCount, 0, NUMBRA_MAX_PEAKS - 1);
    std::string o = "{\"peaks\": [";
    for (int32_t k = 0; k < n; ++k) {
        const double ch = w.channel[k];
        const double energy = double(w.energyCoef[0]) * ch * ch + double(w.energyCoef[1]) * ch +
                              double(w.energyCoef[2]);
        const std::string nuclide =
            analysis::matchingNuclide(*iso.table, w.isotope[k], energy, params.isotopeTolerance);
        if (k) o += ", ";
        o += "{\"centroid\": " + formats::shortestText(w.channel[k]);
        o += ", \"left\": " + std::to_string(w.left[k + 1]);
        o += ", \"right\": " + std::to_string(w.right[k + 1]);
        o += ", \"fwhm\": " + formats::shortestText(w.fwhm[k]);
        o += ", \"net\": " + formats::shortestText(w.net[k]);
        o += ", \"error\": " + formats::shortestText(w.error[k]);
        o += ", \"energy_keV\": " + formats::shortestText(float(energy));
        o += ", \"nuclide\": " + (nuclide.empty()
                                      ? std::string("null")
                                      : jsonString(mca::fromCp932(nuclide).toStdString()));
        o += "}";
    }
    o += "]}\n";
    ctx.out << o;
    return kExitOk;
}

} // namespace cli
