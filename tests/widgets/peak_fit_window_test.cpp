// SPDX-License-Identifier: Apache-2.0
// The peak fit window on spectra of the simulated module (Cs-137 and Co-60 on HPGe, 0.25 keV a
// channel): the peak table holds the three lines, a click on a row reports the peak's channel,
// the arrow keys in the peak table move it as a click does, the tables reach the clipboard and a
// CSV file, the picture a PNG and an SVG file; a spectrum without an energy calibration is fitted
// in channels and names no nuclide. With PEAKFIT_SHOT_DIR set, the window is saved there as an
// image (for looking at it).
#include "analysis/activity_sim.h"
#include "spektola/fake_prompt.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "widgets/peak_fit_window.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace activitysim;

namespace {

struct Opened {
    testutil::FakePrompt prompt;
    widgets::DialogRunner runner;
    std::vector<int> cursorMoves;
    QString clipboard;
    std::unique_ptr<widgets::PeakFitWindow> window;

    explicit Opened(const Measured& m) {
        widgets::PeakFitPort port;
        port.moveCursor = [this](int ch) { cursorMoves.push_back(ch); };
        port.copyText = [this](const QString& t) { clipboard = t; };
        window = std::make_unique<widgets::PeakFitWindow>(
            widgets::peakFitSpectrum(m.record, m.counts), QStringLiteral("cs_co.dat"),
            std::move(port), prompt, runner, QString::fromStdString(kDataDir));
    }
};

const Measured& csCo() {
    static const Measured m =
        measureSlot(activityText({{"Cs-137", 3000.0}, {"Co-60", 3000.0}}), 1500, 11);
    return m;
}

// Row of the peak nearest `keV` within 0.5 keV; -1 when none.
int rowNear(const analysis::PeakFitResult& r, double keV) {
    for (int i = 0; i < int(r.peaks.size()); ++i)
        if (std::abs(r.peaks[std::size_t(i)].energy - keV) < 0.5) return i;
    return -1;
}

void screenshot(QWidget& w, const char* name) {
    const char* dir = std::getenv("PEAKFIT_SHOT_DIR");
    if (!dir) return;
    w.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    w.grab().save(QString::fromUtf8(dir) + "/" + name);
}

TEST(PeakFitWindow, TableHoldsTheLinesAndRowClickReportsTheChannel) {
    testutil::widgetApp();
    Opened o(csCo());
    widgets::PeakFitWindow& w = *o.window;
    const analysis::PeakFitResult& r = w.result();
    ASSERT_TRUE(r.error.empty()) << r.error;
    QTableWidget* table = w.peakTable();
    ASSERT_EQ(table->rowCount(), int(r.peaks.size()));
    for (const double keV : {661.657, 1173.228, 1332.492}) {
        const int row = rowNear(r, keV);
        ASSERT_GE(row, 0) << keV;
        const analysis::FittedPeak& p = r.peaks[std::size_t(row)];
        // Value ± uncertainty in the energy and area cells.
        const QString energy = table->item(row, 0)->text();
        EXPECT_TRUE(energy.startsWith(QString::number(p.energy, 'f', 3) + " ± "))
            << energy.toStdString();
        EXPECT_GT(p.areaUnc, 0.0);
        EXPECT_TRUE(table->item(row, 3)->text().endsWith(QString::number(p.areaUnc, 'f', 1)));
    }
    QStringList names;
    for (int i = 0; i < w.nuclideTable()->rowCount(); ++i)
        names << w.nuclideTable()->item(i, 0)->text();
    EXPECT_TRUE(names.contains("Cs-137")) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains("Co-60")) << names.join(',').toStdString();

