// SPDX-License-Identifier: Apache-2.0
// The remote command handler with a recording device and clipboard.
#include "acquisition/mca.h"
#include "remote/remote_commands.h"
#include "spektola/sim_env.h"
#include "support/file_size_limit.h"

#include "common/clipboard_text.h"
#include "common/status_record.h"
#include "render/image_side_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

using namespace spektola;
using namespace spektola::remote;

namespace {

// Records the calls and makes them through the program's module control, on a simulated module.
struct RecordingDevice : RemoteDevice {
    explicit RecordingDevice(TMCA& mca, TComData& data) : real(mca, data) {}
    TmcaRemoteDevice real;
    int module = 7;
    std::vector<std::string> calls;
    int moduleNumber() const override { return module; }
    int16_t start(int slot) override {
        calls.push_back("start " + std::to_string(slot));
        return real.start(slot);
    }
    int16_t stop() override {
        calls.push_back("stop");
        return real.stop();
    }
    int16_t clear() override {
        calls.push_back("clear");
        return real.clear();
    }
    int16_t applyPresets(const std::function<bool(mca::McaStatus&)>& edit) override {
        int16_t result = real.applyPresets([&](mca::McaStatus& r) {
            const bool taken = edit(r);
            if (taken) calls.push_back("preset");
            return taken;
        });
        return result;
    }
};

struct FakeClipboard : files::Clipboard {
    std::optional<QString> content;
    bool hasContent() const override { return content.has_value(); }
    QString text() const override { return content.value_or(QString()); }
    void setText(const QString& t) override { content = t; }
};

struct Reply {
    int64_t code, lParam;
    bool operator==(const Reply&) const = default;
};

class RemoteCommandsTest : public ::testing::Test {
protected:
    RemoteCommandsTest() {
        data.resetToDefaults();
        data.startupFolder = dir.path().string();
        data.copySetupToSlots();
        data.connected = true;
        mca.control().open(mca::fieldText(data.setup.serial), 16, [this] {
            data.setup.connection[1] = '1';
            data.setup.online = '1';
        });
        handler = std::make_unique<RemoteCommandHandler>(data, device, clipboard, &window);
        // The module plot's window changes in the display model, which tells the plot.
        QObject::connect(&data.display, &DisplayModel::changed, [this](int slot) {
            if (slot == kModuleSlot) widths.push_back(data.display.view(slot).width);
        });
    }
    ~RemoteCommandsTest() override { mca.control().close(); }
    // The test changes slot 1 as the window thread does, and publishes that before a command.
    bool send(int64_t command) {
        data.module.refresh();
        return handler->handle({kWmChar, command, 0}) == 1;
    }
    mca::McaStatus& module() { return data.status[kModuleSlot]; }

