// SPDX-License-Identifier: Apache-2.0
// Spektola as a real process under X11 against a sound-card module (backend = audio): the device
// service captures a waveform of tessmux-wavegen through ALSA's file plugin (a capture device of
// the test's own ALSA configuration), driven by jobconctl. A program killed with SIGKILL leaves
// the acquisition running in the service for the next one, and the written spectrum equals the
// service's histogram, its photopeak where the waveform's truth puts it.
#include "common/status_record.h"
#include "support/temp_dir.h"
#include "tessmux/tessmux.h"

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

namespace {

using namespace std::chrono_literals;

uint64_t sum(const std::vector<uint64_t>& v) {
    uint64_t s = 0;
    for (auto c : v) s += c;
    return s;
}

const QString kTitle = QStringLiteral("MCA USB R-Case monitoring program for windows. (MCA# 1)");

void app() {
    static int argc = 1;
    static char name[] = "audio_device_test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QCoreApplication(argc, argv); // never destroyed, as Qt wants
    (void)instance;
}

// A spectrum file the write command left: its header and its 4096 channels.
struct Written {
    mca::McaStatus header{};
    std::vector<uint64_t> counts;
};

class SpektolaOnAudioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("SUITE_X11_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "SUITE_X11_DISPLAY is not set";
        app();
        for (const char* sub : {"runtime", "state", "start"}) ::mkdir(dir_.file(sub).c_str(), 0700);
        start_ = dir_.file("start");
        // A minute of Cs-137 at 1000 pulses per second, 48 kHz, 16 bits, pulses of 10 us rise
        // and 100 us decay (a few samples wide, as a line input shows them); a pulse at 4096 on
        // the module's scale is 0.8 of full scale, so gain 1.25 gives the module's scale back.
        const std::string wave = dir_.file("wave.raw");
        const std::string gen =
            std::string(TESSMUX_WAVEGEN) + " --output " + wave +
            " --format raw --duration 60 --sample-rate 48000 --rate 1000 --truth " +
            dir_.file("truth") +
            " --rise-us 10 --decay-us 100 --source Cs-137 --seed 3 > /dev/null";
        ASSERT_EQ(std::system(gen.c_str()), 0);
        std::ofstream(dir_.file("asound.conf"))
            << "pcm.tessmux_test {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n"
            << " infile \"" << wave << "\"\n format \"raw\"\n}\n";
        std::ofstream(dir_.file("tessmux.conf"))
            << "[module A1]\nbackend = audio\ndevice = tessmux_test\ngain = 1.25\n"
            << "[module 0000]\n";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", display);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.file("runtime")));
        env_.insert("TESSMUX_STATE_DIR", QString::fromStdString(dir_.file("state")));
        env_.insert("TESSMUX_CONFIG", QString::fromStdString(dir_.file("tessmux.conf")));
        env_.insert("TESSMUXD", TESSMUXD);
        env_.insert("ALSA_CONFIG_PATH", QString::fromStdString("/usr/share/alsa/alsa.conf:" +
                                                               dir_.file("asound.conf")));
        env_.insert("MCA_CHECKPOINT_SECONDS", "0"); // no recovery offer to answer on restart
        env_.remove("TESSMUX_TIME_SCALE");

        // Module 1 is the sound card, online, 4096 channels over the whole scale, no preset
        // within reach.
        mca::McaStatus setup = mca::defaultStatus(start_);
        mca::setFieldText(setup.serial, "A1");
        setup.online = '1';
        setup.phaMemorySize = 4096;
        setup.presetTime = 1000000;
        setup.phaTimeUnit = 6;
        setup.phaStopMode = 0;
        setup.lld = 0;
        setup.uld = 4095;
        setup.zero = 2770; // no shift of the module's scale
        setup.readInterval = 100;
        const auto bytes = mca::encodeStatus(setup);
        testutil::writeAll(start_ + "/Spektola01.INF", {bytes.begin(), bytes.end()});
        testutil::writeAll(start_ + "/SPKTUSA.LNG", testutil::readAll(SPEKTOLA_LANG));
    }
    void TearDown() override {
        if (HasFailure() && program_.state() != QProcess::NotRunning)
            std::fprintf(stderr, "Spektola: %s\n", program_.readAllStandardError().constData());
        kill();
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

    testutil::TempDir dir_;
    std::string start_;
    QProcessEnvironment env_;
    QProcess program_;
};

// Acquire, kill the program mid-acquisition, start it again: it finds the module acquiring and
// its counts went on growing; after the stop the written file equals the histogram the service
// holds (read through libtessmux once the program is gone), its Cs-137 photopeak at 661.7 keV.
TEST_F(SpektolaOnAudioDevice, TheAcquisitionOutlivesAKilledProgramAndItsFileEqualsTheService) {
    ASSERT_NO_FATAL_FAILURE(launch());
    QStringList lines = send({"2", "3"}); // clear, start
    ASSERT_TRUE(lines.contains("handled 3 1")) << lines.join(" | ").toStdString();
    std::this_thread::sleep_for(2000ms);

    const Written beforeKill = write();
    EXPECT_GT(total(beforeKill), 0u);
    kill();
    std::this_thread::sleep_for(700ms); // the service goes on capturing meanwhile

    ASSERT_NO_FATAL_FAILURE(launch());
    lines = send({"4"});
    EXPECT_TRUE(lines.contains("reply 1 1")) << "acquiring: " << lines.join(" | ").toStdString();
    const Written afterRestart = write();
    EXPECT_GT(total(afterRestart), total(beforeKill));
    std::this_thread::sleep_for(1000ms);

    lines = send({"1"});
    ASSERT_TRUE(lines.contains("handled 1 1")) << lines.join(" | ").toStdString();
    std::this_thread::sleep_for(300ms); // the program polls the stopped module
    Written last = write();
    EXPECT_EQ(last.header.stopped, 1);
    EXPECT_GT(total(last), 1000u);
    kill(); // the module's open goes with the program

    // The service's histogram, as another program reads it.
    for (const char* name : {"TESSMUX_STATE_DIR", "TESSMUX_CONFIG", "TESSMUXD", "ALSA_CONFIG_PATH"})
        setenv(name, env_.value(name).toStdString().c_str(), 1);
    const int16_t h = Mca_Open_Dll("A1");
    ASSERT_GE(h, 0);
    int32_t live = 0, real = 0;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1); // stopped
    std::vector<uint32_t> held(4096);
    ASSERT_EQ(Mca_Read_Dll(h, 4096, held.data()), 0);
    Mca_Close_Dll(h);
    std::vector<uint64_t> service(held.begin(), held.end());
    ASSERT_EQ(last.counts.size(), service.size());
    // Channels 0 and 1 of a PHA spectrum carry its live and real time in the suite's files.
    service[0] = service[1] = last.counts[0] = last.counts[1] = 0;
    EXPECT_EQ(last.counts, service);

    // The photopeak where the truth puts it: the mean height over 600..720 keV (channels 1200 to
    // 1440 at 0.5 keV a channel) of the pulses put in that did not overlap another, and of the
    // counts.
    std::ifstream truth(dir_.file("truth"));
    std::string word;
    double n = 0, sum_height = 0;
    while (truth >> word) {
        if (word != "pulse") continue;
        double time, height, module_height;
        int overlapped;
        truth >> time >> height >> module_height >> overlapped;
        if (!overlapped && module_height >= 1200 && module_height < 1440)
            n += 1, sum_height += module_height;
    }
    ASSERT_GT(n, 1000);
    double counted = 0, sum_channel = 0;
    for (size_t c = 1200; c < 1440; ++c) {
        counted += double(service[c]);
        sum_channel += double(service[c]) * (double(c) + 0.5);
    }
    ASSERT_GT(counted, 100);
    EXPECT_NEAR(sum_channel / counted, sum_height / n, sum_height / n * 0.005);
}

} // namespace
