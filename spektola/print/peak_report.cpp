// SPDX-License-Identifier: Apache-2.0
#include "peak_report.h"

#include "print/text_pages.h"

#include "analysis/peak_list.h"
#include "common/cp932.h"
#include "common/date_time.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace spektola::print {

namespace {

QString format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return mca::fromCp932(buf);
}

QString fixedText(const char* field, std::size_t size) {
    return mca::fromCp932(std::string_view(field, strnlen(field, size)));
}

} // namespace

void printPeakReport(QPagedPaintDevice& device, QPainter& painter, const analysis::ReportInput& in,
                     const analysis::IsotopeTable& table) {
    static const NumbraPeakWork empty{};
    const NumbraPeakWork& w = in.work ? *in.work : empty;
    const NumbraPeakParam& p = w.param;
    const auto orField = [](const std::string& given, const char(&field)[64]) {
        return given.empty() ? fixedText(field, sizeof field) : mca::fromCp932(given);
    };

    // "System" stands for the default font of the installed ones, at a size whose numbers fit
    // the columns (400 pixels for nine digits at 600 dpi).
    constexpr int kPoints = 7;
    const QFont font =
        printFont(installedFamily(QStringLiteral("System"), QFont().family()), kPoints);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int dpiY = device.logicalDpiY();
    const int h = std::max(1, int(std::abs(std::lround(kPoints * dpiY / 72.0)) * 1.4));
    const int linesPerPage = std::max(5, device.height() / h - 4);
    const int m = device.logicalDpiX() + 100;
    const int ascent = QFontMetrics(font, &device).ascent();
    const auto at = [&](int line, int x, const QString& text) {
        painter.drawText(m + x, line * h + ascent, text);
    };

    at(2, 0, QStringLiteral("[ AUTOMATIC PEAK SEARCH (Find) ]"));
    at(2, 1572, format("%-9s%s", "Report  ", mca::dateTimeText(in.now).c_str()));
    at(3, 0, QStringLiteral("Data File:  ") + orField(in.dataFileName, w.dataFileName));
    at(4, 0, QStringLiteral("Comment  :  ") + fixedText(w.comment, sizeof w.comment));
    const int32_t* t = w.startTime; // year, month, day, (reserved), hour, minute, second
    at(5, 0,
       format("Measure  :  Date %02d/%02d/%02d %02d:%02d:%02d", t[0], t[1], t[2], t[4], t[5],
              t[6]));
    at(5, 1572, format("Live %-8d    Real %-8d", w.liveTime, w.realTime));
    at(7, 0, QStringLiteral("Parameter:"));
    // "Parameter:" is wider than the 235 pixels before the labels: its line's label moves right
    // of it rather than over it.
    const int parameterEnd =
        QFontMetrics(font, &device).horizontalAdvance(QStringLiteral("Parameter: "));
    const auto pair = [&](int line, const char* label1, const QString& value1, const char* label2,
                          const QString& value2) {
        at(line, line == 7 ? std::max(235, parameterEnd) : 235, QString::fromLatin1(label1));
        at(line, 836, value1);
        at(line, 1572, QString::fromLatin1(label2));
        at(line, 2034, value2);
    };
    pair(7, "Ch Size", format("= %-4d", p.channelCount), "Start Ch",
         format("= %-4d", p.startChannel));
    pair(8, "Stop Ch", format("= %-4d", p.stopLimit), "Sensitive",
         format("= %-4.1f", double(p.sensitivity)));
    pair(9, "Est. FWHM", format("= %-4d", p.estimatedFwhm), "Filter Width",
         format("= %-4d", p.filterWidth));
    pair(10, "Recognize Ch", format("= %-4d", p.recognizedChannels), "Max Peak",
         format("= %-4d", p.maxPeaks));
    const auto single = [&](int line, const char* label, const QString& value) {
        at(line, 235, QString::fromLatin1(label));
        at(line, 1572, value);
    };
    single(11, "Isotope Table File Name",
           QStringLiteral("= ") + orField(in.isoFileName, w.isoFileName));
    single(12, "Diff Eng from Iso Table (Pkf)", format("= %-3.1f", double(p.isotopeTolerance)));
    int energyLine = 15;
    if (in.calibrationSwitch) {
        single(13, "Energy Table File Name",
               QStringLiteral("= ") + orField(in.engFileName, w.engFileName));
        single(14, "Diff Eng from Eng Table (Ecal)", format("= %-3.1f", double(p.energyTolerance)));
        single(15, "Energy Calib Type", format("= %-2d", p.calibrationType));
        energyLine = 17;
        if (p.calibrationType == 2) {
            single(16, "Known Peak Ch", format("= %-8.2f", double(p.knownPeakChannel)));
            single(17, "Known Standard Energy", format("= %-8.2f", double(p.knownEnergy)));
            energyLine = 19;
        }
    }
    at(energyLine, 0,
       format("Energy[keV] = [%13.6e]*Ch^2 + [%13.6e]*Ch + [%13.6e]", double(w.energyCoef[0]),
              double(w.energyCoef[1]), double(w.energyCoef[2])));
    at(energyLine + 1, 0,
       format("FWHM  [keV] = [%13.6e]*sqrt(Eng) + [%13.6e]", double(w.fwhmCoef[0]),
              double(w.fwhmCoef[1])));

    const auto tableHeader = [&](int line) {
        at(line, 20, QStringLiteral("No."));
        at(line, 340, format("%8s", "Pk[ch]"));
        at(line, 740, format("%8s", "Pk[KeV]"));
        at(line, 1140, format("%9s", "Net[cts]"));
        at(line, 1540, format("%9s", "Bg.[cts]"));
        at(line, 1940, format("%7s", "Err[s/net]"));
        at(line, 2360, format("%8s", "FWHM[ch]"));
    };
    int n = energyLine + 3;
    tableHeader(n);
    ++n;
    const int32_t peaks = std::clamp<int32_t>(w.peakCount, 0, NUMBRA_MAX_PEAKS);
    for (int32_t k = 0; k < peaks; ++k) {
        const double ch = w.channel[k];
        const double energy = double(w.energyCoef[0]) * ch * ch + double(w.energyCoef[1]) * ch +
                              double(w.energyCoef[2]);
        at(n, 20, format("%3d", k + 1));
        at(n, 315, format("%8.2f", ch));
        at(n, 740, format("%8.2f", energy));
        at(n, 1137, format("%9.1f", double(w.net[k])));
        at(n, 1520, format("%9.1f", double(w.background[k])));
        at(n, 1950, format("%7.2f", double(w.error[k])));
        at(n, 2360, format("%8.2f", double(w.fwhm[k])));
        if (w.kind[k] == -1)
            at(n, 2760, QStringLiteral(" Weak"));
        else if (w.kind[k] >= 1)
            at(n, 2760, QStringLiteral(" *DB*"));
        at(n, 3080,
           mca::fromCp932(
               analysis::matchingNuclide(table, w.isotope[k], energy, p.isotopeTolerance)));
        if (n == linesPerPage && k + 1 < peaks) {
            device.newPage();
            n = 1;
            tableHeader(n);
        }
        ++n;
    }
    // A search that reached its peak limit: where it stopped and how to go on, after the table,
    // wrapped to the page.
    if (const auto stop = analysis::peakLimitStop(w)) {
        const QString note = QStringLiteral("Note:  ") +
                             QString::fromStdString(analysis::peakLimitNote(
                                 *stop, mca::EnergyCalibration::fromRecordCoefficients(
                                            w.energyCoef[0], w.energyCoef[1], w.energyCoef[2])));
        const QFontMetrics metrics(font, &device);
        const int width = std::max(200, device.width() - 2 * m);
        QString current;
        const auto flush = [&] {
            if (n > linesPerPage) {
                device.newPage();
                n = 1;
            }
            at(n, 0, current);
            ++n;
            current.clear();
        };
        for (const QString& word : note.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString next = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            if (!current.isEmpty() && metrics.horizontalAdvance(next) > width) {
                flush();
                current = QStringLiteral("       ") + word;
            } else {
                current = next;
            }
        }
        if (!current.isEmpty()) flush();
    }
}

} // namespace spektola::print