    testutil::SimModules sim;
    testutil::TempDir dir;
    TComData data;
    TMCA mca{data};
    RecordingDevice device{mca, data};
    FakeClipboard clipboard;
    // A slot drawn as the side image draws it, with the black border of the file.
    QImage sideImage(int slot, const mca::McaStatus& record, std::span<const int32_t> counts) {
        const std::string path = dir.file("expected.bmp");
        EXPECT_TRUE(
            render::writeImageSideFile(drawSlotPlot(data.display, slot, record, counts, data.setup),
                                       QString::fromStdString(path)));
        QImage image(QString::fromStdString(path));
        std::filesystem::remove(path);
        return image;
    }
    // The window's side: replies, redraws, plot windows and images are recorded.
    struct Window : RemoteWindow {
        explicit Window(RemoteCommandsTest& t) : t(t) {}
        RemoteCommandsTest& t;
        void redrawModulePlot() override { ++t.redraws; }
        bool takeReply(int64_t c, int64_t l) override {
            t.replies.push_back({c, l});
            return true;
        }
    } window{*this};
    std::vector<Reply> replies;
    std::vector<int> widths;
    int redraws = 0;
    std::unique_ptr<RemoteCommandHandler> handler;
};

TEST_F(RemoteCommandsTest, EveryCommandIsIgnoredOfflineOrBeforeStartUpFinished) {
    clipboard.content = "Nubo:MCA Control=1,2048,600,6,1";
    const mca::McaStatus before = module();
    for (int phase = 0; phase < 2; ++phase) {
        data.connected = phase == 1;
        handler->setReady(phase == 0);
        for (int c = 1; c <= 6; ++c) EXPECT_FALSE(send(c)) << "phase " << phase << " command " << c;
    }
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(*clipboard.content, "Nubo:MCA Control=1,2048,600,6,1");
    EXPECT_FALSE(std::filesystem::exists(handler->temporaryFilePath()));
    EXPECT_EQ(mca::encodeStatus(module()), mca::encodeStatus(before));
}

TEST_F(RemoteCommandsTest, OnlyCharacterMessagesOneToSixAreCommands) {
    EXPECT_EQ(handler->handle({257, 3, 0}), 0);
    EXPECT_EQ(handler->handle({kWmChar, 0, 0}), 0);
    EXPECT_EQ(handler->handle({kWmChar, 7, 0}), 0);
    EXPECT_EQ(handler->handle({kWmChar, -1, 0}), 0);
    EXPECT_EQ(handler->handle({kWmChar, 3 + (int64_t{1} << 32), 0}), 0);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(handler->handle({kWmChar, 3, 12345}), 1);
    EXPECT_EQ(device.calls, std::vector<std::string>{"start 1"});
}

TEST_F(RemoteCommandsTest, StartStopAndClearSetFlagsAndCallTheModule) {
    module().stopped = 1;
    ASSERT_TRUE(send(kCmdStart));
    EXPECT_EQ(module().stopped, 0);
    EXPECT_EQ(data.setup.stopped, 0);
    ASSERT_TRUE(send(kCmdStop));
    EXPECT_EQ(module().stopped, 1);
    EXPECT_EQ(data.setup.stopped, 1);

    module().phaMemorySize = 1024;
    data.spectra[kModuleSlot].fill(9);
    ASSERT_TRUE(send(kCmdClear));
    EXPECT_EQ(data.spectra[kModuleSlot][0], 0);
    EXPECT_EQ(data.spectra[kModuleSlot][1023], 0);
    EXPECT_EQ(data.spectra[kModuleSlot][1024], 9); // beyond the memory size: kept
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"start 1", "stop", "clear"}));
    EXPECT_TRUE(replies.empty());
}

// The start's flag follows the module's answer: a refused start does not show the module
// acquiring (nor keep a controller's status waiting for a measurement that never runs).
TEST_F(RemoteCommandsTest, AStartTheModuleRefusesLeavesTheSlotStopped) {
    mca.control().close();
    module().stopped = 1;
    data.setup.stopped = 1;
    ASSERT_TRUE(send(kCmdStart));
    EXPECT_EQ(module().stopped, 1);
    EXPECT_EQ(data.setup.stopped, 1);
    ASSERT_TRUE(send(kCmdStatus));
    EXPECT_EQ(*clipboard.content, "Nubo:MCA STATUS=0");
    EXPECT_EQ(device.calls, std::vector<std::string>{"start 1"});
}

TEST_F(RemoteCommandsTest, StatusRepliesModuleNumberAndStateAndPutsTheText) {
    module().stopped = 0;
    ASSERT_TRUE(send(kCmdStatus));
    EXPECT_EQ(*clipboard.content, "Nubo:MCA STATUS=1");
    module().stopped = 1;
    ASSERT_TRUE(send(kCmdStatus));
    EXPECT_EQ(*clipboard.content, "Nubo:MCA STATUS=0");
    EXPECT_EQ(replies, (std::vector<Reply>{{7, 1}, {7, 0}}));
}

