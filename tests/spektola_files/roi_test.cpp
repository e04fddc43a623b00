// SPDX-License-Identifier: Apache-2.0
// The ROI table commands, the edit boxes, net and gross, and the ROI file.
#include "files_fixture.h"

#include <QFileInfo>

#include <cstring>

using namespace spektola;
using namespace spektola::files;
using testutil::FilesTest;

namespace {

class RoiTest : public FilesTest {
protected:
    RoiTest() {
        fillSlot(1, 4096);
        data.currentSlot = 1;
    }
    mca::McaStatus& rec() { return data.status[1]; }
    RoiCommands& roi() { return files.roi; }
};

TEST_F(RoiTest, AutomaticNumberingUpTo99) {
    for (int n = 1; n <= 99; ++n) {
        ASSERT_EQ(roi().roiToSet(), n);
        roi().setRoiEnd(10 * n);
        EXPECT_TRUE(plot.pending);
        EXPECT_EQ(rec().selectedRoi, n);
        roi().setRoiEnd(10 * n + 5);
        EXPECT_FALSE(plot.pending);
        ASSERT_EQ(rec().roiLower[n], 10 * n);
        ASSERT_EQ(rec().roiUpper[n], 10 * n + 5);
        ASSERT_EQ(data.setup.roiLower[n], 10 * n);
        ASSERT_EQ(data.setup.roiUpper[n], 10 * n + 5);
        EXPECT_EQ(window.roiNumbers.back(), n);
    }
    EXPECT_EQ(roi().roiToSet(), 99);
    EXPECT_EQ(rec().roiDisplay, 1);
    EXPECT_EQ(data.setup.roiDisplay, 1);
    EXPECT_EQ(window.roiChecked, true);
    // ROI 99 exists: the next Set completes it again and moves its upper end.
    roi().setRoiEnd(1000);
    EXPECT_EQ(rec().roiLower[99], 990);
    EXPECT_EQ(rec().roiUpper[99], 1000);
    EXPECT_EQ(roi().roiToSet(), 99);
}

TEST_F(RoiTest, FirstEndAtZeroAndSwappedEnds) {
    roi().setRoiEnd(0);
    EXPECT_TRUE(roi().startPending());
    roi().setRoiEnd(50); // lower is still 0: starts the ROI again
    EXPECT_EQ(rec().roiLower[1], 50);
    EXPECT_EQ(rec().roiUpper[1], 0);
    EXPECT_EQ(roi().roiToSet(), 1);
    roi().setRoiEnd(20); // left of the first end: swapped
    EXPECT_EQ(rec().roiLower[1], 20);
    EXPECT_EQ(rec().roiUpper[1], 50);

    // Without automatic numbering the same number is completed again.
    roi().setAutoNumbering(false);
    EXPECT_EQ(roi().roiToSet(), 1);
    roi().setRoiEnd(70);
    EXPECT_EQ(rec().roiLower[1], 20);
    EXPECT_EQ(rec().roiUpper[1], 70);
    roi().setAutoNumbering(true);
    EXPECT_EQ(roi().roiToSet(), 2);
}

TEST_F(RoiTest, SelectionByListAndByCursor) {
    rec().roiLower[3] = 100, rec().roiUpper[3] = 200;
    rec().roiLower[5] = 150, rec().roiUpper[5] = 160;
    roi().selectRoi(2);
    EXPECT_EQ(rec().selectedRoi, 3);
    EXPECT_EQ(data.setup.selectedRoi, 3);
    EXPECT_EQ(roi().roiToSet(), 3);
    EXPECT_EQ(plot.cursor, 100);
    EXPECT_EQ(window.edits.back().lower, "100");
    EXPECT_EQ(window.edits.back().upper, "200");

    rec().roiDisplay = 1;
    plot.cursor = 155; // inside 3 and 5: the last number wins
    roi().selectRoiAtCursor();
    EXPECT_EQ(rec().selectedRoi, 5);
    EXPECT_EQ(window.roiNumbers.back(), 5);
    rec().roiDisplay = 0;
    plot.cursor = 110;
    roi().selectRoiAtCursor();
    EXPECT_EQ(rec().selectedRoi, 5);
}

TEST_F(RoiTest, ClearAllKeepsColoursAndClearCurrent) {
    for (int n = 1; n <= 4; ++n) rec().roiLower[n] = 10 * n, rec().roiUpper[n] = 10 * n + 5;
    rec().selectedRoi = 2;
    dialogs.clears.push_back(RoiClearChoice::Current);
    roi().clearRois();
    EXPECT_EQ(dialogs.shown.back(), (QStringList{"M85", "M86", "M87"}));
    EXPECT_EQ(rec().roiUpper[2], 0);
    EXPECT_EQ(rec().roiUpper[3], 35);

    dialogs.clears.push_back(std::nullopt);
    roi().clearRois();
    EXPECT_EQ(rec().roiUpper[3], 35);

    dialogs.clears.push_back(RoiClearChoice::All);
    roi().clearRois();
    for (int n = 0; n < 100; ++n) ASSERT_EQ(rec().roiLower[n] | rec().roiUpper[n], 0);
    EXPECT_EQ(rec().selectedRoi, 1);
    EXPECT_EQ(roi().roiToSet(), 1);
    EXPECT_EQ(window.roiNumbers.back(), 1);
    EXPECT_EQ(rec().roiColour[3], 2);
    // A new ROI 3 is drawn fuchsia again: its edit boxes show it.
    roi().selectRoi(2);
    EXPECT_EQ(window.edits.back().background, qRgb(255, 0, 255));
    EXPECT_EQ(window.depth, 0);
}

TEST_F(RoiTest, EditBoxColours) {
    struct Case {
        int index;
        QRgb background;
        std::optional<QRgb> text;
    };
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    for (const Case& c :
         {Case{0, qRgb(0, 0, 255), white}, Case{2, qRgb(255, 0, 255), white},
          Case{3, qRgb(0, 255, 0), black}, Case{5, qRgb(255, 255, 0), black}, Case{6, white, black},
          Case{7, black, std::nullopt}, Case{11, qRgb(0, 128, 0), white},
          Case{13, qRgb(128, 128, 0), white}, Case{14, qRgb(128, 128, 128), black},
          Case{15, qRgb(192, 192, 192), black}, Case{16, qRgb(128, 128, 128), black},
          Case{99, qRgb(0, 0, 255), white}}) {
        const auto e = roiEditColours(c.index, data.palette);
        EXPECT_EQ(e.background, c.background) << c.index;
        EXPECT_EQ(e.text, c.text) << c.index;
    }
}

TEST_F(RoiTest, EditEntryOutOfRangeAndInRange) {
    rec().phaMemorySize = 1024;
    rec().roiLower[1] = 5, rec().roiUpper[1] = 9;
    roi().setEditMode(true);
    const auto shown = window.edits.size();
    roi().refreshEditBoxes(); // not while a box has the focus
    EXPECT_EQ(window.edits.size(), shown);

    roi().editEntered(QStringLiteral("1024"));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "M10");
    EXPECT_EQ(prompt.messages[0].caption, "Input error");
    EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(window.edits.back().lower, "5"); // restored
    EXPECT_EQ(rec().roiUpper[1], 9);

