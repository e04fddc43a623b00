// SPDX-License-Identifier: Apache-2.0
// Spektola as a real process under X11 against an emulated serial spectrometer (tessmux-emulate
// on a pseudo-terminal, the module configured as serial in a temporary device file), driven by
// jobconctl: the written spectrum equals the events the port delivered, and a program killed
// with SIGKILL leaves the acquisition running in the device service for the next one.
#include "common/date_time.h"
#include "common/status_record.h"
#include "support/temp_dir.h"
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

const QString kTitle = QStringLiteral("MCA USB R-Case monitoring program for windows. (MCA# 1)");

void app() {
    static int argc = 1;
    static char name[] = "serial_device_test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QCoreApplication(argc, argv); // never destroyed, as Qt wants
    (void)instance;
}

// A spectrum file the write command left: its header and its 4096 channels.
struct Written {
    mca::McaStatus header{};
    std::vector<uint64_t> counts;
};

class SpektolaOnSerialDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("SUITE_X11_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "SUITE_X11_DISPLAY is not set";
        app();
        for (const char* sub : {"runtime", "state", "start"}) ::mkdir(dir_.file(sub).c_str(), 0700);
        start_ = dir_.file("start");
        link_ = dir_.file("usb-OpenGamma_Detector-if00");
        std::ofstream(dir_.file("tessmux.conf"))
            << "[module 5E1]\nbackend = serial\ndevice = " << link_
            << "\noutput = events\ndead_time_us = 5\n[module 0000]\n";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", display);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.file("runtime")));
        env_.insert("TESSMUX_STATE_DIR", QString::fromStdString(dir_.file("state")));
        env_.insert("TESSMUX_CONFIG", QString::fromStdString(dir_.file("tessmux.conf")));
        env_.insert("TESSMUXD", TESSMUXD);
        env_.insert("MCA_CHECKPOINT_SECONDS", "0"); // no recovery offer to answer on restart
        env_.remove("TESSMUX_TIME_SCALE");

        // Module 1 is the serial one, online, 4096 channels over the whole scale, no preset
        // within reach.
        mca::McaStatus setup = mca::defaultStatus(start_);
        mca::setFieldText(setup.serial, "5E1");
        setup.online = '1';
        setup.phaMemorySize = 4096;
        setup.presetTime = 1000000;
        setup.phaTimeUnit = 6;
        setup.phaStopMode = 0;
        setup.lld = 0;
        setup.uld = 4095;
        setup.zero = 2770; // no shift of the device's scale
        setup.readInterval = 100;
        const auto bytes = mca::encodeStatus(setup);
        testutil::writeAll(start_ + "/Spektola01.INF", {bytes.begin(), bytes.end()});
        testutil::writeAll(start_ + "/SPKTUSA.LNG", testutil::readAll(SPEKTOLA_LANG));

        emu_ = std::make_unique<Emulator>(
            link_, std::vector<std::string>{"--rate", "0", "--background", "0"});
        ASSERT_TRUE(emu_->started());
    }
    void TearDown() override {
        if (HasFailure() && program_.state() != QProcess::NotRunning)
            std::fprintf(stderr, "Spektola: %s\n", program_.readAllStandardError().constData());
        kill();
        emu_.reset();
    }

    // Starts Spektola in the start folder; returns once it handles commands with the module
    // connected.
    void launch() {
        program_.setProcessEnvironment(env_);
        program_.setWorkingDirectory(QString::fromStdString(start_));
        program_.start(SPEKTOLA_PROGRAM, {"NONE"});
        ASSERT_TRUE(program_.waitForStarted(5000));
        QStringList lines;
        for (int i = 0; i < 80 && !lines.contains("handled 4 1"); ++i) {
            std::this_thread::sleep_for(250ms);
            lines = send({"4"});
        }
        ASSERT_TRUE(lines.contains("handled 4 1")) << lines.join(" | ").toStdString();
    }
    void kill() {
        if (program_.state() == QProcess::NotRunning) return;
        program_.kill(); // SIGKILL
        program_.waitForFinished(5000);
    }

    QStringList send(const QStringList& commands) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(JOBCONCTL, QStringList{"--timeout", "8000", kTitle} + commands);
        p.waitForFinished(30000);
        QStringList lines;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) lines << QString::fromUtf8(line);
        return lines;
    }

    // The write command's file.
    Written write() {
        const std::string path = start_ + "/mca1.tmp";
        std::remove(path.c_str());
        const QStringList lines = send({"5"});
        EXPECT_TRUE(lines.contains("handled 5 1")) << lines.join(" | ").toStdString();
        const auto bytes = testutil::readAll(path);
        Written w;
        EXPECT_EQ(bytes.size(), 1024u + 4 * 4096);
        if (bytes.size() != 1024u + 4 * 4096) return w;
        mca::decodeStatus(std::span(bytes.data(), 1024), w.header);
        w.counts.resize(4096);
        for (size_t i = 0; i < 4096; ++i) {
            uint32_t c;
            std::memcpy(&c, bytes.data() + 1024 + 4 * i, 4);
            w.counts[i] = c;
        }
        return w;
    }
    // The counts from channel 2 on (channels 0 and 1 hold the live and real time).
    static uint64_t total(const Written& w) {
        return w.counts.size() < 2 ? 0 : sum(w.counts) - w.counts[0] - w.counts[1];
    }

    std::string truthPath() { return dir_.file("truth" + std::to_string(++truths_)); }

    testutil::TempDir dir_;
    std::string start_, link_;
    QProcessEnvironment env_;
    QProcess program_;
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