TEST_F(RemoteCommandsTest, WriteStoresHeaderAndPhaSizeCountsAndReplies) {
    module().phaMemorySize = 1024;
    module().mode = mca::kModeMcs; // the PHA size counts in MCS mode too
    module().mcsMemorySize = 4096;
    module().stopped = 1;
    for (int i = 0; i < 1024; ++i) data.spectra[kModuleSlot][i] = i * 3;
    const std::string path = handler->temporaryFilePath();
    EXPECT_EQ(path, dir.file("mca7.tmp"));
    // An older, longer file is cut to the new length.
    testutil::writeAll(path, std::vector<uint8_t>(20000, 0xEE));

    ASSERT_TRUE(send(kCmdWrite));
    const auto bytes = testutil::readAll(path);
    ASSERT_EQ(bytes.size(), 1024u + 4 * 1024);
    mca::McaStatus read{};
    mca::decodeStatus(std::span(bytes.data(), 1024), read);
    EXPECT_EQ(mca::encodeStatus(read), mca::encodeStatus(module()));
    EXPECT_EQ(bytes[1024 + 4 * 100], 44); // 300 = 0x12C
    EXPECT_EQ(bytes[1024 + 4 * 100 + 1], 1);
    EXPECT_EQ(replies, (std::vector<Reply>{{5, 1}}));
    EXPECT_EQ(*clipboard.content, QString::fromStdString(data.startupFolder));
    EXPECT_FALSE(std::filesystem::exists(dir.file("mca7.bmp")));

    data.setup.imageSideFile = '1';
    module().stopped = 0;
    ASSERT_TRUE(send(kCmdWrite));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("mca7.bmp")));
    EXPECT_EQ(replies.back(), (Reply{5, 0}));
}

TEST_F(RemoteCommandsTest, WriteThatCannotCreateTheFileOrHasAnUnusableSizeGivesNoReply) {
    clipboard.content = "before";
    data.startupFolder = dir.file("missing/folder");
    EXPECT_FALSE(send(kCmdWrite));
    data.startupFolder = dir.path().string();
    module().phaMemorySize = 1000;
    EXPECT_FALSE(send(kCmdWrite));
    module().phaMemorySize = -8;
    EXPECT_FALSE(send(kCmdWrite));
    EXPECT_FALSE(std::filesystem::exists(handler->temporaryFilePath()));
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(*clipboard.content, "before");
}

using testutil::FileSizeLimit;

std::vector<std::string> folderEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary file is replaced as a whole: a link at its name is replaced, not followed, and a
// write that fails leaves the previous file as it was, without a reply.
TEST_F(RemoteCommandsTest, WriteReplacesTheTemporaryFileWholeAndNeverThroughALink) {
    module().phaMemorySize = 1024;
    for (int i = 0; i < 1024; ++i) data.spectra[kModuleSlot][i] = 1000 + i;
    const std::string path = handler->temporaryFilePath();
    const std::string target = dir.file("elsewhere.dat");
    const std::vector<uint8_t> targetBytes(3000, 0x5A);
    testutil::writeAll(target, targetBytes);
    std::filesystem::create_symlink(target, path);

    ASSERT_TRUE(send(kCmdWrite));
    EXPECT_EQ(testutil::readAll(target), targetBytes) << "the link's target was written";
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    const std::vector<uint8_t> written = testutil::readAll(path);
    ASSERT_EQ(written.size(), 1024u + 4 * 1024);
    EXPECT_EQ(written[1024 + 4 * 5], (1005 & 0xFF));
    EXPECT_EQ(replies.size(), 1u);

    // Full disk: the new file cannot get all its bytes.
    for (int i = 0; i < 1024; ++i) data.spectra[kModuleSlot][i] = 7;
    clipboard.content = "before";
    {
        FileSizeLimit full(2000);
        EXPECT_FALSE(send(kCmdWrite));
    }
    EXPECT_EQ(testutil::readAll(path), written) << "the previous file was torn";
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(*clipboard.content, "before");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"elsewhere.dat", "mca7.tmp"}));
}

