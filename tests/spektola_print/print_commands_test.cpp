// SPDX-License-Identifier: Apache-2.0
// The Print menu's commands where no printer is installed: every document reaches a PDF in the
// start-up folder and the status bar names it.
#include "plotwerk/pdf_tools.h"
#include "print_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using testutil::PrintFixture;

struct NoPrinter : testing::Test {
    static void SetUpTestSuite() { qputenv("CUPS_SERVER", "/nonexistent/cups.sock"); }
};

TEST_F(NoPrinter, WhiteBackgroundHardCopyPrintsWithoutAQuestion) {
    PrintFixture f;
    f.commands->hardCopy();
    EXPECT_TRUE(f.prompt.texts.empty());
    ASSERT_TRUE(QFile::exists(f.pdf("Hard Copy Print.pdf")));
    // The window is drawn for the page as vectors: no image, its text reads back as text, and
    // the file stays small.
    const QString pdf = f.pdf("Hard Copy Print.pdf");
    EXPECT_TRUE(testutil::pdfImageWidths(pdf).empty());
    EXPECT_TRUE(testutil::pdfText(pdf).contains(QStringLiteral("Spektola hard copy header")))
        << testutil::pdfText(pdf).toStdString();
    EXPECT_LT(QFileInfo(pdf).size(), 100 * 1024);
    EXPECT_TRUE(f.window.statusBar()->currentMessage().contains(f.pdf("Hard Copy Print.pdf")));
    EXPECT_EQ(f.display.pauses, 1);
    EXPECT_EQ(f.display.resumes, 1);
    EXPECT_EQ(f.display.redraws, 0); // the colours stay as they are

    // A second copy does not overwrite the first.
    f.commands->hardCopy();
    EXPECT_TRUE(QFile::exists(f.pdf("Hard Copy Print-2.pdf")));
}

// "The background is not white. Print it as it is?": Yes keeps the colours, No prints black on
// white.
TEST_F(NoPrinter, DarkBackgroundAsksAndYesPrintsItAsItIs) {
    struct Case {
        platform::MessageResult answer;
        bool printed;
        int redraws;
    };
    const Case cases[] = {{platform::MessageResult::Yes, true, 0},
                          {platform::MessageResult::No, true, 2},
                          {platform::MessageResult::Cancel, false, 0}};
    for (const Case& c : cases) {
        PrintFixture f;
        testutil::setBackground(*f.data, 7);
        const auto before = f.data->status[1];
        f.prompt.answers = {c.answer};
        f.commands->hardCopy();
        ASSERT_EQ(f.prompt.texts.size(), 1u);
        EXPECT_EQ(f.prompt.buttons[0], platform::MessageButtons::YesNoCancel);
        EXPECT_EQ(QFile::exists(f.pdf("Hard Copy Print.pdf")), c.printed);
        EXPECT_EQ(f.display.redraws, c.redraws);
        // The colours come back after the copy.
        EXPECT_EQ(std::memcmp(before.colours, f.data->status[1].colours, sizeof before.colours), 0);
        EXPECT_EQ(f.display.resumes, 1);
    }
}

TEST_F(NoPrinter, RangeChecksOfTheDataCountsAndRoiPrints) {
    struct Case {
        bool roi;
        std::pair<int, int> range;
        bool printed;
    };
    const Case cases[] = {{false, {95, 104}, true},  {false, {-1, 10}, false},
                          {false, {0, 4096}, false}, {true, {1, 99}, true},
                          {true, {0, 5}, false},     {true, {1, 100}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.first) + ".." + std::to_string(c.range.second));
        PrintFixture f;
        f.data->status[1].phaMemorySize = 4096;
        f.data->status[1].mode = 1;
        f.data->status[1].roiLower[5] = 120;
        f.data->status[1].roiUpper[5] = 135;
        f.dialogs.range = c.range;
        if (c.roi)
            f.commands->roiInformation();
        else
            f.commands->dataCounts();
        const QString pdf = f.pdf(c.roi ? "ROI information print.pdf" : "Data counts print.pdf");
        EXPECT_EQ(QFile::exists(pdf), c.printed);
        EXPECT_EQ(f.prompt.texts.size(), c.printed ? 0u : 1u);
        if (c.printed && c.roi) {
            EXPECT_TRUE(testutil::pdfText(pdf).contains(QStringLiteral("ROI No. 5")));
        }
    }
}

TEST_F(NoPrinter, JobRequestsPrintBothDocuments) {
    PrintFixture f;
    f.data->status[1].roiLower[3] = 100;
    f.data->status[1].roiUpper[3] = 110;
    EXPECT_TRUE(f.commands->jobHardCopy());
    EXPECT_EQ(f.display.redraws, 2); // black on white and back
    EXPECT_TRUE(f.commands->jobRoiPrint(-1));
    EXPECT_TRUE(QFile::exists(f.pdf("Hard Copy.pdf")));
    EXPECT_TRUE(testutil::pdfText(f.pdf("ROI print.pdf")).contains(QStringLiteral("ROI No. 3")));
    EXPECT_FALSE(f.commands->jobRoiPrint(100));
    EXPECT_FALSE(f.commands->jobRoiPrint(0));
    EXPECT_FALSE(QFile::exists(f.pdf("ROI print-2.pdf")));
}

TEST_F(NoPrinter, BitmapCopyAtTheNextRefreshAndTheBeepSwitch) {
    PrintFixture f;
    QGuiApplication::clipboard()->setText(QStringLiteral("something"));
    f.prompt.answers = {platform::MessageResult::Ok};
    f.dialogs.choice = spektola::files::RoiClearChoice::All;
    f.commands->bitmapCopy();
    EXPECT_EQ(f.prompt.texts.size(), 1u); // the clipboard held something
    EXPECT_EQ(f.commands->copyRequest(), 'F');
    f.commands->serveCopyRequest();
    EXPECT_EQ(f.commands->copyRequest(), 0);
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());

    const char before = f.data->setup.beepOnRedraw;
    f.commands->toggleBeep();
    EXPECT_NE(f.data->setup.beepOnRedraw, before);
    EXPECT_EQ(f.data->status[1].beepOnRedraw, f.data->setup.beepOnRedraw);
    EXPECT_TRUE(f.data->setup.beepOnRedraw == '0' || f.data->setup.beepOnRedraw == '1');
}

} // namespace