    // A click on the Cs-137 row: its channel to the program and the window's marker; the plot
    // shows that peak.
    w.show();
    const int row = rowNear(r, 661.657);
    const double centroid = r.peaks[std::size_t(row)].centroid;
    table->scrollToItem(table->item(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, 1)).center());
    ASSERT_EQ(o.cursorMoves.size(), 1u);
    EXPECT_EQ(o.cursorMoves[0], int(std::lround(centroid)));
    EXPECT_NEAR(o.cursorMoves[0], (661.657 - 0.125) / 0.25, 1.0);
    EXPECT_EQ(w.markerChannel(), o.cursorMoves[0]);
    EXPECT_LT(w.plot()->first(), o.cursorMoves[0]);
    EXPECT_GT(w.plot()->last(), o.cursorMoves[0]);
    EXPECT_LT(w.plot()->last() - w.plot()->first(), 400);
    screenshot(w, "peak_fit_window.png");

    // A click on Co-60's row goes to the peak of one of its lines.
    QTableWidget* nuclides = w.nuclideTable();
    const auto co = nuclides->findItems("Co-60", Qt::MatchExactly);
    ASSERT_EQ(co.size(), 1);
    w.findChild<QTabWidget*>()->setCurrentIndex(1);
    QTest::mouseClick(nuclides->viewport(), Qt::LeftButton, {},
                      nuclides->visualItemRect(co[0]).center());
    ASSERT_EQ(o.cursorMoves.size(), 2u);
    const double coKeV = r.energy.energy(o.cursorMoves[1]);
    EXPECT_TRUE(std::abs(coKeV - 1173.2) < 1.0 || std::abs(coKeV - 1332.5) < 1.0) << coKeV;
}

TEST(PeakFitWindow, ArrowKeysInThePeakTableMoveTheCursorAsAClickDoes) {
    testutil::widgetApp();
    Opened o(csCo());
    widgets::PeakFitWindow& w = *o.window;
    const analysis::PeakFitResult& r = w.result();
    QTableWidget* table = w.peakTable();
    ASSERT_GE(table->rowCount(), 3);
    w.show();
    table->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(o.cursorMoves.empty()); // the focus alone moves nothing
    const auto channelOf = [&](int row) {
        return int(std::lround(r.peaks[std::size_t(row)].centroid));
    };
    const auto click = [&](int row) {
        table->scrollToItem(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(row, 1)).center());
    };
    click(0);
    ASSERT_EQ(o.cursorMoves, std::vector<int>({channelOf(0)})); // one move per click
    // Down, Down, Up: each key one move, to the peak of the row it makes current.
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(o.cursorMoves,
              std::vector<int>({channelOf(0), channelOf(1), channelOf(2), channelOf(1)}));
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(w.markerChannel(), channelOf(1));
    screenshot(w, "peak_fit_after_keys.png");
    // A click on the current row moves the cursor back to its peak (once); Up at the first row
    // moves nothing.
    click(1);
    EXPECT_EQ(o.cursorMoves.size(), 5u);
    EXPECT_EQ(o.cursorMoves.back(), channelOf(1));
    click(0);
    QTest::keyClick(table, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(o.cursorMoves.size(), 6u);
    EXPECT_EQ(o.cursorMoves.back(), channelOf(0));
}

