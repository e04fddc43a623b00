// SPDX-License-Identifier: Apache-2.0
#include "common/setup_file.h"
#include "infseed.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using namespace mca;
using testutil::readAll;
using testutil::TempDir;

TEST(Infseed, ClockClasses) {
    struct Case {
        double ghz;
        int loops;
    } cases[] = {{0.8, 16},  {0.999, 16}, {1.0, 32},  {1.49, 32}, {1.5, 48}, {2.0, 64},
                 {2.49, 64}, {2.5, 80},   {2.99, 80}, {3.0, 96},  {3.4, 96}, {0.0, 16}};
    for (const auto& c : cases) EXPECT_EQ(infseed::loopCountForClock(c.ghz), c.loops) << c.ghz;
}

TEST(Infseed, ElapsedTimeFallsBackToTheTickCountWhenTheyDisagree) {
    EXPECT_DOUBLE_EQ(infseed::chooseElapsedSeconds(1.0002, 1.0), 1.0002);
    EXPECT_DOUBLE_EQ(infseed::chooseElapsedSeconds(1.09, 1.0), 1.09);
    EXPECT_DOUBLE_EQ(infseed::chooseElapsedSeconds(1.2, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(infseed::chooseElapsedSeconds(0.85, 1.0), 1.0);
}

TEST(Infseed, SeedRecordDiffersFromTheDefaultsOnlyWhereItShould) {
    const StatusBytes seeded = encodeStatus(infseed::seedRecord(80));
    const StatusBytes defaults = encodeStatus(defaultStatus("/start/up"));
    for (std::size_t i = 0; i < kStatusRecordBytes; ++i) {
        if (i >= 896 && i < 960)
            EXPECT_EQ(seeded[i], 0) << i; // empty help path
        else if (i == 1007)
            EXPECT_EQ(seeded[i], 0); // vertical scroll bar: byte 0
        else if (i == 1002)
            EXPECT_EQ(seeded[i], 80); // loop count
        else
            EXPECT_EQ(seeded[i], defaults[i]) << "offset " << i;
    }
}

TEST(Infseed, WritesOnlyAMissingFile) {
    TempDir dir;
    const std::string p = dir.file("Spektola03.INF");
    if (!infseed::hasTimeStampCounter()) GTEST_SKIP() << "no time-stamp counter";
    ASSERT_EQ(infseed::run(p, 50), infseed::SeedResult::Written);
    McaStatus r{};
    ASSERT_EQ(loadSetupFile(p, r), SetupLoadResult::Loaded);
    EXPECT_GE(r.dllLoopCount, 16);
    EXPECT_EQ(readAll(p).size(), 1024u);
    // A changed loop count survives a second run.
    r.dllLoopCount = 5;
    ASSERT_EQ(saveSetupFile(p, r, 3), 0);
    EXPECT_EQ(infseed::run(p, 50), infseed::SeedResult::Exists);
    ASSERT_EQ(loadSetupFile(p, r), SetupLoadResult::Loaded);
    EXPECT_EQ(r.dllLoopCount, 5);
    EXPECT_EQ(infseed::run("", 50), infseed::SeedResult::NoPath);
    EXPECT_EQ(infseed::run(dir.file("no/such/folder.INF"), 50), infseed::SeedResult::WriteFailed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Infseed, ProgramWritesTheDefaultFileThatTheReaderReadsBack) {
    if (!infseed::hasTimeStampCounter()) GTEST_SKIP() << "no time-stamp counter";
    TempDir dir;
    const std::string p = dir.file("Spektola01.INF");
    const std::string exe = std::string(SUITE_BINARY_DIR) + "/bin/Infseed";
    ASSERT_EQ(std::system((exe + " '" + p + "'").c_str()), 0);
    McaStatus r{};
    ASSERT_EQ(loadSetupFile(p, r), SetupLoadResult::Loaded);
    McaStatus expected = infseed::seedRecord(r.dllLoopCount);
    EXPECT_EQ(encodeStatus(r), encodeStatus(expected));
    EXPECT_EQ(r.mcaNumber, 1);
    EXPECT_EQ(std::system(exe.c_str()), 0); // no argument: ends at once
}

// A file that cannot be written (missing folder, full disk) ends the program with a non-zero
// status and one line on standard error, and leaves no file, not even a temporary one.
TEST(Infseed, AFileThatCannotBeWrittenGivesANonZeroStatusAndOneLine) {
    if (!infseed::hasTimeStampCounter()) GTEST_SKIP() << "no time-stamp counter";
    const std::string exe = std::string(SUITE_BINARY_DIR) + "/bin/Infseed";
    struct Case {
        const char* what;
        const char* setup; // shell commands before the program runs
        const char* file;
    } cases[] = {
        {"missing folder", "", "no/such/folder/Spektola01.INF"},
        // A file size limit of 0 fails every write as a full disk does (EFBIG, signal ignored).
        {"full disk", "trap '' XFSZ; ulimit -f 0;", "Spektola02.INF"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file(c.file);
        const std::string err = dir.file("stderr.txt");
        // Standard error and then the exit status go through a pipe, which the size limit does
        // not cover.
        const std::string command = std::string("sh -c \"(") + c.setup + " '" + exe + "' '" + path +
                                    "' 2>&1 >/dev/null; echo status=\\$?) | cat >'" + err + "'\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.what;
        const std::vector<uint8_t> text = readAll(err);
        const std::string all(text.begin(), text.end());
        const std::size_t statusAt = all.rfind("status=");
        ASSERT_NE(statusAt, std::string::npos) << c.what << ": " << all;
        EXPECT_NE(std::atoi(all.c_str() + statusAt + 7), 0) << c.what;
        const std::string line = all.substr(0, statusAt);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what << ": " << line;
        EXPECT_NE(line.find(path), std::string::npos) << c.what << ": " << line;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        // Only the captured standard error is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.what;
    }
}
