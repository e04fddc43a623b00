// SPDX-License-Identifier: Apache-2.0
#include "acquisition/com_data.h"
#include "acquisition/slot_copy.h"

#include "spektola/fake_prompt.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using spektola::TComData;

namespace {

mca::LocalDateTime fixedTime() {
    return {2024, 3, 9, 7, 5, 1};
}

TEST(ComData, ResetFillsRampsAndCopiesTheSetupRecord) {
    auto data = std::make_unique<TComData>();
    data->startupFolder = "/data/mca";
    data->spectra[7].fill(5); // slot 7 is left as it is
    data->resetToDefaults();
    for (int k : {0, 1, 4095, 8191}) {
        EXPECT_EQ(data->spectra[0][k], k);
        EXPECT_EQ(data->spectra[1][k], 0);
        EXPECT_EQ(data->spectra[5][k], k + 5);
        EXPECT_EQ(data->spectra[6][k], k + 6);
        EXPECT_EQ(data->spectra[2][k], k + 2);
        EXPECT_EQ(data->spectra[7][k], 5);
    }
    EXPECT_EQ(mca::fieldText(data->setup.helpPath), "/data/mca");
    EXPECT_EQ(data->setup.peakSearch.stopLimit, 4090);
    for (int s = 0; s <= 6; ++s) {
        EXPECT_EQ(mca::encodeStatus(data->status[s]), mca::encodeStatus(data->setup)) << s;
    }
    EXPECT_EQ(data->status[7].phaMemorySize, 0);
    EXPECT_EQ(data->jobCommandNames[0], "ACQUIRE");
    EXPECT_EQ(data->jobCommandNames[19], "END");
}

TEST(ComData, StampStartTimeTouchesTheSlotAndTheSetupRecordOnly) {
    mca::setClockForTesting(fixedTime);
    auto data = std::make_unique<TComData>();
    data->resetToDefaults();
    data->status[1].reserved86 = 77;
    data->stampStartTime(1);
    for (const mca::McaStatus* r : {&data->status[1], &data->setup}) {
        EXPECT_EQ(r->startYear, 2024);
        EXPECT_EQ(r->startMonth, 3);
        EXPECT_EQ(r->startDay, 9);
        EXPECT_EQ(r->startHour, 7);
        EXPECT_EQ(r->startMinute, 5);
        EXPECT_EQ(r->startSecond, 1);
    }
    EXPECT_EQ(data->status[1].reserved86, 77);
    EXPECT_EQ(data->status[0].startYear, 0);
    data->stampStartTime(42); // out of range: setup record only, no crash
    EXPECT_EQ(data->currentDateTime(), "2024/3/9 7:5:1");
    mca::setClockForTesting({});
}

TEST(ComData, CopySetupToSlotsCopiesRecordAndColours) {
    auto data = std::make_unique<TComData>();
    data->resetToDefaults();
    data->setup.presetTime = 1234;
    data->setup.colours[0] = 9;
    data->setup.colours[10] = 2;
    data->copySetupToSlots();
    EXPECT_EQ(data->status[1].presetTime, 1234u);
    for (int s : {0, 5, 6}) {
        EXPECT_EQ(data->status[s].colours[0], 9);
        EXPECT_EQ(data->status[s].colours[10], 2);
        EXPECT_EQ(data->status[s].presetTime, 1000u);
    }
}

TEST(ComData, ChannelCountFollowsModeAndStaysInRange) {
    auto data = std::make_unique<TComData>();
    data->resetToDefaults();
    struct Case {
        int16_t mode, pha, mcs;
        int expected;
    } cases[] = {{1, 2048, 4096, 2048},
                 {2, 2048, 512, 512},
                 {1, 0, 4096, 1},
                 {1, -5, 4096, 1},
                 {2, 4096, 16384 - 1, 8192}};
    for (const Case& c : cases) {
        data->status[0].mode = c.mode;
        data->status[0].phaMemorySize = c.pha;
        data->status[0].mcsMemorySize = c.mcs;
        EXPECT_EQ(data->channelCount(0), c.expected);
    }
    EXPECT_EQ(data->channelCount(8), 0);
}

// A slot copy owns its record and all 8192 counts: later changes of the store leave it as taken.
// The module slot is taken through the module (what a poll wrote), and a slot number outside
// 0..7 means the module slot.
TEST(ComData, SlotCopyTakesRecordAndCountsTogether) {
    auto data = std::make_unique<TComData>();
    data->spectra[3].fill(4);
    data->spectra[3][8191] = -12; // a calculation can leave negative counts
    mca::setFieldText(data->status[3].comment, "three");
    const spektola::SlotCopy three = spektola::copySlot(*data, 3);
    data->spectra[3].fill(0);
    mca::setFieldText(data->status[3].comment, "changed");
    EXPECT_EQ((*three.counts)[0], 4);
    EXPECT_EQ((*three.counts)[8191], -12);
    EXPECT_EQ(mca::fieldText(three.record.comment), "three");

    data->module.write([](mca::McaStatus& r, acq::Counts& counts) {
        mca::setFieldText(r.comment, "module");
        counts.fill(9);
    });
    for (int slot : {spektola::kModuleSlot, -1, spektola::kSlotCount}) {
        const spektola::SlotCopy module = spektola::copySlot(*data, slot);
        EXPECT_EQ(mca::fieldText(module.record.comment), "module") << slot;
        EXPECT_EQ((*module.counts)[100], 9) << slot;
    }

    const std::vector<int32_t> few(10, 7);
    const spektola::SlotCopy of = spektola::SlotCopy::of(data->status[0], few);
    EXPECT_EQ((*of.counts)[9], 7);
    EXPECT_EQ((*of.counts)[10], 0); // channels beyond those given are 0
    EXPECT_EQ((*of.counts)[8191], 0);
}

TEST(ComData, RunProgramReportsAFailedStartOnlyWhenAsked) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    testutil::TempDir dir;
    auto data = std::make_unique<TComData>();
    data->startupFolder = dir.path().string();
    testutil::FakePrompt prompt;
    EXPECT_EQ(data->runProgram("NoSuchTool", "", false, false, &prompt), 0);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(data->runProgram("NoSuchTool", "", false, true, &prompt), 0);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, TComData::runFailedText());

    // A program in the start-up folder, found without regard to case, waited for.
    const std::string script = dir.file("tool.sh");
    {
        QFile f(QString::fromStdString(script));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$2\" > \"$1\"\n");
    }
    QFile::setPermissions(QString::fromStdString(script),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool ended = false;
    std::vector<bool> minimised;
    data->minimiseApplication = [&](bool on) { minimised.push_back(on); };
    const QString out = QString::fromStdString(dir.file("out.txt"));
    EXPECT_EQ(data->runProgram("TOOL.SH", '"' + out + "\" \"two words\"", true, true, &prompt,
                               [&] { ended = true; }),
              1);
    QElapsedTimer timer;
    timer.start();
    while (!ended && timer.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_TRUE(ended);
    EXPECT_EQ(minimised, (std::vector<bool>{true, false})); // restored before `ended`
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "two words\n");
}

} // namespace
