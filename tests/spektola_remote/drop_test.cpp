// SPDX-License-Identifier: Apache-2.0
// Spectrum files dropped on the main window.
#include "remote/remote_commands.h"

#include "acquisition/language_file.h"
#include "common/cp932.h"
#include "common/status_record.h"
#include "spektola/fake_prompt.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace spektola;
using namespace spektola::remote;

namespace {

class DropTest : public ::testing::Test {
protected:
    DropTest() {
        data.resetToDefaults();
        data.startupFolder = dir.path().string();
        data.copySetupToSlots();
        language = fallbackLanguageTexts(LanguageTexts::Status::Loaded);
        for (int i = 134; i <= 139; ++i) language.messages[i] = QString("message %1").arg(i);
    }

    // A suite spectrum file of n channels (channel k holds 1000 + k).
    std::string spectrumFile(const std::string& name, int n, const char* header = nullptr,
                             std::size_t cutTo = 0) {
        mca::McaStatus r = data.setup;
        if (header) mca::setFieldText(r.header, header);
        r.phaMemorySize = static_cast<int16_t>(n);
        r.presetTime = 777;
        mca::setFieldText(r.comment, mca::toCp932(QStringLiteral("Nubo:セシウム")));
        r.colours[0] = 15;
        r.selectedRoi = 9;
        r.lld = 1234; // beyond the comment: not taken from the file
        const auto head = mca::encodeStatus(r);
        std::vector<uint8_t> bytes(head.begin(), head.end());
        for (int k = 0; k < n; ++k) {
            const uint32_t v = 1000 + k;
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
        if (cutTo) bytes.resize(cutTo);
        const std::string path = dir.file(name);
        testutil::writeAll(path, bytes);
        return path;
    }

    int drop(const QStringList& files) { return dropFiles(data, files, prompt, language, hooks); }

    testutil::TempDir dir;
    TComData data;
    LanguageTexts language;
    testutil::FakePrompt prompt;
    QStringList log;
    // The window's side: every step is logged.
    struct Window : DropWindow {
        explicit Window(QStringList& log) : log(log) {}
        QStringList& log;
        void pause() override { log.push_back("pause"); }
        void resume() override { log.push_back("resume"); }
        void statusText(const QString& t) override { log.push_back("status " + t); }
        void beep() override { log.push_back("beep"); }
        void showWorkSlot(const QString& c) override { log.push_back("show " + c); }
    } hooks{log};
};

TEST_F(DropTest, ASixtyFourChannelFileLoadsIntoTheWorkSlot) {
    data.status[kOverlapSlot].lld = 55;
    const std::string path = spectrumFile("cs.dat", 64);
    data.spectra[kWorkSlot].fill(-1);
    ASSERT_EQ(drop({QString::fromStdString(path)}), kDropLoaded);

    const mca::McaStatus& w = data.status[kWorkSlot];
    EXPECT_EQ(w.phaMemorySize, 64);
    EXPECT_EQ(w.presetTime, 777u);
    EXPECT_EQ(w.lld, 55); // fields after the comment come from slot 7's record, not the file
    EXPECT_EQ(data.status[kOverlapSlot].presetTime, 777u);
    EXPECT_EQ(w.colours[0], data.setup.colours[0]);
    EXPECT_EQ(w.selectedRoi, 1);
    EXPECT_EQ(data.spectra[kWorkSlot][0], 1000);
    EXPECT_EQ(data.spectra[kWorkSlot][63], 1063);
    EXPECT_EQ(data.spectra[kWorkSlot][64], -1);
    EXPECT_EQ(data.currentSlot, kWorkSlot);
    EXPECT_EQ(data.display.view(kWorkSlot).start, 0);
    EXPECT_EQ(data.display.view(kWorkSlot).width, 64);
    EXPECT_EQ(data.display.view(kWorkSlot).cursor, 32);
    EXPECT_EQ(data.slotNames[kWorkSlot], QString::fromStdString(path));
    EXPECT_EQ(data.slotNames[kOverlapSlot], QStringLiteral(" , Nubo:セシウム"));
    EXPECT_EQ(data.module.snapshot()->deadPercent, 0);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(log, (QStringList{"pause", "show Nubo:セシウム", "resume"}));
}

TEST_F(DropTest, RefusedFilesShowTheirMessage) {
    struct Case {
        const char* what;
        int result;
        int message;
    };
    const std::string ok = spectrumFile("ok.dat", 1024);
    const std::string small = spectrumFile("small.dat", 16);
    const std::string odd = spectrumFile("odd.dat", 1000);
    const std::string shortHead = spectrumFile("short.dat", 64, nullptr, 1023);
    // A FIFO that nobody writes: a plain open would wait for a writer for good.
    const std::string fifo = dir.file("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<QStringList, Case>> cases = {
        {{QString::fromStdString(ok), QString::fromStdString(ok)}, {"two files", -5, 134}},
        {{}, {"no file", -5, 134}},
        {{QString::fromStdString(dir.file("missing.dat"))}, {"missing", -1, 135}},
        {{QString::fromStdString(dir.path().string())}, {"a folder", -1, 135}},
        {{QString::fromStdString(fifo)}, {"a FIFO", -1, 135}},
        {{QString::fromStdString(shortHead)}, {"short header", -2, 136}},
        {{QString::fromStdString(small)}, {"16 channels", -4, 138}},
        {{QString::fromStdString(odd)}, {"1000 channels", -4, 138}},
    };
    for (const auto& [files, c] : cases) {
        SCOPED_TRACE(c.what);
        data.status[kWorkSlot].presetTime = 4242;
        data.status[kOverlapSlot].presetTime = 4343;
        data.spectra[kWorkSlot].fill(5);
        data.currentSlot = kModuleSlot;
        prompt.messages.clear();
        log.clear();
        EXPECT_EQ(drop(files), c.result);
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.messages[0].text, QString("message %1").arg(c.message));
        EXPECT_EQ(prompt.messages[0].buttons, platform::MessageButtons::Yes);
        EXPECT_EQ(data.status[kWorkSlot].presetTime, 4242u);
        EXPECT_EQ(data.status[kOverlapSlot].presetTime, 4343u);
        EXPECT_EQ(data.spectra[kWorkSlot][3], 5);
        EXPECT_EQ(data.currentSlot, kModuleSlot);
        EXPECT_EQ(log, (QStringList{"pause", "resume"}));
    }
}

TEST_F(DropTest, AForeignFileResetsTheWorkRecordAndKeepsItsCounts) {
    const std::string path = spectrumFile("foreign.dat", 1024, "Someone Else's Spectrum Format");
    data.status[kWorkSlot].presetTime = 4242;
    data.spectra[kWorkSlot].fill(5);
    EXPECT_EQ(drop({QString::fromStdString(path)}), kDropForeignFile);
    EXPECT_EQ(mca::encodeStatus(data.status[kWorkSlot]), mca::encodeStatus(data.setup));
    EXPECT_EQ(data.spectra[kWorkSlot][0], 5);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "message 137");
}

TEST_F(DropTest, OnlyTheFirstTwentyThreeHeaderCharactersCount) {
    std::string header = mca::fieldText(data.setup.header);
    ASSERT_GE(header.size(), 24u);
    header[23] = '#';
    const std::string path = spectrumFile("variant.dat", 256, header.c_str());
    EXPECT_EQ(drop({QString::fromStdString(path)}), kDropLoaded);
}

TEST_F(DropTest, WhileAJobRunsTheDropIsRefusedWithoutTouchingAnything) {
    const std::string path = spectrumFile("cs.dat", 64);
    data.jobRunning = true;
    EXPECT_EQ(drop({QString::fromStdString(path)}), kDropRefusedJobRunning);
    EXPECT_EQ(log, (QStringList{"status Now JOBCON !!", "beep"}));
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(data.currentSlot, kModuleSlot);
}

TEST_F(DropTest, BeforeStartUpHasFinishedDropsAreIgnored) {
    const std::string path = spectrumFile("cs.dat", 64);
    EXPECT_EQ(dropFiles(data, {QString::fromStdString(path)}, prompt, language, hooks, false),
              kDropNotReady);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(data.currentSlot, kModuleSlot);
}

} // namespace
