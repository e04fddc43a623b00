// SPDX-License-Identifier: Apache-2.0
// fit FILE [--json] [--threshold S] [--eff EFF] [--spectrum K]
// identify FILE [--json] [--threshold S] [--eff EFF] [--spectrum K]
//
// The fitted peaks of the whole spectrum (analysis/peak_fit.h) with their labels, and the
// nuclides of the library they show (analysis/peak_identify.h).
#include "cli.h"
#include "suite_spectrum.h"

#include "analysis/activity.h"
#include "analysis/numeric_text.h"
#include "analysis/peak_fit.h"
#include "analysis/peak_identify.h"

#include <cmath>
#include <ostream>

namespace cli {

namespace {

struct Fitted {
    analysis::PeakFitResult fit;
    std::vector<analysis::IdentifiedNuclide> nuclides;
    analysis::EnergyRecalibration recalibration;
    bool calibrated = true; // the file holds an energy calibration
};

Fitted fitFile(Context& ctx, const ArgParser& args, const std::string& path) {
    const auto threshold = args.number("--threshold", 1.0, 100.0);
    std::optional<analysis::EfficiencyCurve> curve;
    if (const auto eff = args.option("--eff")) {
        analysis::EfficiencyRead r = analysis::readEfficiencyFile(*eff);
        if (!r.curve) throw Failure(*eff + ": " + r.error);
        curve = std::move(r.curve);
    }
    const LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, path, spectrumOption(args));
    const mca::McaStatus& rec = in.suite.record;
    Fitted out;
    // Without a calibration in the file the record's default scale would give energies that
    // nothing measured: the fit runs in channels and names nothing.
    out.calibrated = in.file.spectrum.calibration.has_value();
    const auto scale = out.calibrated ? formats::peakFitCalibration(in.suite)
                                      : mca::EnergyCalibration::quadratic(0.0, 1.0, 0.0);
    if (in.suite.fullCalibration)
        printNotes(ctx, {"the peak fit takes the file's calibration of degree " +
                         std::to_string(scale.degree()) + ", not the record's quadratic"});
    analysis::PeakFitOptions o;
    if (threshold) o.reportSigma = *threshold;
    out.fit = analysis::fitPeaks(in.suite.counts, in.suite.channels, scale, o);
    if (!out.fit.error.empty()) throw Failure(path + ": " + out.fit.error);
    if (!out.calibrated) {
        printNotes(ctx, {"the file holds no energy calibration: the peaks are fitted in channels "
                         "(energies are channel numbers), no line is labelled and no nuclide "
                         "named"});
        return out;
    }
    const analysis::NuclideLibraryRead lib = analysis::readNuclideLibrary(dataFolder(ctx));
    if (!lib.library) throw Failure(dataFolder(ctx) + ": " + lib.error);
    analysis::LabelOptions lo;
    lo.library = &*lib.library;
    lo.liveSeconds = rec.liveTime * analysis::timeUnitSeconds(rec.phaTimeUnit);
    analysis::labelPeaks(out.fit, lo);
    out.recalibration = analysis::recalibrateEnergy(out.fit, *lib.library);
    if (out.recalibration.applied) analysis::labelPeaks(out.fit, lo);
    analysis::IdentifyOptions io;
    io.efficiency = curve ? &*curve : nullptr;
    out.nuclides = analysis::identifyNuclides(out.fit, *lib.library, io);
    return out;
}

std::string linesText(const analysis::IdentifiedNuclide& n, bool supporting) {
    std::string out;
    for (const auto& l : n.lines) {
        if (supporting ? !l.supports : !l.contradicts) continue;
        if (!out.empty()) out += ", ";
        out += analysis::format("%.1f", l.energyKeV);
        if (!supporting) out += " (" + l.note + ")";
    }
    return out.empty() ? "-" : out;
}

std::string nuclidesJson(const std::vector<analysis::IdentifiedNuclide>& list) {
    std::string o = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& n = list[i];
        o += std::string(i ? ", " : "") + "{\"name\": " + jsonString(n.name) +
             ", \"confidence\": " + jsonNumber(n.confidence) +
             ", \"natural\": " + (n.natural ? "true" : "false") +
             ", \"origin\": " + jsonString(analysis::naturalOrigin(n.name)) + ", \"lines\": [";
        for (std::size_t k = 0; k < n.lines.size(); ++k) {
            const auto& l = n.lines[k];
            o += std::string(k ? ", " : "") + "{\"energy_keV\": " + jsonNumber(l.energyKeV) +
                 ", \"probability\": " + jsonNumber(l.probability) +
                 ", \"peak\": " + (l.peak >= 0 ? std::to_string(l.peak) : "null") +
                 ", \"expected_area\": " + jsonNumber(l.expectedArea) +
                 ", \"supports\": " + (l.supports ? "true" : "false") +
                 ", \"contradicts\": " + (l.contradicts ? "true" : "false") +
                 ", \"note\": " + jsonString(l.note) + "}";
        }
        o += "]}";
    }
    return o + "]";
}

