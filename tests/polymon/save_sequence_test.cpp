// SPDX-License-Identifier: Apache-2.0
#include "polymon_fixture.h"

#include "core/job_control.h"

#include "common/spectrum_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace polymon {
namespace {

using testutil::PolymonFixture;
using testutil::serialOf;

// The module table dialog: answers and what it stores on OK.
struct ScriptedTables : SaveWindow {
    bool commentsOk = true;
    bool foldersOk = true;
    int comments = 0, folders = 0;
    std::function<void()> onFolders;
    std::vector<QString> statusLines;
    bool editComments() override {
        ++comments;
        return commentsOk;
    }
    bool editSaveFolders() override {
        ++folders;
        if (foldersOk && onFolders) onFolders();
        return foldersOk;
    }
    void saveStatusLine(const QString& text) override { statusLines.push_back(text); }
};

class SaveSequenceTest : public ::testing::Test {
protected:
    SaveSequenceTest() : f(config()) {}
    static std::string config() {
        std::string c;
        for (int n = 1; n <= 18; ++n) c += "[module " + serialOf(n) + "]\nrate = 20000\n";
        return c;
    }
    void connect(std::initializer_list<int> modules) {
        for (int n : modules) f.writeSetup(n, {}, [](mca::McaStatus& r) { r.presetTime = 3; });
        f.controller->startup();
        for (int n : modules) ASSERT_TRUE(f.controller->connectModule(n));
    }
    // Ticks Timer2 while it runs; returns the ticks taken.
    int run() {
        int ticks = 0;
        while (seq.running() && ticks < 100) {
            seq.tick();
            ++ticks;
            EXPECT_EQ(f.controller->saving.load(), seq.running());
        }
        return ticks;
    }
    PolymonFixture f;
    ScriptedTables tables;
    SaveSequence seq{*f.controller, f.prompt, tables};
};

TEST_F(SaveSequenceTest, QuickSaveCutsTheNameAtItsDot) {
    connect({3});
    const std::string folder = f.dir.file("data");
    std::filesystem::create_directory(folder);
    setBlockSaveFolder(f.controller->block(3), folder);
    f.prompt.inputs.push_back(QStringLiteral("run7.dat"));
    seq.quickSaveFiles();
    run();
    EXPECT_EQ(blockBaseName(f.controller->block(0)), "run7");
    ASSERT_EQ(f.prompt.inputTitles.size(), 1u);
    EXPECT_EQ(f.prompt.inputTitles[0], QStringLiteral("Input Box"));
    EXPECT_EQ(tables.comments + tables.folders, 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/run7.#03"));
    ASSERT_EQ(seq.lastWrites().size(), 1u);
    EXPECT_EQ(seq.lastWrites()[0].result, 0);
    f.controller->shutdown();
}

TEST_F(SaveSequenceTest, LongNameKeepsFifteenCharacters) {
    connect({1});
    f.prompt.inputs.push_back(QStringLiteral("abcdefghijklmnopqrst"));
    seq.quickSaveFiles();
    run();
    EXPECT_EQ(blockBaseName(f.controller->block(0)), "abcdefghijklmno");
    // An empty save folder is the start-up folder.
    EXPECT_EQ(seq.savePath(1), f.dir.file("abcdefghijklmno.#01"));
    f.controller->shutdown();
}

TEST_F(SaveSequenceTest, CancelInADialogWritesNothing) {
    connect({2});
    struct Case {
        bool comments, folders;
        QString name; // null: the input box is cancelled
    };
    for (const Case& c : {Case{false, true, "x"}, Case{true, false, "x"}, Case{true, true, {}}}) {
        tables.commentsOk = c.comments;
        tables.foldersOk = c.folders;
        f.prompt.inputs.clear();
        f.prompt.inputs.push_back(c.name);
        seq.saveFiles();
        run();
        EXPECT_FALSE(seq.running());
        EXPECT_TRUE(seq.lastWrites().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("x.#02")));
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("NONAME.#02")));
    f.controller->shutdown();
}

TEST_F(SaveSequenceTest, NothingConnectedSaysAllOffLine) {
    f.controller->startup();
    for (auto start : {&SaveSequence::saveFiles, &SaveSequence::quickSaveFiles}) {
        f.prompt.messages.clear();
        (seq.*start)();
        EXPECT_EQ(run(), 1);
        ASSERT_EQ(f.prompt.messages.size(), 1u);
        EXPECT_EQ(f.prompt.messages[0].text, QStringLiteral("All OffLine !!"));
        EXPECT_EQ(f.prompt.messages[0].buttons, platform::MessageButtons::Yes);
    }
}

