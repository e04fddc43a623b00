// SPDX-License-Identifier: Apache-2.0
// Spektola as a real process under X11 against a sound-card module (backend = audio): the device
// service captures a waveform of tessmux-wavegen through ALSA's file plugin (a capture device of
// the test's own ALSA configuration), driven by jobconctl. A program killed with SIGKILL leaves
// the acquisition running in the service for the next one, and the written spectrum equals the
// service's histogram, its photopeak where the waveform's truth puts it.
#include "common/status_record.h"
#include "support/spektola_on_device.h"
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

using testutil::Written;

class SpektolaOnAudioDevice : public testutil::SpektolaOnDevice {
protected:
    void SetUp() override {
        testutil::SpektolaOnDevice::SetUp();
        if (IsSkipped()) return;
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
        std::ofstream(deviceFile())
            << "[module A1]\nbackend = audio\ndevice = tessmux_test\ngain = 1.25\n"
            << "[module 0000]\n";
        env_.insert("ALSA_CONFIG_PATH", QString::fromStdString("/usr/share/alsa/alsa.conf:" +
                                                               dir_.file("asound.conf")));
        writeSetup("A1");
    }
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
