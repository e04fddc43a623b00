// SPDX-License-Identifier: Apache-2.0
// Binary spectrum file commands: comment dialog, save and open dialogs, image side file, read
// into the work slot.
#include "files_fixture.h"

#include "common/spectrum_file.h"

#include <QFileInfo>
#include <QImage>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

using namespace spektola;
using namespace spektola::files;
using testutil::FilesTest;

namespace {

class BinaryFileTest : public FilesTest {
protected:
    // Writes slot `slot` to `name` through the write command with the comment `comment`.
    void writeCommand(const QString& name, const QString& comment) {
        dialogs.comments.push_back(comment);
        prompt.fileAnswers.push_back(name);
        files.binary.binaryFileWrite();
    }
};

TEST_F(BinaryFileTest, CommentCancelSkipsTheSaveDialog) {
    fillSlot(1, 1024);
    dialogs.comments.push_back(std::nullopt);
    prompt.fileAnswers.push_back(path("never"));
    files.binary.binaryFileWrite();
    EXPECT_EQ(prompt.fileAnswers.size(), 1u); // no save dialog
    EXPECT_EQ(mca::fieldText(data.status[1].comment), "run one");
    EXPECT_FALSE(QFileInfo::exists(path("never.dat")));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], (QStringList{"M0", "M1", "run one"}));
    EXPECT_EQ(window.pauses, 1);
    EXPECT_EQ(window.depth, 0);
}

TEST_F(BinaryFileTest, WriteAppendsDatAndStoresCommentAndScale) {
    fillSlot(1, 1024);
    plot.plotSettings.linear = true;
    plot.plotSettings.fullScaleStep = 23;
    writeCommand(path("run1"), QStringLiteral("a new comment"));
    const QByteArray bytes = readAll(path("run1.dat"));
    ASSERT_EQ(bytes.size(), 1024 + 4 * 1024);
    EXPECT_EQ(mca::fieldText(data.status[1].comment), "a new comment");
    EXPECT_EQ(QByteArray(bytes.constData() + 774), QByteArray("a new comment"));
    int16_t scale = 0;
    std::memcpy(&scale, bytes.constData() + 730, 2);
    EXPECT_EQ(scale, 6);
    EXPECT_EQ(data.status[1].savedVerticalScale, 6); // the record keeps what the file got
    int32_t ch5 = 0;
    std::memcpy(&ch5, bytes.constData() + 1024 + 20, 4);
    EXPECT_EQ(ch5, 50);
    EXPECT_EQ(files.context.paths.lastWritten, path("run1"));

    plot.plotSettings.linear = false;
    writeCommand(path("run2.spc"), QStringLiteral("x"));
    const QByteArray log = readAll(path("run2.spc"));
    ASSERT_EQ(log.size(), 1024 + 4 * 1024);
    std::memcpy(&scale, log.constData() + 730, 2);
    EXPECT_EQ(scale, 99);
}

TEST_F(BinaryFileTest, ModuleSlotIsWrittenFromOnePublishedPoll) {
    // The polling thread writes the module's counts under its lock: header and counts of the
    // file come from one published poll, never from the middle of one, and the write does not
    // wait for a poll in progress.
    fillSlot(1, 1024);
    std::promise<void> polling, release;
    auto poll = std::async(std::launch::async, [&] {
        data.module.poll([&](mca::McaStatus&, acq::Counts& counts) {
            polling.set_value();
            release.get_future().wait();
            counts[5] = 7;
            return true;
        });
    });
    polling.get_future().wait();
    auto channel5 = [&](const char* name) {
        EXPECT_EQ(files.binary.writeSpectrum(path(name), 1).result, mca::kSpectrumWritten);
        const QByteArray bytes = readAll(path(QString::fromLatin1(name) + ".dat"));
        EXPECT_EQ(bytes.size(), 1024 + 4 * 1024);
        int32_t ch5 = 0;
        if (bytes.size() >= 1024 + 24) std::memcpy(&ch5, bytes.constData() + 1024 + 20, 4);
        return ch5;
    };
    EXPECT_EQ(channel5("during"), 50) << "the poll before the one in progress";
    release.set_value();
    poll.get();
    EXPECT_EQ(channel5("after"), 7);
}