TEST(PeakFitWindow, TablesToClipboardCsvAndPicture) {
    testutil::widgetApp();
    testutil::TempDir dir;
    Opened o(csCo());
    widgets::PeakFitWindow& w = *o.window;
    const analysis::PeakFitResult& r = w.result();

    w.copyTables();
    EXPECT_TRUE(o.clipboard.contains("Energy keV\tu\tCentroid ch")) << o.clipboard.toStdString();
    EXPECT_TRUE(o.clipboard.contains("\nCs-137\t")) << o.clipboard.toStdString();

    // The chooser's name without a suffix gets ".csv".
    o.prompt.fileAnswers.push_back(QString::fromStdString(dir.file("peaks")));
    ASSERT_TRUE(w.exportCsv());
    QFile f(QString::fromStdString(dir.file("peaks.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(r.peaks.size()) + 1);
    const QStringList header = lines[0].split(',');
    EXPECT_EQ(header.mid(0, 4),
              QStringList({"energy_keV", "u_energy_keV", "centroid_ch", "u_centroid_ch"}));
    const int net = int(header.indexOf("net_area")), uNet = int(header.indexOf("u_net_area"));
    ASSERT_GE(net, 0);
    for (const double keV : {661.657, 1332.492}) {
        const int row = rowNear(r, keV);
        ASSERT_GE(row, 0);
        const analysis::FittedPeak& p = r.peaks[std::size_t(row)];
        const QStringList cells = lines[row + 1].split(',');
        ASSERT_EQ(cells.size(), header.size()) << lines[row + 1].toStdString();
        EXPECT_NEAR(cells[0].toDouble(), p.energy, 1e-4);
        EXPECT_NEAR(cells[2].toDouble(), p.centroid, 1e-3);
        EXPECT_NEAR(cells[net].toDouble(), p.area, 0.01);
        EXPECT_NEAR(cells[uNet].toDouble(), p.areaUnc, 0.01);
    }

    ASSERT_TRUE(w.savePicture(QString::fromStdString(dir.file("fit.png"))));
    EXPECT_EQ(QImage(QString::fromStdString(dir.file("fit.png"))).size(), QSize(1200, 700));
    ASSERT_TRUE(w.savePicture(QString::fromStdString(dir.file("fit.svg"))));
    QFile svg(QString::fromStdString(dir.file("fit.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));

    // A file that cannot be written is told, not lost silently.
    EXPECT_FALSE(w.exportCsv(QString::fromStdString(dir.file("missing/peaks.csv"))));
    ASSERT_EQ(o.prompt.messages.size(), 1u);
    EXPECT_TRUE(o.prompt.messages[0].text.startsWith("Cannot write"));
    EXPECT_EQ(o.prompt.messages[0].icon, platform::MessageIcon::Error);
}

// Printing goes through the program's print path when it gives one (here into a PDF, the
// report longer than a page); without one the print dialog runs through the dialog runner, and
// a cancelled dialog prints nothing.
TEST(PeakFitWindow, PrintsThroughTheProgramOrThePrintDialog) {
    testutil::widgetApp();
    testutil::TempDir dir;
    Opened o(csCo());
    // A PDF writer that counts its pages.
    struct Pdf : QPdfWriter {
        using QPdfWriter::QPdfWriter;
        int pages = 1;
        bool newPage() override {
            ++pages;
            return QPdfWriter::newPage();
        }
    };
    QString job;
    int pages = 0;
    const QString pdf = qEnvironmentVariableIsSet("PEAKFIT_SHOT_DIR")
                            ? qEnvironmentVariable("PEAKFIT_SHOT_DIR") + "/peak_fit_report.pdf"
                            : QString::fromStdString(dir.file("report.pdf"));
    widgets::PeakFitPort port;
    port.print = [&](const QString& name, const widgets::PeakFitPort::Draw& draw) {
        job = name;
        Pdf writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A7));
        QPainter painter(&writer);
        draw(writer, painter);
        painter.end();
        pages = writer.pages;
    };
    widgets::PeakFitWindow w(widgets::peakFitSpectrum(csCo().record, csCo().counts),
                             QStringLiteral("cs_co.dat"), std::move(port), o.prompt, o.runner,
                             QString::fromStdString(kDataDir));
    w.print();
    EXPECT_EQ(job, QStringLiteral("Peak fit - cs_co.dat"));
    EXPECT_GE(pages, 2); // the table runs on
    EXPECT_GT(QFileInfo(pdf).size(), 1000);

    int dialogs = 0;
    o.runner = [&](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    o.window->print();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(o.prompt.messages.empty());
}

TEST(PeakFitWindow, WithoutEnergyCalibrationFitsChannelsAndNamesNothing) {
    testutil::widgetApp();
    Measured m = csCo();
    m.record.energyA = 0.0f;
    m.record.energyB = 0.0f;
    m.record.energyC = 0.0f;
    Opened o(m);
    const analysis::PeakFitResult& r = o.window->result();
    // The Cs-137 line in channels.
    const auto cs = std::find_if(r.peaks.begin(), r.peaks.end(), [](const auto& p) {
        return std::abs(p.centroid - (661.657 - 0.125) / 0.25) < 2.0;
    });
    ASSERT_NE(cs, r.peaks.end());
    EXPECT_NEAR(cs->energy, cs->centroid, 1e-9);
    EXPECT_TRUE(o.window->nuclides().empty());
    EXPECT_TRUE(o.window->message().contains("no energy calibration"))
        << o.window->message().toStdString();

    // No counts at all: no peaks, no crash.
    m.counts.assign(m.counts.size(), 0);
    Opened empty(m);
    EXPECT_EQ(empty.window->peakTable()->rowCount(), 0);
    EXPECT_TRUE(empty.window->nuclides().empty());
}

} // namespace
