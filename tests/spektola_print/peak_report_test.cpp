// SPDX-License-Identifier: Apache-2.0
// The printed peak-search report carries the clipboard report's lines in the same order.
#include "plotwerk/pdf_tools.h"
#include "print/peak_report.h"

#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

QStringList compactLines(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        line.remove(QRegularExpression(QStringLiteral("\\s")));
        if (!line.isEmpty()) out << line;
    }
    return out;
}

struct Case {
    const char* name;
    bool calibrationSwitch;
    int calibrationType;
    int peaks;
    bool atPeakLimit = false; // the search stopped at its limit: a note after the table
};

class PrintedPeakReport : public testing::TestWithParam<Case> {};

TEST_P(PrintedPeakReport, MatchesTheClipboardReportLineForLine) {
    testutil::widgetApp();
    const Case& c = GetParam();
    auto work = std::make_unique<NumbraPeakWork>();
    NumbraPeakWork& w = *work;
    w.param.channelCount = 4096;
    w.param.startChannel = 10;
    w.param.stopLimit = 4000;
    w.param.sensitivity = 1.5f;
    w.param.estimatedFwhm = 6;
    w.param.filterWidth = 2;
    w.param.recognizedChannels = 3;
    w.param.maxPeaks = 100;
    w.param.isotopeTolerance = 0.5f;
    w.param.energyTolerance = 2.0f;
    w.param.calibrationType = c.calibrationType;
    w.param.knownPeakChannel = 661.5f;
    w.param.knownEnergy = 661.66f;
    std::strcpy(w.dataFileName, "run7.dat");
    std::strcpy(w.isoFileName, "mca.iso");
    std::strcpy(w.engFileName, "std_mix.eng");
    std::strcpy(w.comment, "Cs-137 check");
    const int32_t start[7] = {2026, 3, 4, 0, 5, 6, 7};
    std::memcpy(w.startTime, start, sizeof start);
    w.liveTime = 290;
    w.realTime = 300;
    w.energyCoef[0] = 0.0f;
    w.energyCoef[1] = 1.0f;
    w.energyCoef[2] = 0.0f;
    w.fwhmCoef[0] = 0.05f;
    w.fwhmCoef[1] = 0.7f;
    w.peakCount = c.peaks;
    if (c.atPeakLimit) {
        w.left[0] = 99;
        w.right[99] = 3000; // the scan ended at channel 2997: 2997 + 2997 / 1000 + 1
    }
    const int kinds[] = {0, -1, 1, 2};
    for (int k = 0; k < c.peaks; ++k) {
        w.channel[k] = 100.0f + 50.0f * k;
        w.net[k] = 1000.0f + k;
        w.background[k] = 50.5f;
        w.error[k] = kinds[k % 4] >= 1 ? 0.0f : 2.25f;
        w.fwhm[k] = 6.5f;
        w.kind[k] = kinds[k % 4];
        w.isotope[k] = k % 2; // line 0 at 100.9 keV matches peak 1 (0.9 keV away)
    }
    analysis::IsotopeTable table;
    table.lines = {{100.9f, "Cd-109"}, {151.2f, "X-151"}};

    analysis::ReportInput in;
    in.work = work.get();
    in.calibrationSwitch = c.calibrationSwitch;
    in.now = mca::LocalDateTime{2026, 12, 1, 9, 8, 7};

    testutil::TempDir dir;
    const QString pdf = QString::fromStdString(dir.file("report.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        spektola::print::printPeakReport(writer, painter, in, table);
    }
    const QString text = testutil::pdfText(pdf, -1);
    if (qEnvironmentVariableIsSet("SHOW_REPORT")) std::printf("%s\n", text.toUtf8().constData());
    // Set without ligatures: a search of the PDF finds the words as printed.
    EXPECT_TRUE(text.contains(QStringLiteral("Diff Eng from Iso Table"))) << text.toStdString();
    QStringList printed = compactLines(text);
    const QStringList clip = compactLines(analysis::clipboardReportText(in, table));
    // A second page repeats the table header before its peaks.
    const QString header = clip.filter(QStringLiteral("No.Pk[ch]")).value(0);
    for (qsizetype i = printed.size() - 1; i > 0; --i)
        if (printed[i] == header && printed.indexOf(header) < i) printed.removeAt(i);
    // The note is wrapped to the page; the clipboard has it on one line.
    const qsizetype note = printed.indexOf(QRegularExpression(QStringLiteral("Note:.*")));
    EXPECT_EQ(note >= 0, c.atPeakLimit);
    while (note >= 0 && printed.size() > note + 1) printed[note] += printed.takeAt(note + 1);
    EXPECT_EQ(printed.join(u'\n').toStdString(), clip.join(u'\n').toStdString());
    EXPECT_EQ(clip.filter(QStringLiteral("EnergyTableFileName")).isEmpty(), !c.calibrationSwitch);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, PrintedPeakReport,
    testing::Values(Case{"NoCalibration", false, 1, 3}, Case{"CalibrationType1", true, 1, 4},
                    Case{"CalibrationType2", true, 2, 2}, Case{"NoPeaks", false, 1, 0},
                    Case{"TwoPages", true, 2, 100}, Case{"AtThePeakLimit", false, 1, 99, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
