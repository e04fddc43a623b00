// SPDX-License-Identifier: Apache-2.0
// ASCII spectrum file write and read through the commands, and the text copy.
#include "files_fixture.h"

#include "common/date_time.h"

#include <QFileInfo>

using namespace spektola;
using namespace spektola::files;
using testutil::FilesTest;

namespace {

class AsciiFileTest : public FilesTest {
protected:
    AsciiFileTest() {
        mca::setClockForTesting([] { return mca::LocalDateTime{2024, 5, 6, 7, 8, 9}; });
    }
    ~AsciiFileTest() override { mca::setClockForTesting({}); }

    QList<QByteArray> writeLines(const QString& name, mca::AsciiOptions o) {
        prompt.fileAnswers.push_back(path(name));
        dialogs.options.push_back(o);
        files.ascii.asciiFileWrite();
        return readAll(path(QFileInfo(name).completeBaseName() + ".asc")).split('\n');
    }
};

TEST_F(AsciiFileTest, AllOptionsGiveHeaderAndOneRowWithChannelNumbers) {
    fillSlot(1, 4096, "four k");
    data.module.setDeadPercent(12);
    const auto lines = writeLines("spec.dat", {true, true, true}); // extension replaced
    ASSERT_EQ(lines.size(), 8 + 1 + 4096 + 1);                     // last split part is empty
    for (int i = 0; i + 1 < lines.size(); ++i) ASSERT_TRUE(lines[i].endsWith('\r')) << i;
    EXPECT_EQ(lines[0], "    -------<<  MADE IN QUELLBROOK ANALYTIC CORPORATION  >>-------\r");
    EXPECT_EQ(lines[2], QByteArray(57, ' ') + "Report,2024/05/06,07:08:09\r");
    EXPECT_EQ(lines[3], "MCA Data File,spec.asc\r");
    EXPECT_EQ(lines[4], "Comment,four k\r");
    EXPECT_TRUE(lines[6].contains(",Dead Time,12,(%),Mode,PHA")) << lines[6].constData();
    EXPECT_EQ(lines[7], "Spectrum Data,Start ch,0,End ch,4095\r");
    EXPECT_EQ(lines[8], "  chn  ,  data\r");
    EXPECT_EQ(lines[9], "   0,       0\r");
    EXPECT_EQ(lines[9 + 4095], "4095,   40950\r");
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(files.context.paths.lastWritten, path("spec.asc"));
}

TEST_F(AsciiFileTest, TenColumnLayoutsStartAtZero) {
    fillSlot(1, 16);
    struct Case {
        bool numbers;
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{true, "  chn  ,         0,         1,", "   0,        0,       10,"},
                          Case{false, "        0,       10,       20,", "      100,      110,"}}) {
        const auto lines = writeLines(c.numbers ? "ten1" : "ten2", {false, false, c.numbers});
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith(c.first)) << lines[0].constData();
        EXPECT_TRUE(lines[1].startsWith(c.second)) << lines[1].constData();
    }
}

TEST_F(AsciiFileTest, CommentWithCommasRoundTrips) {
    fillSlot(1, 1024, "a,b");
    data.status[1].liveTime = 321;
    data.status[1].roiLower[4] = 10;
    data.status[1].roiUpper[4] = 20;
    data.status[1].roiDisplay = 1;
    writeLines("trip", {true, true, true});

    prompt.fileAnswers.push_back(path("trip.asc"));
    files.ascii.asciiFileRead();
    ASSERT_TRUE(prompt.messages.empty());
    const auto& r = data.status[0];
    EXPECT_EQ(mca::fieldText(r.comment), "a,b");
    EXPECT_EQ(r.liveTime, 321u);
    EXPECT_EQ(r.phaMemorySize, 1024);
    EXPECT_EQ(data.spectra[0][1023], 10230);
    EXPECT_EQ(r.roiUpper[4], 0);
    EXPECT_EQ(r.roiDisplay, 0);
    EXPECT_EQ(window.roiChecked, false);
    EXPECT_EQ(data.currentSlot, 0);
    EXPECT_EQ(window.comment, "a,b");
    EXPECT_EQ(data.slotNames[7], " , a,b");
    EXPECT_EQ(window.selectedButtons, std::vector<int>{0});
    EXPECT_EQ(plot.viewResets.back(), std::make_pair(0, 1024));
}

