// SPDX-License-Identifier: Apache-2.0
// CSV: "channel,energy_keV,counts" with a header line; also a single counts column,
// "energy,counts" and, without a header, "channel,counts" (a first column 0, 1, 2, ...). Fields are
// separated by commas, semicolons or tabs.
#include "formats_impl.h"
#include "text_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace formats::detail {

namespace {

// At most kMaxColumns + 1 fields: a line with more is refused whatever their number, so a line
// of a million commas stores four fields, not a million.
constexpr std::size_t kMaxColumns = 3;

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size() && out.size() <= kMaxColumns; ++i)
        if (i == line.size() || line[i] == ',' || line[i] == ';' || line[i] == '\t') {
            std::string_view f = trim(line.substr(start, i - start));
            if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
            out.push_back(f);
            start = i + 1;
        }
    return out;
}

// An energy column rises with the channel; "" or what is wrong with it.
std::string energyColumnProblem(const std::vector<double>& channels,
                                const std::vector<double>& energies) {
    for (std::size_t i = 1; i < energies.size(); ++i)
        if (!(energies[i] > energies[i - 1]))
            return "the energy column does not rise with the channel (channel " +
                   numberText(channels[i]) + ": " + numberText(energies[i]) + " keV after " +
                   numberText(energies[i - 1]) + " keV)";
    return {};
}

// The fitted calibration must give back every energy of the column within half a channel's
// width: otherwise the column is not a calibration of this form and the fit would be off.
std::string fitProblem(const Calibration& cal, const std::vector<double>& channels,
                       const std::vector<double>& energies) {
    if (energies.size() < 2) return {};
    const double width =
        (energies.back() - energies.front()) / (channels.back() - channels.front());
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        const double d = std::fabs(cal.energy(channels[i]) - energies[i]);
        if (!(d <= worst)) worst = d, at = i;
    }
    if (worst <= width / 2) return {};
    return "the energy column is not a polynomial of degree 2 to 4 in the channel (the fit is " +
           numberText(worst) + " keV off at channel " + numberText(channels[at]) + ")";
}

// The energy column's calibration: the least squares quadratic, or, when that misses a value by
// more than the column's six decimals hold, the polynomial of degree 3 or 4 that gives every
// value back (a column written from such a calibration).
std::optional<Calibration> columnCalibration(const std::vector<double>& channels,
                                             const std::vector<double>& energies) {
    constexpr double kColumnPrecision = 1e-5;
    auto worst = [&](const Calibration& cal) {
        double w = 0;
        for (std::size_t i = 0; i < energies.size(); ++i)
            w = std::max(w, std::fabs(cal.energy(channels[i]) - energies[i]));
        return w;
    };
    const auto quadratic = fitCalibration(channels, energies);
    if (!quadratic || worst(*quadratic) <= kColumnPrecision) return quadratic;
    for (int degree = 3; degree <= 4; ++degree)
        if (const auto fit = mca::fitCalibration(channels, energies, degree);
            fit && worst(*fit) <= kColumnPrecision)
            return fit;
    return quadratic;
}

} // namespace