// The side image shows the module slot, whatever slot is shown, drawn from the same copy as the
// file; an image that cannot be written fails the command as a failed file write does.
TEST_F(RemoteCommandsTest, WriteHandsTheModuleSlotToTheSideImageAndReportsItsFailure) {
    data.setup.imageSideFile = '1';
    module().phaMemorySize = 64;
    module().stopped = 1;
    std::strcpy(module().comment, "module slot");
    for (int i = 0; i < 64; ++i) data.spectra[kModuleSlot][i] = 3 * i;
    data.currentSlot = kWorkSlot;
    std::strcpy(data.status[kWorkSlot].comment, "work slot");
    data.spectra[kWorkSlot].fill(99);

    ASSERT_TRUE(send(kCmdWrite));
    const QImage written(QString::fromStdString(dir.file("mca7.bmp")));
    ASSERT_FALSE(written.isNull());
    const std::vector<int32_t> moduleCounts(data.spectra[kModuleSlot].begin(),
                                            data.spectra[kModuleSlot].begin() + 64);
    EXPECT_EQ(written, sideImage(kModuleSlot, module(), moduleCounts));
    EXPECT_NE(written, sideImage(kWorkSlot, data.status[kWorkSlot], data.spectra[kWorkSlot]));
    EXPECT_EQ(replies, (std::vector<Reply>{{5, 1}}));

    // A folder where the image goes: it cannot be written.
    std::filesystem::remove(dir.file("mca7.bmp"));
    std::filesystem::create_directory(dir.file("mca7.bmp"));
    clipboard.content = "before";
    EXPECT_FALSE(send(kCmdWrite));
    EXPECT_EQ(replies.size(), 1u) << "a failed image write is not announced";
    EXPECT_EQ(*clipboard.content, "before");
}

// The side image is drawn from the display model and the handed-over data alone (this program
// has no plot): the module slot's window and the plot's size as the model holds them.
TEST_F(RemoteCommandsTest, SideImageFollowsTheModuleWindowAndPlotSizeOfTheDisplayModel) {
    data.setup.imageSideFile = '1';
    module().phaMemorySize = 1024;
    for (int i = 0; i < 1024; ++i) data.spectra[kModuleSlot][i] = i < 256 ? 10 : 500;
    data.display.initialise(kModuleSlot, 1024, data.setup);
    data.display.setPlotGeometry(QSize(320, 200), 100);
    const QString path = QString::fromStdString(dir.file("mca7.bmp"));

    ASSERT_TRUE(send(kCmdWrite));
    const QImage whole(path);
    EXPECT_EQ(whole.size(), QSize(320, 200));

    data.display.resetWindow(kModuleSlot, 256, 1024); // only the low channels
    ASSERT_TRUE(send(kCmdWrite));
    const QImage low(path);
    EXPECT_EQ(low.size(), QSize(320, 200));
    EXPECT_NE(low, whole);

    data.display.initialise(kModuleSlot, 1024, data.setup);
    ASSERT_TRUE(send(kCmdWrite));
    EXPECT_EQ(QImage(path), whole);
    EXPECT_EQ(replies.size(), 3u);
}

struct PresetCase {
    const char* text;
    bool taken;
    int16_t mode, phaSize;
    uint32_t presetTime;
    int16_t phaUnit, stopMode, mcsSize;
    uint32_t sweeps;
    int16_t mcsUnit, dwell;
    char mcsMode;
};

