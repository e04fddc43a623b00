// SPDX-License-Identifier: Apache-2.0
#include "analysis/report.h"

#include "analysis/numeric_text.h"
#include "analysis/peak_list.h"
#include "common/cp932.h"
#include "common/status_record.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace analysis {

namespace {

constexpr std::size_t kIsoHeaderBytes = 66;
constexpr std::size_t kIsoRecordBytes = 24;

Notice isoNotice(const char* text, const char* title) {
    return {QString::fromLatin1(text), QString::fromLatin1(title), NoticeIcon::Warning};
}

std::string fixedText(const char* field, std::size_t width) {
    return mca::fieldText(field, width);
}

} // namespace

IsotopeTableRead readIsotopeTable(const std::string& path) {
    IsotopeTableRead r;
    const char* fileTitle = "  ** Read ISO File **";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.error = isoNotice("Can't read ISO FIle.", fileTitle);
        return r;
    }
    unsigned char countBytes[2];
    if (!in.read(reinterpret_cast<char*>(countBytes), 2)) {
        r.error = isoNotice("Can't read ISO FIle of number.", fileTitle);
        return r;
    }
    const std::size_t count = std::size_t(countBytes[0]) | (std::size_t(countBytes[1]) << 8);
    char comment[64];
    if (!in.read(comment, sizeof comment)) {
        r.error = isoNotice("Can't read ISO FIle comment.", fileTitle);
        return r;
    }
    std::string records(count * kIsoRecordBytes, '\0');
    in.read(records.data(), static_cast<std::streamsize>(records.size()));
    if (static_cast<std::size_t>(in.gcount()) != records.size()) {
        r.error = isoNotice("Can't read ISO table.", "  ** Read ISO table **");
        return r;
    }
    IsotopeTable t;
    t.comment = fixedText(comment, sizeof comment);
    t.lines.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(records.data()) + k * kIsoRecordBytes;
        const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                              (uint32_t(p[3]) << 24);
        IsotopeLine line;
        std::memcpy(&line.energy, &bits, sizeof(float));
        line.name = fixedText(reinterpret_cast<const char*>(p + 8), 16);
        t.lines.push_back(std::move(line));
    }
    static_assert(kIsoHeaderBytes == 2 + 64);
    r.table = std::move(t);
    return r;
}

std::string matchingNuclide(const IsotopeTable& table, int32_t index, double peakEnergy,
                            float tolerance) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.lines.size()) return {};
    const IsotopeLine& line = table.lines[static_cast<std::size_t>(index)];
    double diff = std::trunc(peakEnergy - double(line.energy));
    if (std::isnan(diff)) return {};
    diff = std::fabs(diff);
    return diff < double(tolerance) ? line.name : std::string();
}

