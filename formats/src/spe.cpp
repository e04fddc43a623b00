// SPDX-License-Identifier: Apache-2.0
// IAEA SPE: sections introduced by "$NAME:" lines; unknown sections are skipped.
#include "formats_impl.h"
#include "text_util.h"

#include <algorithm>
#include <cstdio>

namespace formats::detail {

namespace {

struct Section {
    std::string name; // without "$" and ":"
    std::vector<std::string_view> lines;
};

// Bounds on what is stored, checked while reading: a section holds at most one line per channel
// the reader takes and a few more, and a file has at most kMaxSections sections.
constexpr std::size_t kMaxSectionLines = kMaxReadChannels + 64;
constexpr std::size_t kMaxSections = 256;

// Nothing with `error` set when a bound is exceeded.
std::optional<std::vector<Section>> sections(std::string_view text, std::string& error) {
    std::vector<Section> out;
    LineCursor lines(text);
    for (std::string_view line; lines.next(line);) {
        // A section starts at a "$" in the first column; text lines that begin with "$" are
        // written with a space before it.
        const std::string_view t = trim(line);
        if (!line.empty() && line.front() == '$') {
            std::string_view name = t.substr(1);
            if (const auto colon = name.find(':'); colon != name.npos) name = name.substr(0, colon);
            if (out.size() == kMaxSections) {
                error = "more than " + std::to_string(kMaxSections) + " sections";
                return std::nullopt;
            }
            out.push_back({std::string(trim(name.substr(0, 64))), {}});
            continue;
        }
        if (out.empty()) continue;
        if (out.back().lines.size() == kMaxSectionLines) {
            error = "$" + out.back().name + ": more than " + std::to_string(kMaxSectionLines) +
                    " lines";
            return std::nullopt;
        }
        out.back().lines.push_back(line);
    }
    return out;
}

std::string joinLines(const std::vector<std::string_view>& lines) {
    std::string out;
    std::size_t used = lines.size();
    while (used > 0 && trim(lines[used - 1]).empty()) --used;
    for (std::size_t i = 0; i < used; ++i) {
        if (i) out += '\n';
        out += std::string(trim(lines[i]));
    }
    return out;
}

} // namespace

ReadResult parseSpe(std::string_view text) {
    std::string error;
    const std::optional<std::vector<Section>> read = sections(text, error);
    if (!read) return failure(Format::Spe, error);
    const std::vector<Section>& secs = *read;
    ReadResult out;
    out.format = Format::Spe;
    Spectrum& s = out.spectrum;
    bool haveData = false;
    bool haveMcaCal = false;
    for (const Section& sec : secs) {
        if (sec.name == "SPEC_ID") {
            s.title = sec.lines.empty() ? std::string() : std::string(trim(sec.lines.front()));
        } else if (sec.name == "SPEC_REM") {
            s.remarks = joinLines(sec.lines);
        } else if (sec.name == "DATE_MEA") {
            if (!sec.lines.empty() && !trim(sec.lines.front()).empty()) {
                std::string dropped;
                // A date the reader does not know costs the start, not the spectrum.
                s.start = parseDateTime(sec.lines.front(), &dropped);
                if (!s.start)
                    out.notes.push_back("$DATE_MEA: " + unreadableStartNote(sec.lines.front()));
                else if (!dropped.empty())
                    out.notes.push_back(startTimeNote(dropped));
            }
        } else if (sec.name == "MEAS_TIM") {
            const auto w = sec.lines.empty() ? std::vector<std::string_view>{}
                                             : splitWords(sec.lines.front(), 4);
            const auto live = w.size() >= 2 ? parseNumber(w[0]) : std::nullopt;
            const auto real = w.size() >= 2 ? parseNumber(w[1]) : std::nullopt;
            if (!live || !real || *live < 0 || *real < 0)
                return failure(Format::Spe, "$MEAS_TIM: live and real time expected");
            s.liveTime = *live;
            s.realTime = *real;
        } else if (sec.name == "DATA") {
            if (haveData) return failure(Format::Spe, "$DATA appears twice");
            const auto range = sec.lines.empty() ? std::vector<std::string_view>{}
                                                 : splitWords(sec.lines.front(), 4);
            const auto first = range.size() >= 2 ? parseCount(range[0]) : std::nullopt;
            const auto last = range.size() >= 2 ? parseCount(range[1]) : std::nullopt;
            if (!first || !last || *last < *first)
                return failure(Format::Spe, "$DATA: first and last channel expected");
            if (*last - *first >= kMaxReadChannels)
                return failure(Format::Spe, "$DATA: " + std::to_string(*last - *first + 1) +
                                                " channels declared; at most " +
                                                std::to_string(kMaxReadChannels) + " are read");
            const std::size_t n = std::size_t(*last - *first + 1);
            if (*first != 0)
                out.notes.push_back("$DATA starts at channel " + std::to_string(*first) +
                                    "; channels are counted from it");
            s.counts.clear();
            s.counts.reserve(n);
            std::string bad;
            for (std::size_t i = 1; i < sec.lines.size() && bad.empty(); ++i)
                forEachWord(sec.lines[i], [&](std::string_view w) {
                    const auto v = parseCount(w);
                    if (!v)
                        bad = "$DATA: \"" + std::string(w.substr(0, 40)) +
                              "\" is not a count (channel " + std::to_string(s.counts.size()) + ")";
                    else if (s.counts.size() == n)
                        bad = "$DATA: more counts than the " + std::to_string(n) +
                              " channels declared";
                    else
                        s.counts.push_back(*v);
                    return bad.empty();
                });
            if (!bad.empty()) return failure(Format::Spe, bad);
            if (s.counts.size() != n)
                return failure(Format::Spe, "$DATA: " + std::to_string(n) + " channels declared, " +
                                                std::to_string(s.counts.size()) + " counts found");
            haveData = true;
        } else if (sec.name == "ROI") {
            // Whole channel numbers only: a count and then as many first/last pairs.
            std::vector<uint64_t> v;
            std::string bad;
            for (std::size_t i = 0; i < sec.lines.size() && bad.empty(); ++i)
                forEachWord(sec.lines[i], [&](std::string_view w) {
                    const auto c = parseCount(w);
                    if (!c || *c > kMaxReadChannels)
                        bad = "$ROI: \"" + std::string(w.substr(0, 20)) +
                              "\" is not a channel number";
                    else if (v.size() > 2 * kMaxReadChannels)
                        bad = "$ROI: more than " + std::to_string(kMaxReadChannels) + " ROIs";
                    else
                        v.push_back(*c);
                    return bad.empty();
                });
            if (!bad.empty()) return failure(Format::Spe, bad);
            if (v.empty() || v.size() < 1 + 2 * v[0])
                return failure(Format::Spe, "$ROI: a count line and first/last pairs expected");
            for (std::size_t k = 0; k < v[0]; ++k)
                s.rois.push_back({int64_t(v[1 + 2 * k]), int64_t(v[2 + 2 * k])});
        } else if (sec.name == "MCA_CAL") {
            // The count line first, then the coefficients in ascending powers (and a unit),
            // on one line or several.
            const auto countLine =
                sec.lines.empty() ? std::optional<uint64_t>() : parseCount(sec.lines.front());
            if (!countLine || *countLine < 2 || *countLine > kMaxCalibrationTerms ||
                sec.lines.size() < 2)
                return failure(Format::Spe, "$MCA_CAL: a count of 2 to " +
                                                std::to_string(kMaxCalibrationTerms) +
                                                " and the coefficients expected");
            std::vector<double> k;
            bool unit = false;
            for (std::size_t i = 1; i < sec.lines.size() && !unit && k.size() < *countLine; ++i)
                for (std::string_view w : splitWords(sec.lines[i], kMaxCalibrationTerms + 2)) {
                    const auto v = parseNumber(w);
                    if (!v) { // the unit
                        unit = true;
                        break;
                    }
                    k.push_back(*v);
                }
            if (k.size() < *countLine)
                return failure(Format::Spe, "$MCA_CAL: " + std::to_string(*countLine) +
                                                " coefficients announced, " +
                                                std::to_string(k.size()) + " found");
            k.resize(*countLine);
            s.calibration = fromAscending(k);
            haveMcaCal = true;
        } else if (sec.name == "ENER_FIT") {
            if (haveMcaCal || sec.lines.empty()) continue;
            std::vector<double> k;
            for (std::string_view w : splitWords(sec.lines.front(), 4)) {
                const auto v = parseNumber(w);
                if (!v) return failure(Format::Spe, "$ENER_FIT: coefficients expected");
                k.push_back(*v);
            }
            if (k.size() >= 2)
                s.calibration =
                    fromAscending(std::span(k).first(std::min<std::size_t>(k.size(), 3)));
        }
    }
    if (!haveData) return failure(Format::Spe, "no $DATA section");
    // A calibration of all zeros is how several programs write "none".
    if (s.calibration && s.calibration->isZero()) s.calibration.reset();
    for (const Roi& r : s.rois)
        if (r.first < 0 || r.last < r.first || std::size_t(r.last) >= s.counts.size())
            return failure(Format::Spe, "$ROI: region " + std::to_string(r.first) + ".." +
                                            std::to_string(r.last) + " lies outside the spectrum");
    out.ok = true;
    out.entries.push_back(singleEntry(s.counts.size()));
    return out;
}

std::string encodeSpe(const Spectrum& s) {
    std::string out;
    out.reserve(s.counts.size() * 12 + 512);
    auto section = [&](const char* name) {
        out += name;
        out += "\r\n";
    };
    auto line = [&](const std::string& l) {
        if (!l.empty() && l.front() == '$') out += ' ';
        out += l;
        out += "\r\n";
    };
    section("$SPEC_ID:");
    line(s.title);
    section("$SPEC_REM:");
    for (std::string_view l : splitLines(s.remarks)) line(std::string(l));
    if (s.start) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", s.start->month,
                      s.start->day, s.start->year, s.start->hour, s.start->minute, s.start->second);
        section("$DATE_MEA:");
        line(buf);
    }
    section("$MEAS_TIM:");
    line(numberText(s.liveTime) + " " + numberText(s.realTime));
    section("$DATA:");
    line("0 " + std::to_string(s.counts.empty() ? 0 : s.counts.size() - 1));
    for (uint64_t c : s.counts) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%8llu", static_cast<unsigned long long>(c));
        line(buf);
    }
    if (!s.rois.empty()) {
        section("$ROI:");
        line(std::to_string(s.rois.size()));
        for (const Roi& r : s.rois) line(std::to_string(r.first) + " " + std::to_string(r.last));
    }
    if (s.calibration) {
        // Every term of the polynomial, and at least the three that readers expect.
        const Calibration& c = *s.calibration;
        section("$ENER_FIT:");
        line(numberText(c.c()) + " " + numberText(c.b()));
        const std::size_t terms = std::max<std::size_t>(3, c.coefficients().size());
        section("$MCA_CAL:");
        line(std::to_string(terms));
        std::string k;
        for (std::size_t i = 0; i < terms; ++i) k += numberText(c.coefficient(i)) + " ";
        line(k + "keV");
    }
    return out;
}

} // namespace formats::detail