ReadResult parseCsv(std::string_view text) {
    ReadResult out;
    out.format = Format::Csv;
    Spectrum& s = out.spectrum;
    std::vector<double> channels, energies;
    std::size_t columns = 0;
    int channelCol = -1, energyCol = -1, countCol = -1;
    std::size_t lineNo = 0;
    bool emptyEnergy = false;
    bool header = false;
    // Without a header, two columns whose first counts 0, 1, 2, ... in whole numbers are
    // channel,counts: the first column is not an energy of 1 keV per channel.
    bool firstColumnCounts = true;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    LineCursor lines(text);
    for (std::string_view line; lines.next(line);) {
        ++lineNo;
        const std::string_view t = trim(line);
        if (t.empty() || t.front() == '#') continue;
        const auto f = fields(t);
        if (columns == 0) {
            columns = f.size();
            if (columns < 1 || columns > kMaxColumns)
                return failure(Format::Csv, "line " + std::to_string(lineNo) + ": " +
                                                (columns > kMaxColumns ? std::string("more than 3")
                                                                       : std::to_string(columns)) +
                                                " columns; 1, 2 or 3 are read");
            for (auto v : f)
                if (!parseNumber(v) && !v.empty()) header = true;
            if (columns == 1)
                countCol = 0;
            else if (columns == 2)
                energyCol = 0, countCol = 1;
            else
                channelCol = 0, energyCol = 1, countCol = 2;
            if (header) {
                // Named columns may come in another order; unnamed ones keep their place.
                const int defaults[3] = {channelCol, energyCol, countCol};
                channelCol = energyCol = countCol = -1;
                for (std::size_t i = 0; i < f.size(); ++i) {
                    const std::string n = lower(f[i]);
                    if (n.find("chan") != n.npos)
                        channelCol = int(i);
                    else if (n.find("energ") != n.npos || n.find("kev") != n.npos)
                        energyCol = int(i);
                    else if (n.find("count") != n.npos)
                        countCol = int(i);
                }
                if (channelCol < 0 && energyCol < 0 && countCol < 0)
                    channelCol = defaults[0], energyCol = defaults[1], countCol = defaults[2];
                // The one column left unnamed beside the named ones holds the counts
                // ("Energy, Data").
                if (countCol < 0) {
                    int left = -1, unnamed = 0;
                    for (int i = 0; i < int(f.size()); ++i)
                        if (i != channelCol && i != energyCol) left = i, ++unnamed;
                    if (unnamed == 1) {
                        countCol = left;
                        out.notes.push_back("the column \"" +
                                            std::string(f[std::size_t(left)].substr(0, 40)) +
                                            "\" is read as the counts");
                    }
                }
                if (countCol < 0)
                    return failure(Format::Csv, "line 1: no counts column in the header");
                continue;
            }
        }
        if (f.size() != columns)
            return failure(Format::Csv, "line " + std::to_string(lineNo) + ": " +
                                            (f.size() > kMaxColumns ? std::string("more than 3")
                                                                    : std::to_string(f.size())) +
                                            " fields, " + std::to_string(columns) + " expected");
        if (s.counts.size() >= kMaxReadChannels)
            return failure(Format::Csv,
                           "more than " + std::to_string(kMaxReadChannels) + " channels");
        const auto count = parseCount(f[std::size_t(countCol)]);
        if (!count)
            return failure(Format::Csv, "line " + std::to_string(lineNo) + ": \"" +
                                            std::string(f[std::size_t(countCol)].substr(0, 40)) +
                                            "\" is not a count");
        const double ch = double(s.counts.size());
        if (channelCol >= 0) {
            const auto c = parseCount(f[std::size_t(channelCol)]);
            if (!c || *c != s.counts.size())
                return failure(Format::Csv,
                               "line " + std::to_string(lineNo) + ": channel " +
                                   std::string(f[std::size_t(channelCol)].substr(0, 20)) +
                                   " where " + std::to_string(s.counts.size()) + " was expected");
        }
        if (firstColumnCounts && (header || columns != 2 || parseCount(f[0]) != s.counts.size()))
            firstColumnCounts = false;
        if (energyCol >= 0) {
            const std::string_view e = f[std::size_t(energyCol)];
            if (e.empty()) {
                emptyEnergy = true;
            } else {
                const auto v = parseNumber(e);
                if (!v)
                    return failure(Format::Csv, "line " + std::to_string(lineNo) + ": \"" +
                                                    std::string(e.substr(0, 40)) +
                                                    "\" is not an energy");
                channels.push_back(ch);
                energies.push_back(*v);
            }
        }
        s.counts.push_back(*count);
    }
    if (s.counts.empty()) return failure(Format::Csv, "no data lines");
    if (firstColumnCounts && columns == 2) {
        energies.clear();
        out.notes.push_back("the first column counts 0, 1, 2, ...: read as channel numbers, "
                            "without a calibration");
    }
    if (!energies.empty()) {
        if (emptyEnergy)
            return failure(Format::Csv, "the energy column is filled on some lines only");
        std::string why = energyColumnProblem(channels, energies);
        if (why.empty()) {
            s.calibration = columnCalibration(channels, energies);
            if (!s.calibration)
                return failure(Format::Csv, "the energy column gives no calibration");
            why = fitProblem(*s.calibration, channels, energies);
        }
        if (why.empty()) {
            out.notes.push_back("calibration fitted to the energy column");
        } else {
            s.calibration.reset();
            out.notes.push_back(why + "; the counts are read without a calibration");
        }
    }
    out.notes.push_back("a CSV file holds no live or real time and no start time");
    out.ok = true;
    out.entries.push_back(singleEntry(s.counts.size()));
    return out;
}

namespace {

// The energy of a channel as the energy column writes it: six decimals.
std::string energyText(const Calibration& cal, std::size_t ch) {
    char buf[512]; // the longest double in %.6f has 317 characters
    std::snprintf(buf, sizeof buf, "%.6f", cal.energy(double(ch)));
    return buf;
}

} // namespace

std::string csvCalibrationProblem(const Calibration& cal, std::size_t n, double tolerance) {
    std::vector<double> channels, energies;
    channels.reserve(n);
    energies.reserve(n);
    for (std::size_t ch = 0; ch < n; ++ch) {
        const auto e = parseNumber(energyText(cal, ch));
        if (!e) return "the energy of channel " + std::to_string(ch) + " is not a finite number";
        channels.push_back(double(ch));
        energies.push_back(*e);
    }
    if (std::string why = energyColumnProblem(channels, energies); !why.empty()) return why;
    const auto fitted = columnCalibration(channels, energies);
    if (!fitted) return "the energy column gives no calibration";
    if (std::string why = fitProblem(*fitted, channels, energies); !why.empty()) return why;
    const double last = double(std::max<std::size_t>(n, 1) - 1);
    for (double ch : {0.0, std::floor(last / 2), last}) {
        const double d = std::fabs(fitted->energy(ch) - cal.energy(ch));
        if (!(d <= tolerance))
            return "the calibration fitted to it is " + numberText(d) + " keV off at channel " +
                   numberText(ch);
    }
    return {};
}

std::string encodeCsv(const Spectrum& s) {
    std::string out = "channel,energy_keV,counts\r\n";
    out.reserve(s.counts.size() * 24 + 32);
    for (std::size_t ch = 0; ch < s.counts.size(); ++ch) {
        out += std::to_string(ch) + ",";
        if (s.calibration) out += energyText(*s.calibration, ch);
        out += "," + std::to_string(s.counts[ch]) + "\r\n";
    }
    return out;
}

} // namespace formats::detail