void printNuclides(Context& ctx, const std::vector<analysis::IdentifiedNuclide>& list) {
    ctx.out << "Nuclide\tConfidence\tOrigin\tSupporting lines (keV)\tContradicting lines (keV)\n";
    for (const auto& n : list) {
        const std::string origin = analysis::naturalOrigin(n.name);
        ctx.out << n.name << "\t" << analysis::format("%.2f", n.confidence) << "\t"
                << (origin.empty() ? "-" : origin) << "\t" << linesText(n, true) << "\t"
                << linesText(n, false) << "\n";
    }
    if (list.empty()) ctx.out << "(no nuclide of the library identified)\n";
}

} // namespace

int runFit(Context& ctx) {
    const ArgParser args(ctx.args, {"--json"}, {"--threshold", "--eff", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const Fitted f = fitFile(ctx, args, path);
    const analysis::PeakFitResult& r = f.fit;
    if (args.flag("--json")) {
        // Highest power first: A, B, C of a quadratic, more terms for a file's higher degree.
        std::string o =
            "{\"energy_calibration\": " + jsonCoefficients(r.energy) +
            ", \"energy_calibrated\": " + (f.calibrated ? "true" : "false") +
            ", \"energy_calibration_fitted\": " + (f.recalibration.applied ? "true" : "false") +
            ", \"energy_calibration_lines\": " + std::to_string(f.recalibration.lines) +
            ", \"fwhm_calibration\": {\"a\": " + jsonNumber(r.fwhm.a) +
            ", \"b\": " + jsonNumber(r.fwhm.b) + ", \"c\": " + jsonNumber(r.fwhm.c) +
            ", \"points\": " + std::to_string(r.fwhm.points) +
            ", \"fitted\": " + (r.fwhm.fitted ? "true" : "false") +
            "}, \"channel_spread\": " + jsonNumber(r.channelSpread) + ", \"peaks\": [";
        for (std::size_t i = 0; i < r.peaks.size(); ++i) {
            const auto& p = r.peaks[i];
            const auto& g = r.regions[p.region];
            o += std::string(i ? ", " : "") + "{\"centroid\": " + jsonNumber(p.centroid) +
                 ", \"u_centroid\": " + jsonNumber(p.centroidUnc) +
                 ", \"energy_keV\": " + jsonNumber(p.energy) +
                 ", \"u_energy_keV\": " + jsonNumber(p.energyUnc) +
                 ", \"fwhm_keV\": " + jsonNumber(p.fwhm) +
                 ", \"u_fwhm_keV\": " + (p.fwhmUnc > 0 ? jsonNumber(p.fwhmUnc) : "null") +
                 ", \"fwhm_fitted\": " + (p.fwhmFitted ? "true" : "false") +
                 ", \"net\": " + jsonNumber(p.area) + ", \"u_net\": " + jsonNumber(p.areaUnc) +
                 ", \"significance\": " + jsonNumber(p.significance) +
                 ", \"left\": " + std::to_string(g.left) +
                 ", \"right\": " + std::to_string(g.right) +
                 ", \"chi2_ndf\": " + jsonNumber(g.chi2PerNdf()) +
                 ", \"multiplet\": " + (p.multiplet ? "true" : "false") +
                 ", \"poor_fit\": " + (p.poorFit ? "true" : "false") +
                 ", \"area_uncertain\": " + (p.areaUncertain ? "true" : "false") +
                 ", \"label\": " + jsonString(p.label) + "}";
        }
        o += "], \"nuclides\": " + nuclidesJson(f.nuclides) + "}\n";
        ctx.out << o;
        return kExitOk;
    }
    if (!f.calibrated)
        ctx.out << "Energy calibration: none in the file (energies are channel numbers): E = ";
    else if (f.recalibration.applied)
        ctx.out << "Energy calibration (fitted to " << f.recalibration.lines
                << analysis::format(" library lines, rms %.3f keV): E = ", f.recalibration.rmsKeV);
    else
        ctx.out << "Energy calibration (from the file): E = ";
    // A term of a polynomial after the first: " + 2" or " - 2".
    auto term = [](double v) {
        return analysis::format(v < 0 ? " - %.6g" : " + %.6g", std::abs(v));
    };
    // From the highest power down, at least A ch^2 + B ch + C.
    const int top = std::max(2, r.energy.degree());
    for (int k = top; k >= 0; --k) {
        const double v = r.energy.coefficient(k);
        ctx.out << (k == top ? analysis::format("%.6g", v) : term(v))
                << (k == 0   ? std::string()
                    : k == 1 ? " ch"
                             : " ch^" + std::to_string(k));
    }
    ctx.out << " keV\n";
    if (r.fwhm.fitted)
        ctx.out << "FWHM calibration: FWHM = sqrt(" << analysis::format("%.6g", r.fwhm.a)
                << term(r.fwhm.b) << " E" << term(r.fwhm.c) << " E^2) keV from " << r.fwhm.points
                << " single peak(s)\n";
    else
        ctx.out << "FWHM calibration: none (no strong single peak)\n";
    if (r.channelSpread > 0)
        ctx.out << analysis::format("Channel counts spread %.1f %% beyond counting statistics "
                                    "(channels of unequal width): the fits weigh them so\n",
                                    100 * r.channelSpread);
    ctx.out << "Energy keV\tu\tCentroid ch\tu\tFWHM keV\tu\tNet area\tu\tchi2/ndf\tFlags\tLabel\n";
    for (const auto& p : r.peaks) {
        std::string flags;
        if (p.multiplet) flags += "multiplet";
        if (p.poorFit) flags += std::string(flags.empty() ? "" : ",") + "poor fit";
        if (p.areaUncertain) flags += std::string(flags.empty() ? "" : ",") + "area uncertain";
        if (!p.fwhmFitted) flags += std::string(flags.empty() ? "" : ",") + "FWHM from calibration";
        ctx.out << analysis::format("%.3f\t%.3f\t%.2f\t%.2f\t%.3f\t", p.energy, p.energyUnc,
                                    p.centroid, p.centroidUnc, p.fwhm)
                << (p.fwhmUnc > 0 ? analysis::format("%.3f", p.fwhmUnc) : std::string("-"))
                << analysis::format("\t%.1f\t%.1f\t%.2f\t", p.area, p.areaUnc,
                                    r.regions[p.region].chi2PerNdf())
                << (flags.empty() ? "-" : flags) << "\t" << (p.label.empty() ? "-" : p.label)
                << "\n";
    }
    ctx.out << r.peaks.size() << " peak(s) with a net area of at least "
            << analysis::format("%.3g", args.number("--threshold", 1.0, 100.0).value_or(3.0))
            << " standard uncertainties\n\n";
    printNuclides(ctx, f.nuclides);
    return kExitOk;
}

int runIdentify(Context& ctx) {
    const ArgParser args(ctx.args, {"--json"}, {"--threshold", "--eff", "--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const Fitted f = fitFile(ctx, args, path);
    if (args.flag("--json")) {
        ctx.out << "{\"nuclides\": " << nuclidesJson(f.nuclides) << "}\n";
        return kExitOk;
    }
    printNuclides(ctx, f.nuclides);
    return kExitOk;
}

} // namespace cli
