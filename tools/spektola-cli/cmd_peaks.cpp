// SPDX-License-Identifier: Apache-2.0
// peaks FILE [--pfd PARAMS] [--iso TABLE] [--sensitivity S] [--report | --json] [--spectrum K]
//
// By default the whole spectrum: the programs' search runs in consecutive passes (each pass
// stops at the library's limit of 99 peaks; the next goes on where it stopped), and every peak's
// net area is judged (significant, not significant, negative, not measured). --report prints the
// programs' own report of one search instead.
#include "cli.h"
#include "suite_spectrum.h"

#include "analysis/calc_module.h"
#include "analysis/numeric_text.h"
#include "analysis/peak_list.h"
#include "analysis/report.h"
#include "common/cp932.h"
#include "common/date_time.h"
#include "formats/spectrum.h"

#include <cmath>
#include <ostream>

namespace cli {

namespace {

std::string noticeText(const analysis::Notice& n) {
    std::string text = n.text.simplified().toStdString();
    if (n.languageEntry > 0 && text.empty())
        text = "message " + std::to_string(n.languageEntry) + " of the language file";
    return text;
}

bool measured(const analysis::ListedPeak& p) {
    return p.area.status != analysis::AreaStatus::NotMeasured;
}

// Relative standard uncertainty of the net area in percent; nothing when there is no net area.
std::optional<double> relativeError(const analysis::ListedPeak& p) {
    if (!measured(p) || p.area.net == 0.0 || !std::isfinite(p.area.uncertainty))
        return std::nullopt;
    return 100.0 * p.area.uncertainty / std::fabs(p.area.net);
}

std::string mark(const analysis::ListedPeak& p) {
    if (p.area.status != analysis::AreaStatus::Peak) return analysis::areaStatusText(p.area.status);
    return p.kind == -1 ? "Weak" : p.kind >= 1 ? "*DB*" : "";
}

std::string nuclideOf(const analysis::ListedPeak& p, const analysis::IsotopeTable& table,
                      float tolerance) {
    if (p.area.status != analysis::AreaStatus::Peak &&
        p.area.status != analysis::AreaStatus::NotSignificant)
        return {};
    return analysis::matchingNuclide(table, p.isotope, p.energy, tolerance);
}

std::string passesText(const analysis::PeakList& list) {
    std::string out;
    for (std::size_t k = 0; k < list.passes.size(); ++k) {
        const analysis::SearchPass& s = list.passes[k];
        if (k) out += ", ";
        out += analysis::format("Low Ch %d (%d located", s.startChannel, s.located);
        if (s.kept != s.located) out += analysis::format(", %d kept", s.kept);
        out += ")";
    }
    return out;
}

} // namespace

int runPeaks(Context& ctx) {
    const ArgParser args(ctx.args, {"--json", "--report"},
                         {"--pfd", "--iso", "--sensitivity", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const auto sensitivity = args.number("--sensitivity", 0.0, 1000.0);
    if (args.flag("--json") && args.flag("--report"))
        throw UsageError("--report and --json exclude each other");
    const LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, path, spectrumOption(args));

    const analysis::CalcModule module(in.suite.record, in.suite.counts, path, dataFolder(ctx));
    analysis::PeakFindParams params = module.params();
    const bool pfd = args.option("--pfd").has_value();
    if (const auto file = args.option("--pfd")) {
        analysis::PeakFindForm form = module.initialForm();
        if (!analysis::loadPfdFile(*file, form))
            throw Failure(*file + ": the parameter file cannot be opened");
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
    std::optional<mca::EnergyCalibration> calibration;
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

    if (args.flag("--report")) {
        // The programs' report of one search, as the window copies it.
        const analysis::PeakSearchResult result = module.peakSearch(params, calibration, pairs);
        if (!result.ok || !result.work)
            throw Failure(path + ": " +
                          (result.error ? noticeText(*result.error) : "the peak search failed") +
                          " (the search needs two peaks at the least that are not weak)");
        if (result.rangeViolation && result.rangeNotice)
            ctx.err << "note: " << noticeText(*result.rangeNotice) << "\n";
        analysis::ReportInput report;
        report.work = result.work.get();
        report.calibrationSwitch = result.calibrationSwitch;
        report.now = mca::currentDateTime();
        report.dataFileName = path;
        report.isoFileName = params.isoFileName;
        ctx.out << analysis::clipboardReportText(report, *iso.table).toStdString();
        return kExitOk;
    }

    // The whole spectrum: up to its last channels unless a parameter file sets the stop limit.
    if (!pfd) params.stopLimit = std::max(module.channelCount() - 6, 0);
    const mca::EnergyCalibration energy = calibration.value_or(module.coefficients());
    const NumbraPeakParam p = module.peakParam(params);
    const analysis::PeakList list =
        analysis::searchWholeSpectrum(module.counts(), p, energy, params.isoFileName);
    if (list.peaks.empty()) throw Failure(path + ": the peak search found no peak");
    const std::string searchText = analysis::format(
        "the whole spectrum, channels %d to %d (High Ch), in %d pass%s of at most %d peaks: ",
        p.startChannel, p.stopLimit, int(list.passes.size()), list.passes.size() == 1 ? "" : "es",
        NUMBRA_MAX_PEAKS - 1);

    if (args.flag("--json")) {
        std::string o = "{\"search\": {\"channels\": " + std::to_string(p.channelCount) +
                        ", \"start_channel\": " + std::to_string(p.startChannel) +
                        ", \"stop_limit\": " + std::to_string(p.stopLimit) +
                        ", \"sensitivity\": " + jsonNumber(p.sensitivity) +
                        ", \"estimated_fwhm\": " + std::to_string(p.estimatedFwhm) +
                        ", \"filter_width\": " + std::to_string(p.filterWidth) +
                        ", \"recognized_channels\": " + std::to_string(p.recognizedChannels) +
                        ", \"peak_limit\": " + std::to_string(NUMBRA_MAX_PEAKS - 1) +
                        ", \"passes\": [";
        for (std::size_t k = 0; k < list.passes.size(); ++k) {
            const analysis::SearchPass& s = list.passes[k];
            if (k) o += ", ";
            o += "{\"start_channel\": " + std::to_string(s.startChannel) +
                 ", \"located\": " + std::to_string(s.located) +
                 ", \"kept\": " + std::to_string(s.kept) +
                 ", \"limit_reached\": " + (s.limitReached ? "true" : "false") + "}";
        }
        const std::array<float, 3> abc = analysis::recordABC(energy);
        o += "]}, \"calibration\": [" + jsonNumber(abc[0]) + ", " + jsonNumber(abc[1]) + ", " +
             jsonNumber(abc[2]) + "], \"fwhm\": ";
        o += list.fwhmFitted ? "[" + jsonNumber(list.fwhmA) + ", " + jsonNumber(list.fwhmB) + "]"
                             : std::string("null");
        o += ", \"peaks\": [";
        for (std::size_t k = 0; k < list.peaks.size(); ++k) {
            const analysis::ListedPeak& pk = list.peaks[k];
            const std::string nuclide = nuclideOf(pk, *iso.table, params.isotopeTolerance);
            const std::optional<double> err = relativeError(pk);
            if (k) o += ", ";
            o += "{\"centroid\": " + jsonNumber(pk.channel);
            o += ", \"left\": " + std::to_string(pk.left);
            o += ", \"right\": " + std::to_string(pk.right);
            o += ", \"fwhm\": " + jsonNumber(pk.fwhm);
            o += ", \"net\": " + (measured(pk) ? jsonNumber(pk.area.net) : std::string("null"));
            o += ", \"u_net\": " +
                 (measured(pk) ? jsonNumber(pk.area.uncertainty) : std::string("null"));
            o += ", \"error\": " + (err ? jsonNumber(*err) : std::string("null"));
            o += ", \"background\": " + jsonNumber(pk.background);
            o += ", \"energy_keV\": " + jsonNumber(pk.energy);
            o += ", \"kind\": " + std::to_string(pk.kind);
            o += ", \"status\": " + jsonString(analysis::areaStatusText(pk.area.status));
            o += ", \"reason\": " +
                 (pk.area.reason.empty() ? std::string("null") : jsonString(pk.area.reason));
            o += ", \"nuclide\": " + (nuclide.empty()
                                          ? std::string("null")
                                          : jsonString(mca::fromCp932(nuclide).toStdString()));
            o += "}";
        }
        o += "]}\n";
        ctx.out << o;
        return kExitOk;
    }

    // The report's header with the settings of this search and the FWHM fit of all passes.
    std::shared_ptr<NumbraPeakWork> work = module.workRecord(params, energy, pairs);
    work->fwhmCoef[0] = list.fwhmA;
    work->fwhmCoef[1] = list.fwhmB;
    analysis::ReportInput report;
    report.work = work.get();
    report.calibrationSwitch = params.calibrate;
    report.now = mca::currentDateTime();
    report.dataFileName = path;
    report.isoFileName = params.isoFileName;
    std::string text = analysis::reportHeaderBytes(report);
    std::vector<std::string> notes;
    for (std::size_t k = 0; k < list.peaks.size(); ++k) {
        const analysis::ListedPeak& pk = list.peaks[k];
        const std::optional<double> err = relativeError(pk);
        text += analysis::format(" %3d\t%8.2f\t%8.2f\t", int(k + 1), double(pk.channel), pk.energy);
        text +=
            measured(pk) ? analysis::format("%9.1f", pk.area.net) : analysis::format("%9s", "-");
        text += analysis::format("\t%9.1f\t", double(pk.background));
        text += err ? analysis::format("%7.2f", *err) : analysis::format("%7s", "-");
        text += analysis::format("\t%8.2f\t", double(pk.fwhm)) + mark(pk) + "\t" +
                nuclideOf(pk, *iso.table, params.isotopeTolerance) + "\n";
        if (!measured(pk))
            notes.push_back(analysis::format("peak %d at channel %.2f is not measured: ",
                                             int(k + 1), double(pk.channel)) +
                            pk.area.reason);
    }
    text += "Search:\t" + searchText + passesText(list) + "\n";
    text += "Err[s/net]:\tthe standard uncertainty of the net area (counts and background) over "
            "the net area, in percent; a multiplet member's is its group's uncertainty over its "
            "share\n";
    text += "Marks:\tnot significant = net area below 3 standard uncertainties; negative = net "
            "area below 0; not measured = no usable net area (see the notes)\n";
    for (const std::string& n : notes) text += "Note:\t" + n + "\n";
    ctx.out << mca::fromCp932(text).toStdString();
    return kExitOk;
}

} // namespace cli
