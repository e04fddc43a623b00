// SPDX-License-Identifier: Apache-2.0
#include "core/settings_file.h"
#include "support/file_size_limit.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

namespace polymon {
namespace {

using testutil::FileSizeLimit;

// A save on a full disk fails and never leaves the file shorter than before: a file it created
// is removed (a 0-byte or cut settings file would load as the defaults at the next start), an
// existing one keeps its length and what it held.
TEST(SettingsFile, FullDiskLeavesNoShortFile) {
    struct Case {
        const char* name;
        bool existing;
        rlim_t room;
    };
    for (const Case c : {Case{"new, no room", false, 0}, Case{"new, part room", false, 4096},
                         Case{"existing, no room", true, 0}}) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        const std::string path = dir.file("Polymon.INF");
        mca::McaStatus r0 = mca::defaultStatus();
        ModuleBlocks blocks{};
        for (auto& b : blocks) b = defaultBlock("/old");
        if (c.existing) ASSERT_EQ(saveSettingsFile(path, r0, blocks), 0);
        for (auto& b : blocks) b = defaultBlock("/new");
        {
            FileSizeLimit full(c.room);
            EXPECT_EQ(saveSettingsFile(path, r0, blocks), -2);
        }
        if (!c.existing) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        ASSERT_EQ(testutil::readAll(path).size(), 10752u);
        ModuleBlocks back{};
        mca::McaStatus r = mca::defaultStatus();
        ASSERT_EQ(loadSettingsFile(path, r, back), SettingsLoadResult::Loaded);
        EXPECT_EQ(blockSaveFolder(back[5]), "/old");
    }
}

TEST(SettingsFile, RoundTripByteForByte) {
    testutil::TempDir dir;
    mca::McaStatus r0 = mca::defaultStatus();
    r0.readInterval = 250;
    ModuleBlocks blocks{};
    for (auto& b : blocks) b = defaultBlock("/data");
    setBlockBaseName(blocks[0], "run7");
    setBlockComment(blocks[3], std::string(80, 'c')); // cut to 63
    blocks[3].connectAtStart = '1';
    blocks[3].unused[10] = 0x5a; // kept as read
    const std::string path = dir.file("Polymon.INF");
    ASSERT_EQ(saveSettingsFile(path, r0, blocks), 0);
    const auto bytes = testutil::readAll(path);
    ASSERT_EQ(bytes.size(), 10752u);
    EXPECT_EQ(std::memcmp(bytes.data() + 1024 + 3 * 512 + 144, std::string(63, 'c').data(), 63), 0);
    EXPECT_EQ(bytes[1024 + 3 * 512 + 207], 0);
    EXPECT_EQ(bytes[1024 + 3 * 512 + 208], '1');

    mca::McaStatus back = mca::defaultStatus();
    ModuleBlocks backBlocks{};
    ASSERT_EQ(loadSettingsFile(path, back, backBlocks), SettingsLoadResult::Loaded);
    EXPECT_EQ(encodeSettings(back, backBlocks), bytes);
    EXPECT_EQ(back.readInterval, 250u);
}

TEST(SettingsFile, ShortFileFillsOnlyWhatItHas) {
    mca::McaStatus r0 = mca::defaultStatus();
    ModuleBlocks blocks{};
    for (auto& b : blocks) b = defaultBlock("/start");
    std::vector<uint8_t> bytes(1024 + 512 + 100, 0);
    std::memcpy(bytes.data() + 1024 + 512, "/short", 6); // block 1's folder, no NUL to the end
    std::fill(bytes.begin() + 1024 + 512 + 6, bytes.end(), 'x');
    decodeSettings(bytes, r0, blocks);
    EXPECT_EQ(blockSaveFolder(blocks[1]).substr(0, 6), "/short");
    EXPECT_EQ(blockSaveFolder(blocks[1]).size(), 100u); // read within the width
    EXPECT_EQ(blockComment(blocks[1]), "nubo:");        // beyond the end: unchanged
    EXPECT_EQ(blockSaveFolder(blocks[2]), "/start");
}

TEST(SettingsFile, MissingAndUnreadable) {
    testutil::TempDir dir;
    mca::McaStatus r0 = mca::defaultStatus();
    ModuleBlocks blocks{};
    EXPECT_EQ(loadSettingsFile(dir.file("none.INF"), r0, blocks), SettingsLoadResult::Missing);
    EXPECT_EQ(loadSettingsFile(dir.path().string(), r0, blocks), SettingsLoadResult::OpenFailed);
    EXPECT_EQ(saveSettingsFile(dir.file("no/such/Polymon.INF"), r0, blocks), -2);
}

} // namespace
} // namespace polymon