TEST_F(BinaryFileTest, ImageSideFileBesideTheSpectrumWithABlackBorder) {
    fillSlot(1, 256);
    files.binary.toggleImageSideFile();
    EXPECT_EQ(data.setup.imageSideFile, '1');
    EXPECT_EQ(data.status[1].imageSideFile, '1');
    EXPECT_EQ(window.imageChecked, true);

    writeCommand(path("run1.dat"), QStringLiteral("c"));
    ASSERT_TRUE(QFileInfo::exists(path("run1.dat")));
    QImage bmp(path("run1.bmp"), "BMP");
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(bmp.size(), plot.plotImage.size());
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {39, 29}, {0, 29}, {20, 0}, {0, 15}, {39, 15}})
        EXPECT_EQ(bmp.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    EXPECT_EQ(bmp.pixel(20, 15), qRgb(255, 255, 255));

    // Cancel on the overwrite question writes neither file.
    const QByteArray oldBmp = readAll(path("run1.bmp"));
    prompt.answers.push_back(platform::MessageResult::Cancel);
    writeCommand(path("run2.x.dat"), QStringLiteral("c")); // side file: run2.bmp
    EXPECT_TRUE(prompt.messages.empty());                  // run2.bmp does not exist yet
    EXPECT_TRUE(QFileInfo::exists(path("run2.bmp")));
    prompt.answers.push_back(platform::MessageResult::Cancel);
    writeCommand(path("run1.other"), QStringLiteral("c"));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, bitmapExistsText());
    EXPECT_EQ(prompt.messages[0].caption, "Bitmap File Save");
    EXPECT_FALSE(QFileInfo::exists(path("run1.other")));
    EXPECT_EQ(readAll(path("run1.bmp")), oldBmp);

    files.binary.toggleImageSideFile();
    EXPECT_EQ(data.setup.imageSideFile, '0');
    writeCommand(path("run3.dat"), QStringLiteral("c"));
    EXPECT_FALSE(QFileInfo::exists(path("run3.bmp")));
}

TEST_F(BinaryFileTest, FailedWriteIsReported) {
    fillSlot(1, 256);
    writeCommand(path("missing/run1.dat"), QStringLiteral("c"));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].caption, writeFailedCaption());
    EXPECT_TRUE(prompt.messages[0].text.contains("missing/run1.dat"));
    EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Error);
}