class PresetTextTest : public RemoteCommandsTest,
                       public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTextTest, PresetsGoIntoSlotOneOnlyAndReachTheModule) {
    const PresetCase& c = GetParam();
    // Start values that differ from every case.
    module().mode = 1;
    module().phaMemorySize = 4096;
    module().presetTime = 1000;
    module().phaTimeUnit = 6;
    module().phaStopMode = 0;
    module().mcsMemorySize = 4096;
    module().mcsPresetSweeps = 100;
    module().mcsTimeUnit = 6;
    module().mcsDwellTime = 99;
    module().mcsMode = '0';
    const auto setupBefore = mca::encodeStatus(data.setup);
    clipboard.content = QString::fromLatin1(c.text);

    EXPECT_EQ(send(kCmdPresets), c.taken);
    const mca::McaStatus& r = module();
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.phaMemorySize, c.phaSize);
    EXPECT_EQ(r.presetTime, c.presetTime);
    EXPECT_EQ(r.phaTimeUnit, c.phaUnit);
    EXPECT_EQ(r.phaStopMode, c.stopMode);
    EXPECT_EQ(r.mcsMemorySize, c.mcsSize);
    EXPECT_EQ(r.mcsPresetSweeps, c.sweeps);
    EXPECT_EQ(r.mcsTimeUnit, c.mcsUnit);
    EXPECT_EQ(r.mcsDwellTime, c.dwell);
    EXPECT_EQ(r.mcsMode, c.mcsMode);
    EXPECT_EQ(mca::encodeStatus(data.setup), setupBefore);
    EXPECT_EQ(device.calls.size(), c.taken ? 1u : 0u);
    if (c.taken) {
        EXPECT_EQ(device.calls[0], "preset");
        // The window is narrowed to what the slot holds (the MCS memory in MCS mode).
        EXPECT_EQ(widths,
                  std::vector<int>{std::min<int>(c.phaSize, data.channelCount(kModuleSlot))});
    }
    EXPECT_TRUE(replies.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PresetTextTest,
    ::testing::Values(
        PresetCase{"Nubo:MCA Control=1,2048,600,6,1", true, 1, 2048, 600, 6, 1, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"Nubo:MCA Control=2,1024,10,4,5,1", true, 2, 4096, 1000, 6, 0, 1024, 10, 4, 5,
                   '1'},
        PresetCase{"Nubo:MCA Control=2;512;3;4;7;0", true, 2, 4096, 1000, 6, 0, 512, 3, 4, 7, '0'},
        // A PHA text whose last number is 2 changes only the PHA fields.
        PresetCase{"Nubo:MCA Control=1,1024,300,4,1,2", true, 1, 1024, 300, 4, 1, 4096, 100, 6, 99,
                   '0'},
        // A number the module would refuse (here stop mode 2) makes the whole text change
        // nothing, as a wrong prefix does; no preset reaches the module.
        PresetCase{"Nubo:MCA Control=1,1024,300,4,2", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"Nubo:MCA Control=1,12345,600,6,1", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"Nubo:MCA Control=1,2048,600,0,1", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"Nubo:MCA Control=1,2048,600,99,1", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"Nubo:MCA Control=1,66560", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99, '0'},
        PresetCase{"Nubo:MCA Control=2,1024,10,4,5,1,", true, 2, 4096, 1000, 6, 0, 1024, 10, 4, 5,
                   '1'},
        PresetCase{"Nubo:MCA Control=2,1024,10,12,5,1", false, 1, 4096, 1000, 6, 0, 4096, 100, 6,
                   99, '0'},
        PresetCase{"Nubo:MCA Control=2,30000,10,4,5,1", false, 1, 4096, 1000, 6, 0, 4096, 100, 6,
                   99, '0'},
        // Missing numbers leave their fields; extra ones are ignored.
        PresetCase{"Nubo:MCA Control=1,8192", true, 1, 8192, 1000, 6, 0, 4096, 100, 6, 99, '0'},
        PresetCase{"Nubo:MCA Control=1,2048,5,4,1,9,9,9", true, 1, 2048, 5, 4, 1, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"Nubo:MCA Control=3,1,2,3", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99, '0'},
        PresetCase{"Nubo:MCA Contrl=1,2048,600,6,1", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99,
                   '0'},
        PresetCase{"", false, 1, 4096, 1000, 6, 0, 4096, 100, 6, 99, '0'}));

TEST_F(RemoteCommandsTest, PresetsWithoutClipboardTextAreIgnored) {
    clipboard.content.reset();
    EXPECT_FALSE(send(kCmdPresets));
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(widths.empty());
}

TEST_F(RemoteCommandsTest, OnlyATakenPresetResetsTheModulePlot) {
    const char* texts[] = {"Nubo:MCA Control=1,30000", "Nubo:MCA Control=1,-5",
                           "Nubo:MCA Control=1,2048", "Nubo:MCA Control=2,8192,1,6,100,0"};
    for (const char* text : texts) {
        clipboard.content = QString::fromLatin1(text);
        send(kCmdPresets);
    }
    // The MCS text keeps the PHA memory size: the window follows slot 1's PHA memory size.
    EXPECT_EQ(widths, (std::vector<int>{2048, 2048}));
    EXPECT_EQ(device.calls, (std::vector<std::string>{"preset", "preset"}));
}

} // namespace