TEST_F(AsciiFileTest, OneRowWithoutChannelNumbersIsRefused) {
    fillSlot(1, 256);
    writeLines("bare", {true, true, false});
    const auto before = data.spectra[0];
    data.currentSlot = 1;
    prompt.fileAnswers.push_back(path("bare.asc"));
    files.ascii.asciiFileRead();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "The format of data is different !");
    EXPECT_EQ(data.spectra[0], before);
    EXPECT_EQ(data.currentSlot, 1);
    EXPECT_EQ(window.depth, 0);
}

TEST_F(AsciiFileTest, OutputDialogCancelWritesNothing) {
    fillSlot(1, 256);
    prompt.fileAnswers.push_back(path("none"));
    dialogs.options.push_back(std::nullopt);
    files.ascii.asciiFileWrite();
    EXPECT_FALSE(QFileInfo::exists(path("none.asc")));
}

TEST_F(AsciiFileTest, TextCopyOfARange) {
    fillSlot(1, 1024, "copy");
    data.currentSlot = 1;
    data.spectra[1][0] = 90; // live time
    data.spectra[1][1] = 100;
    files.context.paths.lastRead = QStringLiteral("/data/last.dat");
    dialogs.ranges.push_back(std::pair{15, 27});
    files.ascii.copyTextData();
    ASSERT_TRUE(clipboard.content);
    EXPECT_TRUE(prompt.messages.empty()); // the clipboard was empty
    EXPECT_EQ(dialogs.shown.back(), (QStringList{"M15", "M5", "M6"}));
    const QStringList lines = clipboard.content->split('\n');
    ASSERT_EQ(lines.size(), 10); // the partial last row ends with the one "\n"
    EXPECT_EQ(lines[0], "[ SPECTRUM DATA ]\tReport\t2024/05/06,\t07:08:09\tMCA# 1");
    EXPECT_EQ(lines[1], "Data File\t/data/last.dat");
    EXPECT_EQ(lines[4], "Live Time\t90\tReal Time\t100\tPreset time\t1000\tDead Time\t10\t(%)");
    EXPECT_EQ(lines[5], "Spectrum Data\tLch\t15\tHch\t27");
    EXPECT_EQ(lines[7], "10\t\t\t\t\t\t150\t160\t170\t180\t190");
    EXPECT_EQ(lines[8], "20\t200\t210\t220\t230\t240\t250\t260\t270");
    EXPECT_EQ(lines[9], "");

    // A full clipboard asks first (entries 14 and 13); Cancel keeps it.
    prompt.answers.push_back(platform::MessageResult::Cancel);
    dialogs.ranges.push_back(std::pair{0, 9});
    files.ascii.copyTextData();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "M14");
    EXPECT_EQ(prompt.messages[0].caption, "M13");
    EXPECT_TRUE(clipboard.content->contains("Lch\t15"));

    // A range beyond the memory is limited to it; one wholly outside is refused.
    dialogs.ranges.push_back(std::pair{1020, 9999});
    files.ascii.copyTextData();
    EXPECT_TRUE(clipboard.content->contains("Lch\t1020\tHch\t1023"));
    dialogs.ranges.push_back(std::pair{5000, 6000});
    files.ascii.copyTextData();
    EXPECT_EQ(prompt.messages.back().text, "M10");
    EXPECT_TRUE(clipboard.content->contains("Hch\t1023"));
    EXPECT_EQ(window.depth, 0);
}

TEST(AsciiFileName, ExtensionReplacedInTheFileNameOnly) {
    EXPECT_EQ(asciiFileName("/d/run1"), "/d/run1.asc");
    EXPECT_EQ(asciiFileName("/d/run1.dat"), "/d/run1.asc");
    EXPECT_EQ(asciiFileName("/d.x/run1"), "/d.x/run1.asc");
    EXPECT_EQ(asciiFileName("/d/run.1.txt"), "/d/run.1.asc");
}

} // namespace
