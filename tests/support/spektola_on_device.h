// SPDX-License-Identifier: Apache-2.0
// Spektola as a real process under X11 (SUITE_X11_DISPLAY) against a module of the device
// service, driven by jobconctl: the fixture part shared by the tests of each real backend. The
// test writes the device file (deviceFile()) and may add to env_ before setUpProgram(); the
// test's binary defines SPEKTOLA_PROGRAM, SPEKTOLA_LANG, JOBCONCTL and TESSMUXD.
#pragma once

#include "common/status_record.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace testutil {

// A spectrum file the write command left: its header and its 4096 channels.
struct Written {
    mca::McaStatus header{};
    std::vector<uint64_t> counts;
};

class SpektolaOnDevice : public ::testing::Test {
protected:
    static inline const QString kTitle =
        QStringLiteral("MCA USB R-Case monitoring program for windows. (MCA# 1)");

    // Skips without an X11 display; makes the folders and the program's environment.
    void SetUp() override {
        const char* display = std::getenv("SUITE_X11_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "SUITE_X11_DISPLAY is not set";
        static int argc = 1;
        static char name[] = "spektola_on_device_test";
        static char* argv[] = {name, nullptr};
        static auto* app = new QCoreApplication(argc, argv); // never destroyed, as Qt wants
        (void)app;
        for (const char* sub : {"runtime", "state", "start"}) ::mkdir(dir_.file(sub).c_str(), 0700);
        start_ = dir_.file("start");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", display);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.file("runtime")));
        env_.insert("TESSMUX_STATE_DIR", QString::fromStdString(dir_.file("state")));
        env_.insert("TESSMUX_CONFIG", QString::fromStdString(deviceFile()));
        env_.insert("TESSMUXD", TESSMUXD);
        env_.insert("MCA_CHECKPOINT_SECONDS", "0"); // no recovery offer to answer on restart
        env_.remove("TESSMUX_TIME_SCALE");
    }
    void TearDown() override {
        if (HasFailure() && program_.state() != QProcess::NotRunning)
            std::fprintf(stderr, "Spektola: %s\n", program_.readAllStandardError().constData());
        kill();
    }

    std::string deviceFile() const { return dir_.file("tessmux.conf"); }

    // Module 1 is SERIAL, online, 4096 channels over the whole scale, no preset within reach,
    // no shift of the scale, polled every 100 ms.
    void writeSetup(const char* serial) {
        mca::McaStatus setup = mca::defaultStatus(start_);
        mca::setFieldText(setup.serial, serial);
        setup.online = '1';
        setup.phaMemorySize = 4096;
        setup.presetTime = 1000000;
        setup.phaTimeUnit = 6;
        setup.phaStopMode = 0;
        setup.lld = 0;
        setup.uld = 4095;
        setup.zero = 2770;
        setup.readInterval = 100;
        const auto bytes = mca::encodeStatus(setup);
        writeAll(start_ + "/Spektola01.INF", {bytes.begin(), bytes.end()});
        writeAll(start_ + "/SPKTUSA.LNG", readAll(SPEKTOLA_LANG));
    }

    // Starts Spektola in the start folder; returns once it handles commands with the module
    // connected.
    void launch() {
        using namespace std::chrono_literals;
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
        const auto bytes = readAll(path);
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
        return w.counts.size() < 2
                   ? 0
                   : std::accumulate(w.counts.begin() + 2, w.counts.end(), uint64_t{0});
    }

    TempDir dir_;
    std::string start_;
    QProcessEnvironment env_;
    QProcess program_;
};

} // namespace testutil
