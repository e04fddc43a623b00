// SPDX-License-Identifier: Apache-2.0
// Plotwerk as the operator meets it: the usage window, the error boxes, and the printed page
// (the PDF written where no printer is installed), read back with pdftotext and pdftoppm.
#include "form1.h"
#include "plot_page.h"
#include "plotwerk/pdf_tools.h"
#include "spektola/fake_prompt.h"

#include "platform/prompt.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

struct Roi {
    int number, lower, upper;
};

QString writeSpectrum(const testutil::TempDir& dir, int16_t n,
                      const std::function<int32_t(int)>& count, std::vector<Roi> rois = {}) {
    std::vector<uint8_t> bytes(1024 + 4 * static_cast<std::size_t>(n));
    std::memcpy(bytes.data() + 54, &n, 2);
    for (const Roi& r : rois) {
        const int16_t lower = static_cast<int16_t>(r.lower), upper = static_cast<int16_t>(r.upper);
        std::memcpy(bytes.data() + 94 + 2 * r.number, &lower, 2);
        std::memcpy(bytes.data() + 294 + 2 * r.number, &upper, 2);
    }
    for (int i = 0; i < n; ++i) {
        const int32_t c = count(i);
        std::memcpy(bytes.data() + 1024 + 4 * i, &c, 4);
    }
    const std::string path = dir.file("prttemp.dat");
    testutil::writeAll(path, bytes);
    return QString::fromStdString(path);
}

// Without a printer the page goes to a PDF in the working folder: the tests see what is printed.
void noPrinter() {
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
}

struct PrintedPage {
    QString pdf;
    QImage image;
    QPoint origin; // where device pixel (0, 0) lies on the rendered page
    QSize device;  // the painter's page size in device pixels
};

PrintedPage runPlotwerk(const testutil::TempDir& dir, const QString& spectrum,
                        const QString& options) {
    testutil::widgetApp();
    noPrinter();
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SUITE_BINARY_DIR "/bin/Plotwerk"),
            {spectrum + QStringLiteral("(prttemp.dat)"), options});
    // F= prints at once and ends: the program must finish by itself.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    PrintedPage out;
    out.pdf = QString::fromStdString(dir.file("Plotwerk.pdf"));
    out.image = testutil::pdfPage(out.pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    out.origin = printer.pageLayout().paintRectPixels(600).topLeft();
    out.device = QSize(printer.width(), printer.height());
    return out;
}

bool inkNear(const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && y + dy >= 0 && x + dx < image.width() && y + dy < image.height() &&
                qGray(image.pixel(x + dx, y + dy)) < 200)
                return true;
    return false;
}

plotwerk::PlotParams paramsOf(const QString& options) {
    return plotwerk::parseArguments({QStringLiteral("p.dat(p)"), options}).params;
}

