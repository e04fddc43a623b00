// SPDX-License-Identifier: Apache-2.0
// info FILE [--spectrum K | --sum] [--json]
#include "cli.h"

#include "formats/spectrum.h"

#include <algorithm>
#include <ostream>

namespace cli {

namespace {

std::string number(double v) {
    return formats::shortestText(v);
}

std::string startText(const formats::Spectrum& s) {
    return s.start ? formats::isoText(*s.start) : std::string();
}

} // namespace

int runInfo(Context& ctx) {
    const ArgParser args(ctx.args, {"--json", "--sum"}, {"--spectrum"});
    const std::string path = args.positional(1, 1)[0];
    const formats::ReadResult r = loadSpectrum(ctx, path, args);
    const formats::Spectrum& s = r.spectrum;
    const formats::Calibration cal = s.calibration.value_or(formats::Calibration{});
    // The coefficients from the highest power down, at least A, B, C.
    const std::size_t terms = std::max<std::size_t>(3, cal.coefficients().size());
    std::string text;
    for (std::size_t i = terms; i-- > 0;) {
        text += number(cal.coefficient(i)) + (i > 1    ? "*ch^" + std::to_string(i) + " + "
                                              : i == 1 ? "*ch + "
                                                       : "");
    }
    if (args.flag("--json")) {
        std::string o = "{\"format\": " + jsonString(formats::formatName(r.format));
        o += ", \"channels\": " + std::to_string(s.counts.size());
        o += ", \"live_time_s\": " + jsonNumber(s.liveTime);
        o += ", \"real_time_s\": " + jsonNumber(s.realTime);
        o += ", \"start\": " + (s.start ? jsonString(startText(s)) : std::string("null"));
        o += ", \"calibration\": " + (s.calibration ? jsonCoefficients(cal) : std::string("null"));
        o += ", \"title\": " + jsonString(s.title);
        o += ", \"total\": " + std::to_string(s.total());
        o += ", \"spectrum\": " + std::to_string(r.index + 1);
        o += ", \"spectra\": " + std::to_string(r.entries.size());
        o += ", \"entries\": [";
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            const formats::SpectrumEntry& e = r.entries[i];
            const auto optional = [](const std::optional<double>& v) {
                return v ? jsonNumber(*v) : std::string("null");
            };
            o += std::string(i ? ", " : "") + "{\"id\": " + jsonString(e.id) +
                 ", \"detector\": " + jsonString(e.detector) +
                 ", \"channels\": " + std::to_string(e.channels) +
                 ", \"live_time_s\": " + optional(e.liveTime) +
                 ", \"real_time_s\": " + optional(e.realTime) +
                 ", \"gamma\": " + (e.gamma ? "true" : "false") +
                 ", \"background\": " + (e.background ? "true" : "false") + "}";
        }
        o += "]";
        o += ", \"summed\": [";
        for (std::size_t i = 0; i < r.summed.size(); ++i)
            o += (i ? ", " : "") + std::to_string(r.summed[i] + 1);
        o += "]";
        o += ", \"counts\": [";
        for (std::size_t i = 0; i < s.counts.size(); ++i) {
            if (i) o += ", ";
            o += std::to_string(s.counts[i]);
        }
        o += "]}\n";
        ctx.out << o;
        return kExitOk;
    }
    ctx.out << "file:         " << terminalText(path) << "\n"
            << "format:       " << formats::formatName(r.format) << "\n";
    if (r.entries.size() > 1) {
        const auto shown = [&r](std::size_t i) {
            return r.summed.empty()
                       ? i == r.index
                       : std::find(r.summed.begin(), r.summed.end(), i) != r.summed.end();
        };
        ctx.out << "spectra:      " << r.entries.size();
        if (r.summed.empty())
            ctx.out << " (showing " << r.index + 1 << ")\n";
        else
            ctx.out << " (showing the sum of the " << r.summed.size() << " marked)\n";
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            const formats::SpectrumEntry& e = r.entries[i];
            ctx.out << "  " << (shown(i) ? '*' : ' ') << ' ' << i + 1 << ": " << terminalText(e.id);
            if (!e.detector.empty()) ctx.out << ", detector " << terminalText(e.detector);
            if (e.liveTime) ctx.out << ", live " << number(*e.liveTime) << " s";
            if (e.realTime) ctx.out << ", real " << number(*e.realTime) << " s";
            if (e.channels) ctx.out << ", " << e.channels << " channels";
            if (!e.gamma) ctx.out << ", not gamma";
            if (e.background) ctx.out << ", background";
            ctx.out << "\n";
        }
    }
    if (!s.title.empty()) ctx.out << "title:        " << terminalText(s.title) << "\n";
    ctx.out << "channels:     " << s.counts.size() << "\n"
            << "live time:    " << number(s.liveTime) << " s\n"
            << "real time:    " << number(s.realTime) << " s\n"
            << "start:        " << (s.start ? startText(s) : std::string("(none)")) << "\n";
    if (s.calibration)
        ctx.out << "calibration:  E = " << text << " keV\n";
    else
        ctx.out << "calibration:  (none)\n";
    if (!s.rois.empty()) ctx.out << "ROIs:         " << s.rois.size() << "\n";
    ctx.out << "total counts: " << s.total() << "\n";
    return kExitOk;
}

} // namespace cli