TEST_F(BinaryFileTest, ReadIntoTheWorkSlot) {
    fillSlot(1, 2048, "read me");
    data.status[1].roiDisplay = 1;
    data.status[1].roiLower[2] = 100;
    data.status[1].roiUpper[2] = 120;
    std::memset(data.status[1].colours, 9, sizeof data.status[1].colours);
    ASSERT_EQ(files.binary.writeSpectrum(path("in.dat"), 1).result, 0);

    data.module.setDeadPercent(37);
    prompt.fileAnswers.push_back(path("in.dat"));
    ASSERT_EQ(files.binary.binaryFileRead(), kReadDone);
    const auto& r = data.status[0];
    EXPECT_EQ(r.phaMemorySize, 2048);
    EXPECT_EQ(data.spectra[0][2047], 20470);
    EXPECT_EQ(data.spectra[0][2048], 0); // cleared beyond N
    EXPECT_EQ(r.roiUpper[2], 120);
    EXPECT_EQ(r.selectedRoi, 1);
    EXPECT_EQ(0, std::memcmp(r.colours, data.setup.colours, sizeof r.colours));
    EXPECT_EQ(data.currentSlot, 0);
    EXPECT_EQ(data.slotNames[7], " , read me");
    EXPECT_EQ(window.hint, "|" + path("in.dat") + " , read me");
    EXPECT_EQ(window.comment, "read me");
    EXPECT_EQ(window.roiChecked, true);
    EXPECT_EQ(window.selectedButtons, std::vector<int>{0});
    EXPECT_TRUE(window.status.isEmpty());
    EXPECT_EQ(data.module.deadPercent(), 0);
    EXPECT_EQ(window.deadTimeRedraws, 1);
    ASSERT_FALSE(plot.viewResets.empty());
    EXPECT_EQ(plot.viewResets.back(), std::make_pair(0, 2048));
    EXPECT_EQ(files.context.paths.lastRead, path("in.dat"));
    EXPECT_EQ(files.context.paths.lastReadFolder, dir.path());
    EXPECT_EQ(window.depth, 0);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(BinaryFileTest, ReadFailures) {
    // Cancel, missing file, unusable size, older header.
    prompt.fileAnswers.push_back(QString());
    EXPECT_EQ(files.binary.binaryFileRead(), kReadCancelled);

    prompt.fileAnswers.push_back(path("none.dat"));
    EXPECT_EQ(files.binary.binaryFileRead(), kReadOpenFailed);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "M78");
    EXPECT_EQ(prompt.messages[0].caption, "Open File");
    EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Error);

    fillSlot(1, 1024);
    data.status[1].phaMemorySize = 100;
    data.spectra[1][0] = 77;
    ASSERT_EQ(files.binary.writeSpectrum(path("bad.dat"), 1).result,
              mca::kSpectrumWriteUnusableSize);
    // The writer refuses that size: build the file by hand from a good one.
    data.status[1].phaMemorySize = 1024;
    ASSERT_EQ(files.binary.writeSpectrum(path("bad.dat"), 1).result, 0);
    {
        QFile f(path("bad.dat"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(54);
        const int16_t hundred = 100;
        f.write(reinterpret_cast<const char*>(&hundred), 2);
    }
    const auto before = data.spectra[0];
    const auto beforeRecord = mca::encodeStatus(data.status[0]);
    prompt.fileAnswers.push_back(path("bad.dat"));
    EXPECT_EQ(files.binary.binaryFileRead(), kReadUnusableSize);
    EXPECT_EQ(prompt.messages.size(), 1u); // no message
    EXPECT_EQ(data.spectra[0], before);
    EXPECT_EQ(mca::encodeStatus(data.status[0]), beforeRecord);

    {
        QFile f(path("bad.dat"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(54);
        const int16_t size = 1024;
        f.write(reinterpret_cast<const char*>(&size), 2);
        f.seek(864);
        f.write("\0", 1);
    }
    prompt.fileAnswers.push_back(path("bad.dat"));
    EXPECT_EQ(files.binary.binaryFileRead(), kReadDone);
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[1].text, "Wrong file type !\nchange normal header.");
    EXPECT_EQ(prompt.messages[1].caption, "Open Type");
    EXPECT_EQ(prompt.messages[1].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(data.status[0].mcsMode, '0');
    EXPECT_EQ(data.spectra[0][0], 77);
    EXPECT_EQ(data.spectra[0][1023], 10230);
    EXPECT_EQ(window.depth, 0);
}

TEST_F(BinaryFileTest, OverlapReadTakesOnlyTheFile) {
    fillSlot(1, 512, "overlap");
    ASSERT_EQ(files.binary.writeSpectrum(path("ov.dat"), 1).result, 0);
    data.currentSlot = 1;
    prompt.fileAnswers.push_back(path("ov.dat"));
    EXPECT_EQ(files.binary.readSpectrum(kOverlapSlot, overlapReadTitle()), kReadDone);
    EXPECT_EQ(data.currentSlot, 1);
    EXPECT_EQ(data.spectra[7][511], 5110);
    EXPECT_EQ(files.context.paths.slotFile[7], path("ov.dat"));
    EXPECT_TRUE(data.slotNames[7].isEmpty());
    EXPECT_TRUE(plot.viewResets.empty());
}

} // namespace
