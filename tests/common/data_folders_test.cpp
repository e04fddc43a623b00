// SPDX-License-Identifier: Apache-2.0
// The data-file lookup: the start-up folder first, then the shared data folder of an installed
// tree beside the program folder (<prefix>/bin -> <prefix>/share/gamma-suite).
#include "common/data_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using mca::dataFolders;
using mca::findDataFile;

namespace {

// An installed tree: <root>/prefix/bin and its shared data folder (<root>/prefix/share/gamma-suite
// in the usual layout), and an empty start-up folder <root>/work.
struct Tree {
    testutil::TempDir root;
    std::string bin = root.file("prefix/bin");
    std::string shared =
        (fs::path(bin) / mca::sharedDataFromProgramFolder()).lexically_normal().string();
    std::string work = root.file("work");
    Tree() {
        fs::create_directories(bin);
        fs::create_directories(shared);
        fs::create_directories(work);
    }
};

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

} // namespace

TEST(DataFolders, StartupFolderFirstThenTheInstalledSharedFolder) {
    Tree t;
    struct Case {
        std::string program;
        std::vector<std::string> expected;
    } cases[] = {
        {t.bin, {t.work, t.shared}},
        {t.bin + "/", {t.work, t.shared}},
        {t.root.file("prefix/bin/../bin"), {t.work, t.shared}},
        {t.work, {t.work}}, // no shared folder relative to this one
        {"", {t.work}},
    };
    for (const Case& c : cases) EXPECT_EQ(dataFolders(t.work, c.program), c.expected) << c.program;
    // Started in the shared folder itself: it is looked at once.
    EXPECT_EQ(dataFolders(t.shared, t.bin), std::vector<std::string>{t.shared});
    // A build tree has no shared folder beside its programs.
    EXPECT_EQ(dataFolders(t.work, SUITE_BINARY_DIR "/bin"), std::vector<std::string>{t.work});
}

TEST(DataFolders, FindsEachFileInTheFirstFolderThatHasIt) {
    Tree t;
    touch(t.shared + "/mca.iso");
    touch(t.shared + "/std_mix.eng");
    touch(t.work + "/std_mix.eng");
    const std::vector<std::string> folders = dataFolders(t.work, t.bin);
    EXPECT_EQ(findDataFile(folders, "mca.iso"), t.shared + "/mca.iso");
    EXPECT_EQ(findDataFile(folders, "std_mix.eng"), t.work + "/std_mix.eng"); // the user's copy
    EXPECT_EQ(findDataFile(folders, "half_lives.csv"), "");
    EXPECT_EQ(findDataFile({}, "mca.iso"), "");
}

TEST(DataFolders, RunningProgramFolderIsTheFolderOfThisTest) {
    EXPECT_EQ(fs::path(mca::runningProgramFolder()),
              fs::canonical(fs::path(SUITE_BINARY_DIR) / "tests"));
}