TEST_F(SaveSequenceTest, SavedFilesHoldEachModulesCountsAndTimes) {
    connect({1, 4, 6});
    f.controller->startAll();
    for (int n : {1, 4, 6}) ASSERT_TRUE(f.pollUntilDone(n));
    for (int n : {1, 4, 6}) {
        setBlockComment(f.controller->block(n), "module " + std::to_string(n));
    }
    f.prompt.inputs.push_back(QStringLiteral("day1"));
    seq.saveFiles();
    const int ticks = run();
    EXPECT_EQ(ticks, 10); // steps 0..4, then 8..12
    EXPECT_EQ(tables.comments, 1);
    EXPECT_EQ(tables.folders, 1);
    for (int n : {1, 4, 6}) {
        SCOPED_TRACE(n);
        mca::McaStatus record = mca::defaultStatus();
        acq::Counts saved{};
        mca::SpectrumReadRules rules;
        rules.resetOlderLayout = false;
        const auto read = mca::readSpectrumFile(seq.savePath(n), record, saved, rules);
        ASSERT_EQ(read.result, mca::kSpectrumRead);
        ASSERT_EQ(read.channels, 4096);
        mca::McaStatus now;
        acq::Counts counts{};
        f.controller->module(n).copy(&now, &counts);
        EXPECT_EQ(saved[0], static_cast<int32_t>(now.liveTime));
        EXPECT_EQ(saved[1], static_cast<int32_t>(now.realTime));
        for (int i = 2; i < 4096; ++i) ASSERT_EQ(saved[i], counts[i]) << i;
        EXPECT_EQ(mca::fieldText(record.comment), "module " + std::to_string(n));
        EXPECT_EQ(record.stopped, 0); // done, in the controller's meaning
    }
    f.controller->shutdown();
}

// A save reads every module it writes: module 9, off the multi display's page, is polled for its
// status only while it acquires, yet its file holds counts and times of the save's moment, as
// does module 1's on the page. Counted per live second, both files agree; the times are newer
// than the last poll's. The timed save and a job's WRITE take the same road.
TEST_F(SaveSequenceTest, SavesReadTheModuleTheyWrite) {
    // Each route saves modules 1 and 9 at once and gives the file of a module.
    using Route = std::function<std::function<std::string(int)>()>;
    const std::vector<std::pair<const char*, Route>> routes = {
        {"quick save",
         [&] {
             f.prompt.inputs.push_back(QStringLiteral("q"));
             seq.quickSaveFiles();
             run();
             return std::function<std::string(int)>([&](int n) { return seq.savePath(n); });
         }},
        {"job WRITE", [&] {
             PolymonJobRunner runner(*f.controller);
             mca::JobTable t{};
             mca::clearJobTable(t);
             t[0].code = mca::kJobWrite;
             t[0].setParameterText("j");
             t[1].code = mca::kJobEnd;
             EXPECT_EQ(runner.start(t), ::jobs::StartResult::Started);
             for (int i = 0; i < 4 && runner.running(); ++i) runner.engine().jobconTick();
             EXPECT_FALSE(runner.running());
             return std::function<std::string(int)>(
                 [&](int n) { return f.dir.file(n == 1 ? "j.#01" : "j.#09"); });
         }}};
    for (int n : {1, 9}) f.writeSetup(n, {}, [](mca::McaStatus& r) { r.presetTime = 1000000; });
    f.controller->startup();
    for (int n : {1, 9}) ASSERT_TRUE(f.controller->connectModule(n));
    f.controller->setMultiDisplay(true, 1);
    f.controller->startAll();
    for (const auto& [name, save] : routes) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 6; ++i) {
            f.controller->pollOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const uint32_t polledLive = f.controller->module(9).record().liveTime;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::array<double, 2> perLiveSecond{};
        const std::function<std::string(int)> file = save();
        for (int k = 0; k < 2; ++k) {
            const int n = k == 0 ? 1 : 9;
            const std::string path = file(n);
            mca::McaStatus header = mca::defaultStatus();
            acq::Counts saved{};
            ASSERT_EQ(mca::readSpectrumFile(path, header, saved).result, mca::kSpectrumRead)
                << path;
            EXPECT_EQ(saved[0], static_cast<int32_t>(header.liveTime));
            double sum = 0;
            for (int i = 2; i < 4096; ++i) sum += saved[static_cast<std::size_t>(i)];
            ASSERT_GT(header.liveTime, 0u);
            perLiveSecond[static_cast<std::size_t>(k)] = sum / header.liveTime;
            if (n == 9) EXPECT_GT(header.liveTime, polledLive) << "times of the last poll";
        }
        EXPECT_NEAR(perLiveSecond[1] / perLiveSecond[0], 1.0, 0.1)
            << perLiveSecond[0] << " and " << perLiveSecond[1] << " counts per live time unit";
    }
    f.controller->shutdown();
}

TEST_F(SaveSequenceTest, AFileThatCannotBeWrittenIsReportedAndTheOthersWritten) {
    connect({1, 2});
    const std::vector<QString>& lines = tables.statusLines;
    setBlockSaveFolder(f.controller->block(1), f.dir.file("missing/folder"));
    f.prompt.inputs.push_back(QStringLiteral("r"));
    seq.quickSaveFiles();
    run();
    ASSERT_EQ(seq.lastWrites().size(), 2u);
    EXPECT_EQ(seq.lastWrites()[0].result, -1);
    EXPECT_EQ(seq.lastWrites()[1].result, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("missing/folder/r.#01")))
        << lines[0].toStdString();
    EXPECT_TRUE(std::filesystem::exists(f.dir.file("r.#02")));
    f.controller->shutdown();
}

TEST_F(SaveSequenceTest, PollingPausesWhileTimer2Runs) {
    connect({1});
    f.prompt.inputs.push_back(QStringLiteral("p"));
    seq.quickSaveFiles();
    EXPECT_TRUE(f.controller->saving.load());
    for (int i = 0; i < 5; ++i) seq.tick(); // steps 5..9: pauses
    EXPECT_TRUE(f.controller->saving.load());
    seq.tick(); // step 10: the input box, answered, Timer2 runs again
    EXPECT_TRUE(seq.running());
    run();
    EXPECT_FALSE(f.controller->saving.load());
    f.controller->shutdown();
}

} // namespace
} // namespace polymon