std::string reportHeaderBytes(const ReportInput& in) {
    static const NumbraPeakWork empty{};
    const NumbraPeakWork& w = in.work ? *in.work : empty;
    const NumbraPeakParam& p = w.param;
    auto orField = [](const std::string& given, const char(&field)[64]) {
        return given.empty() ? fixedText(field, sizeof field) : given;
    };
    const std::string dataFile = orField(in.dataFileName, w.dataFileName);
    const std::string isoFile = orField(in.isoFileName, w.isoFileName);
    const std::string engFile = orField(in.engFileName, w.engFileName);
    const std::string comment = fixedText(w.comment, sizeof w.comment);
    const char* eq = "=";

    std::string s;
    auto line = [&s](const std::string& text) {
        s += text;
        s += '\n';
    };
    line("[ AUTOMATIC PEAK SEARCH (Find) ]\tReport\t" + mca::dateTimeText(in.now));
    line("Data File:\t" + dataFile);
    line("Comment:\t" + comment);
    const int32_t* t = w.startTime; // year, month, day, (reserved), hour, minute, second
    line(format("Measure:\tDate\t%02d/%02d/%02d %02d:%02d:%02d\t%14s\t%-8d\tReal\t%-8d", t[0], t[1],
                t[2], t[4], t[5], t[6], "Live", w.liveTime, w.realTime));
    line("");
    line("");
    line(format("Parameter:\t\t%-12s%6s\t%-4d\t%18s%5s\t%-4d", "Ch Size", eq, p.channelCount,
                "Start Ch", eq, p.startChannel));
    line(format("\t%s%10s\t%-4d\t%19s%5s\t%-4.1f", "Stop Ch", eq, p.stopLimit, "Sensitive", eq,
                double(p.sensitivity)));
    line(format("\t%s%7s\t%-4d\t%23s%3s\t%-4d", "Est. FWHM", eq, p.estimatedFwhm, "Filter Width",
                eq, p.filterWidth));
    line(format("\t%s%4s\t%-4d\t%18s%5s\t%-4d", "Recognize Ch", eq, p.recognizedChannels,
                "Max Peak", eq, p.maxPeaks));
    line(format("\t%s%9s\t", "Isotope Table File Name", eq) + isoFile);
    line(
        format("\t%s%4s\t%-3.1f", "Diff Eng from Iso Table (Pkf)", eq, double(p.isotopeTolerance)));
    if (in.calibrationSwitch) {
        line(format("%14s%s%10s\t", " ", "Energy Table File Name", eq) + engFile);
        line(format("%14s%s =\t%-3.1f", " ", "Diff Eng from Eng Table (Ecal)",
                    double(p.energyTolerance)));
        line(format("%14s%s%16s\t%-2d", " ", "Energy Calib Type", eq, p.calibrationType));
        if (p.calibrationType == 2) {
            line("");
            line(
                format("%14s%s%19s\t%-8.2f", " ", "Known Peak Ch", eq, double(p.knownPeakChannel)));
            line(format("%14s%s%10s\t%-8.2f\n", " ", "Known Standard Energy", eq,
                        double(p.knownEnergy)));
        }
    }
    line("");
    line(format("Energy[keV]   =\t[%8.6e]\t*Ch^2 +\t[%8.6e]\t*Ch +\t[%8.6e]",
                double(w.energyCoef[0]), double(w.energyCoef[1]), double(w.energyCoef[2])));
    line(format("FWHM  [keV] =\t[%8.6e]\t*sqrt(Eng) +\t[%8.6e]", double(w.fwhmCoef[0]),
                double(w.fwhmCoef[1])));
    line("");
    line("");
    line("  No.\tPk[ch]\tPk[KeV]\tNet[cts]\tBg.[cts]\tErr[s/net]\tFWHM[ch]");
    return s;
}

std::string clipboardReportBytes(const ReportInput& in, const IsotopeTable& table) {
    static const NumbraPeakWork empty{};
    const NumbraPeakWork& w = in.work ? *in.work : empty;
    const NumbraPeakParam& p = w.param;
    std::string s = reportHeaderBytes(in);
    auto line = [&s](const std::string& text) {
        s += text;
        s += '\n';
    };
    const int32_t peaks = std::clamp<int32_t>(w.peakCount, 0, NUMBRA_MAX_PEAKS);
    for (int32_t k = 0; k < peaks; ++k) {
        const double ch = w.channel[k];
        const double energy = double(w.energyCoef[0]) * ch * ch + double(w.energyCoef[1]) * ch +
                              double(w.energyCoef[2]);
        std::string row = format(" %3d\t%8.2f\t%8.2f\t%9.1f\t%9.1f\t%7.2f\t%8.2f", k + 1, ch,
                                 energy, double(w.net[k]), double(w.background[k]),
                                 double(w.error[k]), double(w.fwhm[k]));
        row += w.kind[k] == -1 ? "\tWeak\t" : w.kind[k] >= 1 ? "\t*DB*\t" : "\t\t";
        row += matchingNuclide(table, w.isotope[k], energy, p.isotopeTolerance);
        line(row);
    }
    // A search that reached its peak limit says where it stopped and how to go on.
    if (const auto stop = peakLimitStop(w))
        line("Note:\t" +
             peakLimitNote(*stop, mca::EnergyCalibration::fromRecordCoefficients(
                                      w.energyCoef[0], w.energyCoef[1], w.energyCoef[2])));
    return s;
}

QString clipboardReportText(const ReportInput& in, const IsotopeTable& table) {
    return mca::fromCp932(clipboardReportBytes(in, table));
}

Notice clipboardQuestion() {
    return {QStringLiteral("Is the content of Clip Board deleted?"),
            QStringLiteral("Something is copied in Clip Board."), NoticeIcon::Question};
}

} // namespace analysis
