// SPDX-License-Identifier: Apache-2.0
// Spektola as a real process under X11 against an emulated serial spectrometer (tessmux-emulate
// on a pseudo-terminal, the module configured as serial in a temporary device file), driven by
// jobconctl: the written spectrum equals the events the port delivered, and a program killed
// with SIGKILL leaves the acquisition running in the device service for the next one.
#include "common/date_time.h"
#include "common/status_record.h"
#include "support/spektola_on_device.h"
#include "support/tessmux_emulator.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using testutil::Emulator;
using testutil::minus;
using testutil::sum;
using testutil::Truth;
using testutil::Written;

class SpektolaOnSerialDevice : public testutil::SpektolaOnDevice {
protected:
    void SetUp() override {
        testutil::SpektolaOnDevice::SetUp();
        if (IsSkipped()) return;
        link_ = dir_.file("usb-OpenGamma_Detector-if00");
        std::ofstream(deviceFile()) << "[module 5E1]\nbackend = serial\ndevice = " << link_
                                    << "\noutput = events\ndead_time_us = 5\n[module 0000]\n";
        writeSetup("5E1");
        emu_ = std::make_unique<Emulator>(
            link_, std::vector<std::string>{"--rate", "0", "--background", "0"});
        ASSERT_TRUE(emu_->started());
    }
    void TearDown() override {
        testutil::SpektolaOnDevice::TearDown();
        emu_.reset();
    }

    std::string truthPath() { return dir_.file("truth" + std::to_string(++truths_)); }

    std::string link_;
    std::unique_ptr<Emulator> emu_;
    int truths_ = 0;
};

// Acquire, kill the program mid-acquisition, start it again: it finds the module acquiring and
// its counts went on growing; after the stop the file holds exactly the events the port delivered
// over the whole run.
TEST_F(SpektolaOnSerialDevice, TheAcquisitionOutlivesAKilledProgramAndItsFileEqualsTheTruth) {
    ASSERT_NO_FATAL_FAILURE(launch());
    QStringList lines = send({"2", "3"}); // clear, start
    ASSERT_TRUE(lines.contains("handled 3 1")) << lines.join(" | ").toStdString();
    const Truth before = emu_->truth(truthPath());
    emu_->cmd("rate 3000");
    std::this_thread::sleep_for(700ms);

    const Written beforeKill = write();
    EXPECT_GT(total(beforeKill), 0u);
    kill();
    std::this_thread::sleep_for(500ms); // the device keeps sending to the service meanwhile

    ASSERT_NO_FATAL_FAILURE(launch());
    lines = send({"4"});
    EXPECT_TRUE(lines.contains("reply 1 1")) << "acquiring: " << lines.join(" | ").toStdString();
    const Written afterRestart = write();
    EXPECT_GT(total(afterRestart), total(beforeKill));

    emu_->cmd("rate 0");
    std::this_thread::sleep_for(400ms); // the last line goes out, the program polls it
    const Truth after = emu_->truth(truthPath());
    lines = send({"1"});
    ASSERT_TRUE(lines.contains("handled 1 1")) << lines.join(" | ").toStdString();
    Written last = write();
    EXPECT_EQ(last.header.stopped, 1);
    auto expected = minus(after.sent, before.sent);
    EXPECT_GT(sum(expected), 2000u);
    ASSERT_EQ(last.counts.size(), expected.size());
    // Channels 0 and 1 of a PHA spectrum carry its live and real time in the suite's files.
    expected[0] = expected[1] = last.counts[0] = last.counts[1] = 0;
    EXPECT_EQ(last.counts, expected);
}

// Killed in the first seconds of a measurement, long before the first interval checkpoint (60 s by
// default): the restarted program shows the acquisition's own start time, not the older one of
// the setup file, and its counts go on growing. The source comes on only after the first polls,
// so no poll before the kill saw anything to keep but the start.
TEST_F(SpektolaOnSerialDevice, ARestartAfterAKillInTheFirstSecondsShowsTheStartTime) {
    env_.insert("MCA_CHECKPOINT_SECONDS", "60");
    {
        // The setup file on the disk holds an older start (as saved at the last normal exit).
        mca::McaStatus setup{};
        const auto bytes = testutil::readAll(start_ + "/Spektola01.INF");
        ASSERT_GE(bytes.size(), 1024u);
        mca::decodeStatus(std::span(bytes.data(), 1024), setup);
        mca::stampStartTime(setup, mca::LocalDateTime{2020, 1, 2, 3, 4, 5});
        const auto encoded = mca::encodeStatus(setup);
        auto updated = bytes;
        std::copy(encoded.begin(), encoded.end(), updated.begin());
        testutil::writeAll(start_ + "/Spektola01.INF", updated);
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    QStringList lines = send({"2", "3"}); // clear, start
    ASSERT_TRUE(lines.contains("handled 3 1")) << lines.join(" | ").toStdString();
    std::this_thread::sleep_for(400ms);
    emu_->cmd("rate 3000");
    std::this_thread::sleep_for(600ms);
    const Written beforeKill = write();
    ASSERT_EQ(beforeKill.header.startYear % 100, mca::currentDateTime().year % 100);
    kill();

    ASSERT_NO_FATAL_FAILURE(launch());
    lines = send({"4"});
    EXPECT_TRUE(lines.contains("reply 1 1")) << "acquiring: " << lines.join(" | ").toStdString();
    const Written afterRestart = write();
    const auto& a = beforeKill.header;
    const auto& b = afterRestart.header;
    EXPECT_EQ(
        std::tie(b.startYear, b.startMonth, b.startDay, b.startHour, b.startMinute, b.startSecond),
        std::tie(a.startYear, a.startMonth, a.startDay, a.startHour, a.startMinute, a.startSecond));
    EXPECT_GT(total(afterRestart), total(beforeKill));
    emu_->cmd("rate 0");
}

} // namespace