TEST(PlotwerkWindow, WithoutArgumentsOnlyTheUsage) {
    testutil::widgetApp();
    testutil::FakePrompt prompt;
    plotwerk::TForm1 form({}, prompt, QStringLiteral("."));
    ASSERT_TRUE(form.start());
    EXPECT_TRUE(form.usageOnly());
    EXPECT_EQ(form.height(), 107);
    ASSERT_NE(form.messageLabel, nullptr);
    EXPECT_EQ(form.messageLabel->text(), QStringLiteral("Can use in Spektola !"));
    EXPECT_EQ(form.okButton->pos(), QPoint(67, 47));
    EXPECT_EQ(form.Edit1, nullptr);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST(PlotwerkWindow, ErrorBoxesEndTheProgram) {
    testutil::widgetApp();
    testutil::TempDir dir;
    struct Case {
        int16_t channels; // 0: no file
        const char* options;
        const char* caption;
    };
    const Case cases[] = {{16, "L=0,V=0,6,C=0,16,R=0,S=0", "Open File"},
                          {32, "L=0,V=0,6,C=0,32,R=0,S=0", "Open File"},
                          {0, "L=0,V=0,6,C=0,4096,R=0,S=0", "Open File"},
                          {1024, "L=0,V=0,6,C=0,0,R=0,S=0", "Plotwerk"},
                          {1024, "L=1,V=0,0,C=0,1024,R=0,S=0", "Plotwerk"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + c.options);
        std::filesystem::remove(dir.file("prttemp.dat"));
        const QString path = c.channels ? writeSpectrum(dir, c.channels, [](int) { return 5; })
                                        : QString::fromStdString(dir.file("prttemp.dat"));
        testutil::FakePrompt prompt;
        plotwerk::TForm1 form(
            {path + QStringLiteral("(prttemp.dat)"), QString::fromLatin1(c.options)}, prompt,
            QString::fromStdString(dir.path().string()));
        EXPECT_FALSE(form.start());
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_TRUE(prompt.messages[0].text.startsWith(QStringLiteral("The error occurred!\n")));
        EXPECT_EQ(prompt.messages[0].caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Error);
        if (std::strcmp(c.caption, "Open File") == 0) {
            EXPECT_TRUE(prompt.messages[0].text.endsWith(path));
        }
    }
}

TEST(PlotwerkWindow, OkPrintsWithTheDialogsSizes) {
    testutil::widgetApp();
    noPrinter();
    testutil::TempDir dir;
    const QString path = writeSpectrum(dir, 1024, [](int i) { return i; });
    testutil::FakePrompt prompt;
    plotwerk::TForm1 form(
        {path + QStringLiteral("(prttemp.dat)"), QStringLiteral("L=1,V=0,1K,C=0,1024,R=0,S=1")},
        prompt, QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(form.start());
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("100"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("3"));
    form.Edit1->setText(QStringLiteral("80"));
    form.ComboBox1->setCurrentIndex(4);
    form.okButton->click();
    EXPECT_DOUBLE_EQ(form.params().frameX, 80.0);
    EXPECT_EQ(form.params().dotSize, 5);
    EXPECT_EQ(form.printedTo(), QString::fromStdString(dir.file("Plotwerk.pdf")));
    EXPECT_TRUE(testutil::pdfText(form.printedTo()).contains(QStringLiteral("VFS:1K(0")));
}

// A fake prompt that lets a test look at the window while a box is open.
struct WatchingPrompt : testutil::FakePrompt {
    std::function<void()> onMessage;
    platform::MessageResult message(const QString& text, const QString& caption,
                                    platform::MessageIcon icon,
                                    platform::MessageButtons buttons) override {
        if (onMessage) onMessage();
        return FakePrompt::message(text, caption, icon, buttons);
    }
};

// Spektola starts Plotwerk without a terminal: where a PDF went is said in its window (and, after
// OK, in a box the operator confirms) before it closes. An F= print runs unattended: no box, the
// window shows the path for a while and closes by itself.
TEST(PlotwerkWindow, WithoutAPrinterItSaysWhereThePdfWent) {
    testutil::widgetApp();
    noPrinter();
    struct Case {
        const char* options;
        bool automatic;
    };
    const Case cases[] = {{"L=1,V=0,1K,C=0,1024,R=0,S=1", false},
                          {"L=1,V=0,1K,C=0,1024,R=0,S=1,F=50,50", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        testutil::TempDir dir;
        const QString path = writeSpectrum(dir, 1024, [](int i) { return i; });
        const QString pdf = QString::fromStdString(dir.file("Plotwerk.pdf"));
        WatchingPrompt prompt;
        QString windowText;
        bool shownWhileBoxOpen = false;
        plotwerk::TForm1 form(
            {path + QStringLiteral("(prttemp.dat)"), QString::fromLatin1(c.options)}, prompt,
            QString::fromStdString(dir.path().string()));
        prompt.onMessage = [&] {
            shownWhileBoxOpen = form.isVisible();
            windowText = form.messageLabel->text();
        };
        ASSERT_TRUE(form.start());
        form.show();
        if (!c.automatic) form.okButton->click();
        QElapsedTimer waited;
        waited.start();
        while (form.printedTo().isEmpty() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(form.printedTo(), pdf);
        if (c.automatic) {
            EXPECT_TRUE(prompt.messages.empty());
            EXPECT_TRUE(form.isVisible());
            windowText = form.messageLabel->text();
            while (form.isVisible() && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_GE(waited.elapsed(), plotwerk::TForm1::kPdfNoticeMs - 500);
        } else {
            ASSERT_EQ(prompt.messages.size(), 1u);
            EXPECT_TRUE(prompt.messages[0].text.contains(pdf))
                << prompt.messages[0].text.toStdString();
            EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Information);
            EXPECT_TRUE(shownWhileBoxOpen);
        }
        EXPECT_TRUE(windowText.contains(pdf)) << windowText.toStdString();
        EXPECT_FALSE(form.isVisible());
    }
}

TEST(PlotwerkPage, LogPageHasSixDecadesTheLabelAndOneDotPerChannel) {
    testutil::TempDir dir;
    // Every eighth channel holds 316 counts (half a decade above 100), the others nothing.
    const QString path = writeSpectrum(dir, 4096, [](int i) { return i % 8 == 0 ? 316 : 0; });
    const QString options = QStringLiteral("L=0,V=0,6,C=0,4096,R=0,S=0,F=100,100");
    const PrintedPage page = runPlotwerk(dir, path, options);
    ASSERT_FALSE(page.image.isNull());
    const QString text = testutil::pdfText(page.pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("VFS:LOG (1.0E+0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1.0E+6)")));
    EXPECT_TRUE(text.contains(QStringLiteral("4095")));

    const auto p = paramsOf(options);
    const auto g = plotwerk::pageGeometry(p, page.device.width(), page.device.height());
    const int ox = page.origin.x(), oy = page.origin.y();
    // Dotted lines at the five decade boundaries inside the frame.
    const double s = static_cast<double>(g.top - g.bottom) / 6;
    for (int i = 1; i <= 5; ++i) {
        const int d = g.bottom + static_cast<int>(i * s);
        int dots = 0;
        for (int x = g.left + 200; x < g.left + 400; x += 8)
            dots += inkNear(page.image, x + ox, d + oy);
        EXPECT_GE(dots, 20) << "decade line " << i;
    }
    // One dot per channel with counts: 512 separate marks along the row of 316 counts.
    const double e = (g.bottom - g.top - 2) / 6.0;
    const int row = g.bottom - static_cast<int>(std::log10(316.0) * e) + 1;
    int runs = 0;
    bool inRun = false;
    for (int x = g.left + 2; x < g.right - 2; ++x) {
        const bool ink = qGray(page.image.pixel(x + ox, row + oy)) < 160;
        if (ink && !inRun) ++runs;
        inRun = ink;
    }
    EXPECT_EQ(runs, 512);
}

TEST(PlotwerkPage, RoiMarksOnlyRoisOneToThirtyTwoUpToOneBelowTheUpperChannel) {
    testutil::TempDir dir;
    const QString path =
        writeSpectrum(dir, 1024, [](int) { return 50; }, {{5, 100, 120}, {40, 300, 320}});
    const QString options = QStringLiteral("L=1,V=0,100,C=0,512,R=1,S=0,F=100,100");
    const PrintedPage page = runPlotwerk(dir, path, options);
    ASSERT_FALSE(page.image.isNull());
    const auto p = paramsOf(options);
    const auto g = plotwerk::pageGeometry(p, page.device.width(), page.device.height());
    const int innerWidth = g.right - g.left - 2;
    const auto xOf = [&](int k) { return static_cast<int>(double(k) * innerWidth / 512 + g.left); };
    const int row = static_cast<int>(g.bottom - 50 * ((g.bottom - g.top - 2) / 100.0));
    const int y = (row + g.bottom) / 2 + page.origin.y();
    const std::pair<int, bool> cases[] = {{99, false},  {100, true},  {110, true},  {119, true},
                                          {120, false}, {121, false}, {300, false}, {310, false}};
    for (const auto& [channel, marked] : cases) {
        const int x = (xOf(channel - 1) + xOf(channel)) / 2 + page.origin.x();
        EXPECT_EQ(qGray(page.image.pixel(x, y)) < 128, marked) << "channel " << channel;
    }
}

TEST(PlotwerkPage, FrameOptionPrintsAtOnceWithAHalfSizedFrame) {
    testutil::TempDir dir;
    const QString path = writeSpectrum(dir, 4096, [](int) { return 0; });
    const QString options = QStringLiteral("L=0,V=0,6,C=0,4096,R=0,S=0,F=50,50");
    const PrintedPage page = runPlotwerk(dir, path, options);
    ASSERT_FALSE(page.image.isNull());
    const auto full = plotwerk::pageGeometry(paramsOf(QStringLiteral("F=100,100")),
                                             page.device.width(), page.device.height());
    const auto half =
        plotwerk::pageGeometry(paramsOf(options), page.device.width(), page.device.height());
    EXPECT_EQ(half.right, page.device.width() / 2);
    EXPECT_NEAR(half.bottom, full.bottom / 2, 1);
    const int ox = page.origin.x(), oy = page.origin.y();
    const int midY = (half.top + half.bottom) / 2 + oy;
    EXPECT_TRUE(inkNear(page.image, half.right + ox, midY));
    EXPECT_TRUE(inkNear(page.image, (half.left + half.right) / 2 + ox, half.bottom + oy));
    // Nothing is drawn right of the frame (beyond the end channel's text) or below its texts.
    for (int x = half.right + ox + 60; x < page.image.width(); x += 4)
        ASSERT_FALSE(inkNear(page.image, x, midY)) << x;
    for (int y = half.bottom + oy + 90; y < page.image.height(); y += 4)
        ASSERT_FALSE(inkNear(page.image, (half.left + half.right) / 2 + ox, y)) << y;
}

} // namespace
