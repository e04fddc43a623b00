// SPDX-License-Identifier: Apache-2.0
// Recovery files and checkpoints: the file is complete or refused, a write cut off before its
// rename leaves the previous checkpoint, and checkpoints fall due as the module acquires.
#include "acq/recovery.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

acq::RecoveryImage sampleImage(int channels, int32_t scale) {
    acq::RecoveryImage image;
    image.writtenAt = 1765600000;
    image.serial = "00AB";
    image.moduleNumber = 3;
    image.record = mca::defaultStatus();
    image.record.phaMemorySize = static_cast<int16_t>(channels);
    image.record.liveTime = 1234;
    image.record.startYear = 2026;
    image.record.startHour = 17;
    image.counts.resize(static_cast<std::size_t>(channels));
    for (int i = 0; i < channels; ++i) image.counts[std::size_t(i)] = i * scale;
    return image;
}

TEST(RecoveryFile, RoundTripsAndRefusesAnythingIncomplete) {
    const acq::RecoveryImage image = sampleImage(4096, 3);
    const std::vector<uint8_t> bytes = acq::encodeRecovery(image);
    ASSERT_EQ(bytes.size(), 1076u + 4 * 4096);
    std::string error;
    const auto back = acq::decodeRecovery(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->counts, image.counts);
    EXPECT_EQ(back->serial, "00AB");
    EXPECT_EQ(back->moduleNumber, 3u);
    EXPECT_EQ(back->writtenAt, image.writtenAt);
    EXPECT_EQ(back->record.liveTime, 1234u);
    EXPECT_EQ(back->record.startHour, 17);
    EXPECT_EQ(back->total(), image.total());

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"torn (cut short)", [](auto& b) { b.resize(b.size() / 2); }},
        {"one count flipped", [](auto& b) { b[2000] ^= 1; }},
        {"channel count too large", [](auto& b) { b[13] = 0x40; }},
        {"other magic", [](auto& b) { b[0] = 'X'; }},
        {"other version", [](auto& b) { b[8] = 2; }},
        {"empty", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        c.damage(damaged);
        error.clear();
        EXPECT_FALSE(acq::decodeRecovery(damaged, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// A checkpoint whose bytes were changed and its checksum made anew: the record is checked as a
// module's record, and one no module was run with is refused with the reason.
TEST(RecoveryFile, ARecordNoModuleWasRunWithIsRefusedWhateverItsChecksum) {
    struct Case {
        const char* reason;
        void (*tamper)(mca::McaStatus&);
    };
    const Case cases[] = {
        {"Memory 1234", [](mca::McaStatus& r) { r.phaMemorySize = 1234; }},
        {"Memory 0", [](mca::McaStatus& r) { r.phaMemorySize = 0; }},
        {"MCS memory -8", [](mca::McaStatus& r) { r.mcsMemorySize = -8; }},
        {"mode 7", [](mca::McaStatus& r) { r.mode = 7; }},
        {"time unit 9", [](mca::McaStatus& r) { r.phaTimeUnit = 9; }},
        {"MCS time unit -1", [](mca::McaStatus& r) { r.mcsTimeUnit = -1; }},
        {"stop mode 2", [](mca::McaStatus& r) { r.phaStopMode = 2; }},
        {"energy calibration not a number", [](mca::McaStatus& r) { r.energyB = NAN; }},
        {"energy calibration not a number", [](mca::McaStatus& r) { r.energyA = INFINITY; }},
        {"FWHM calibration not a number", [](mca::McaStatus& r) { r.fwhmB = NAN; }},
        {"4096 channels for a memory of 2048", [](mca::McaStatus& r) { r.phaMemorySize = 2048; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        acq::RecoveryImage image = sampleImage(4096, 2);
        c.tamper(image.record);
        std::string error;
        EXPECT_FALSE(acq::decodeRecovery(acq::encodeRecovery(image), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The untouched record, and an MCS one, are taken.
    acq::RecoveryImage mcs = sampleImage(1024, 2);
    mcs.record.mode = mca::kModeMcs;
    mcs.record.mcsMemorySize = 1024;
    for (const acq::RecoveryImage& good : {sampleImage(4096, 2), mcs}) {
        std::string error;
        EXPECT_TRUE(acq::decodeRecovery(acq::encodeRecovery(good), &error)) << error;
    }
}

TEST(RecoveryFile, AWriteCutOffBeforeItsRenameLeavesThePreviousCheckpoint) {
    testutil::TempDir dir;
    const std::string path = acq::recoveryFilePath(dir.path().string(), "Spektola", 1);
    EXPECT_EQ(path, dir.file("Spektola01.RCV"));
    ASSERT_EQ(acq::writeRecoveryFile(path, sampleImage(1024, 1)), 0);

    // The process dies (as by kill -9 or a power loss) after the new data is on the disk but
    // before the rename.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        acq::writeRecoveryFile(path, sampleImage(1024, 7), [] { _exit(0); });
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not reach its rename";

    std::string error;
    const auto read = acq::readRecoveryFile(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->counts, sampleImage(1024, 1).counts);

    // The next checkpoint replaces it whole.
    ASSERT_EQ(acq::writeRecoveryFile(path, sampleImage(1024, 9)), 0);
    EXPECT_EQ(acq::readRecoveryFile(path, &error)->counts, sampleImage(1024, 9).counts);
    EXPECT_FALSE(acq::readRecoveryFile(dir.file("missing.RCV"), &error));
}

TEST(Checkpointer, IsDueWhileAcquiringEveryIntervalOnceAtTheEndAndNeverAfterADiscard) {
    testutil::TempDir dir;
    acq::Checkpointer checkpoint(dir.file("Spektola01.RCV"), "0000", 1, 150ms);
    auto counts = std::make_unique<acq::Counts>();
    (*counts)[100] = 42;
    const mca::McaStatus record = mca::defaultStatus();
    acq::RecoveryImage image;

    EXPECT_FALSE(checkpoint.due(false)) << "never acquired";
    ASSERT_TRUE(checkpoint.due(true)) << "first poll while acquiring";
    checkpoint.take(record, *counts, 4096, &image);
    EXPECT_EQ(image.counts.size(), 4096u);
    EXPECT_EQ(image.counts[100], 42);
    EXPECT_FALSE(checkpoint.due(true)) << "within the interval";
    checkpoint.write(image);
    EXPECT_EQ(checkpoint.written(), 1u);
    EXPECT_TRUE(std::filesystem::exists(checkpoint.path()));

    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(checkpoint.due(true)) << "after the interval";
    EXPECT_TRUE(checkpoint.due(false)) << "stopped by its preset";
    EXPECT_FALSE(checkpoint.due(false));

    // A stop by the operator between take() and write(): the file goes and stays gone.
    ASSERT_TRUE(checkpoint.due(true));
    checkpoint.discard();
    checkpoint.write(image);
    EXPECT_FALSE(std::filesystem::exists(checkpoint.path()));
}

TEST(Checkpointer, IntervalComesFromTheEnvironment) {
    const std::pair<const char*, long long> cases[] = {
        {nullptr, 60000}, {"5", 5000},  {"0.5", 500},    {"0", 0},
        {"-1", 60000},    {"x", 60000}, {"90000", 60000}};
    for (const auto& [text, ms] : cases) {
        if (text)
            setenv("MCA_CHECKPOINT_SECONDS", text, 1);
        else
            unsetenv("MCA_CHECKPOINT_SECONDS");
        EXPECT_EQ(acq::Checkpointer::intervalFromEnvironment().count(), ms) << (text ? text : "");
    }
    unsetenv("MCA_CHECKPOINT_SECONDS");
}

} // namespace