    roi().editEntered(QStringLiteral("1023"));
    EXPECT_EQ(plot.cursor, 1023);
    EXPECT_EQ(rec().roiUpper[1], 1023);
    roi().editEntered(QString());
    EXPECT_EQ(prompt.messages.size(), 1u);
}

TEST_F(RoiTest, NetAndGross) {
    auto& x = data.spectra[1];
    std::fill(x.begin(), x.end(), 100);
    const int L = 200, U = 209;
    for (int i = L; i <= U; ++i) x[i] = 150;
    rec().roiLower[1] = L, rec().roiUpper[1] = U, rec().selectedRoi = 1;
    roi().updateNetGross();
    EXPECT_EQ(window.gross, "1500");
    EXPECT_EQ(window.net, "500");
    x[L - 1] = 200; // beyond 3 sigma: the left level is x[L - 2] alone
    roi().updateNetGross();
    EXPECT_EQ(window.net, "500");

    // No lower channel: both "0", even when the ROI is drawn.
    rec().roiLower[1] = 0;
    EXPECT_EQ(roi().netGrossTexts(), std::make_pair(QString("0"), QString("0")));
}

TEST_F(RoiTest, RoiFileWriteAndRead) {
    for (int n = 1; n < 100; ++n) rec().roiLower[n] = n, rec().roiUpper[n] = n + 1000;
    rec().roiColour[7] = 12;
    prompt.fileAnswers.push_back(path("set"));
    roi().writeRoiFile();
    const QByteArray bytes = readAll(path("set.roi"));
    ASSERT_EQ(bytes.size(), 600);
    int16_t v = 0;
    std::memcpy(&v, bytes.constData() + 2 * 5, 2);
    EXPECT_EQ(v, 5);
    std::memcpy(&v, bytes.constData() + 200 + 2 * 5, 2);
    EXPECT_EQ(v, 1005);
    std::memcpy(&v, bytes.constData() + 400 + 2 * 7, 2);
    EXPECT_EQ(v, 12);

    // An existing file: entry 90 asks (caption 91); Cancel keeps the file.
    rec().roiLower[5] = 77;
    prompt.answers.push_back(platform::MessageResult::Cancel);
    prompt.fileAnswers.push_back(path("set.roi"));
    roi().writeRoiFile();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "M90");
    EXPECT_EQ(prompt.messages[0].caption, "M91");
    EXPECT_EQ(readAll(path("set.roi")), bytes);

    // Read into another slot: the table, the setup mirror and the display flag.
    data.currentSlot = 0;
    data.status[0].roiDisplay = 0;
    prompt.fileAnswers.push_back(path("set.roi"));
    roi().readRoiFile();
    EXPECT_EQ(data.status[0].roiLower[5], 5);
    EXPECT_EQ(data.status[0].roiUpper[99], 1099);
    EXPECT_EQ(data.status[0].roiColour[7], 12);
    EXPECT_EQ(data.setup.roiUpper[42], 1042);
    EXPECT_EQ(data.setup.roiColour[7], 12);
    EXPECT_EQ(data.status[0].roiDisplay, 1);
    EXPECT_EQ(window.roiChecked, true);
    EXPECT_EQ(files.context.paths.lastRead, path("set.roi"));

    prompt.fileAnswers.push_back(path("none.roi"));
    roi().readRoiFile();
    EXPECT_EQ(prompt.messages.back().text, "M88");
    EXPECT_EQ(prompt.messages.back().caption, "Open File error");
    prompt.fileAnswers.push_back(path("missing/x.roi"));
    roi().writeRoiFile();
    EXPECT_EQ(prompt.messages.back().text, "M89");
    EXPECT_EQ(window.depth, 0);
}

TEST_F(RoiTest, ColourAndDisplayToggle) {
    rec().selectedRoi = 4;
    dialogs.colours.push_back(qRgb(255, 255, 0));
    roi().changeRoiColour();
    EXPECT_EQ(dialogs.shown.back(), (QStringList{"M83", "M84", "4"}));
    EXPECT_EQ(rec().roiColour[4], 5);
    EXPECT_EQ(data.setup.roiColour[4], 5);
    dialogs.colours.push_back(std::nullopt);
    roi().changeRoiColour();
    EXPECT_EQ(rec().roiColour[4], 5);

    rec().roiDisplay = 1;
    roi().toggleRoiDisplay();
    EXPECT_EQ(rec().roiDisplay, 0);
    EXPECT_EQ(data.setup.roiDisplay, 0);
    EXPECT_EQ(window.roiChecked, false);
    rec().roiDisplay = 7;
    roi().toggleRoiDisplay();
    EXPECT_EQ(rec().roiDisplay, 1);
}

} // namespace
