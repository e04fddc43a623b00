// SPDX-License-Identifier: Apache-2.0
// Sound-card modules (backend = audio) through libtessmux's exported functions and the device
// service, captured through a real ALSA path without a sound card: ALSA's file plugin reads the
// samples from a raw file the test writes (its slave, the null device, does not pace capture: the
// service holds such a source to its rate, and its clock is the samples captured).
#include "support/wave_input.h"
#include "tessmux/pulse.h"
#include "tessmux/tessmux.h"
#include "tessmux/tessmux_audio.h"
#include "wavegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;

// A detector pulse: fast rise, exponential decay, its continuous maximum 1.
double pulse_shape(double t) {
    if (t <= 0) return 0;
    const double rise = 1.5, decay = 20.0;
    const double peak_t = rise * std::log((decay + rise) / rise);
    const double peak = (1 - std::exp(-peak_t / rise)) * std::exp(-peak_t / decay);
    return (1 - std::exp(-t / rise)) * std::exp(-t / decay) / peak;
}

struct Wave {
    std::vector<int32_t> samples;
    std::vector<double> heights; // of each pulse put in, fraction of full scale
};

// `lead` seconds of baseline noise, then pulses of the given heights (in turn, at a random phase,
// 200..600 samples apart) for `pulses` seconds, then `tail` seconds of baseline.
Wave make_wave(int bits, bool negative, std::vector<double> heights, double lead, double pulses,
               double tail, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 3.0 * std::ldexp(1.0, bits - 16));
    std::uniform_int_distribution<int> gap(200, 600);
    std::uniform_real_distribution<double> phase(0, 1);
    const double full = std::ldexp(1.0, bits - 1);
    Wave w;
    std::vector<double> x(size_t((lead + pulses + tail) * kRate));
    for (auto& v : x) v = 1000.0 * std::ldexp(1.0, bits - 16) + noise(rng); // baseline offset
    size_t i = 0;
    for (size_t t = size_t(lead * kRate); t < size_t((lead + pulses) * kRate);
         t += size_t(gap(rng))) {
        const double h = heights[i++ % heights.size()], p = phase(rng);
        w.heights.push_back(h);
        for (size_t k = 0; k < 300 && t + k < x.size(); ++k)
            x[t + k] += (negative ? -1 : 1) * h * full * pulse_shape(double(k) + p);
    }
    for (double v : x)
        w.samples.push_back(int32_t(std::clamp(std::lround(v), long(-full), long(full - 1))));
    return w;
}

// The module's view once `ready` holds for it (the capture thread publishes it ten times a second
// of samples), or the last one after 30 s.
template <class Ready> TessmuxAudioView view_when(int16_t h, Ready ready) {
    TessmuxAudioView v{};
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (Tessmux_Audio_View(h, &v) != 0) {
            ADD_FAILURE() << "no view";
            break;
        }
        if (ready(v)) break;
        std::this_thread::sleep_for(100ms);
    }
    return v;
}

class AudioModule : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessmux-audio-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TESSMUX_STATE_DIR", (dir_ + "/state").c_str(), 1);
        setenv("TESSMUXD", TESSMUXD, 1);
        unsetenv("TESSMUX_TIME_SCALE");
        // Two capture devices of the test's own ALSA configuration: the waveform, and one whose
        // file is not there yet.
        std::ofstream(dir_ + "/asound.conf")
            << "pcm.tessmux_test {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n"
            << " infile \"" << dir_ << "/wave.raw\"\n format \"raw\"\n"
            << " hint { show on description \"test waveform\" }\n}\n"
            << "pcm.tessmux_late {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n"
            << " infile \"" << dir_ << "/late.raw\"\n format \"raw\"\n}\n";
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir_ + "/asound.conf").c_str(),
               1);
    }
    void TearDown() override {
        for (int16_t h : opened_) Mca_Close_Dll(h);
        std::filesystem::remove_all(dir_);
        unsetenv("ALSA_CONFIG_PATH");
    }

    void config(const std::string& keys, const std::string& device = "tessmux_test") {
        std::ofstream(dir_ + "/tessmux.conf")
            << "[module A1]\nbackend = audio\ndevice = " << device << "\n"
            << keys;
        setenv("TESSMUX_CONFIG", (dir_ + "/tessmux.conf").c_str(), 1);
    }

    int16_t open() {
        const int16_t h = Mca_Open_Dll("A1");
        if (h >= 0) opened_.push_back(h);
        return h;
    }

    static std::string ctl(const std::string& args) {
        return ctl_program(std::string(TESSMUXCTL) + " " + args);
    }
    // Runs a command line; its output and errors.
    static std::string ctl_program(const std::string& command) {
        std::string out;
        FILE* p = popen((command + " 2>&1").c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }

    // Waits until the module's real time (ms) reaches `ms` or it stops.
    static int16_t wait_real(int16_t h, int32_t ms, int32_t* live, int32_t* real,
                             std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int16_t st = -1;
        while (std::chrono::steady_clock::now() < end) {
            st = Mca_Sts_Dll(h, live, real);
            if (st != 0 || *real >= ms) return st;
            std::this_thread::sleep_for(50ms);
        }
        return st;
    }

    std::string dir_;
    std::vector<int16_t> opened_;
};

struct WaveCase {
    int bits;
    bool negative;
};

class AudioCapture : public AudioModule, public ::testing::WithParamInterface<WaveCase> {};

// The whole waveform captured: the module's histogram is exactly what the pulse processor accepts
// from the same samples, each pulse in the channel of its height; the photopeaks sit where the
// heights put in say (within 0.5 %: the gain, the format and the polarity are the module's; the
// processor's own accuracy is checked on its own); live time is real time less the time the
// pulses blocked.
TEST_P(AudioCapture, TheHistogramHoldsWhatTheProcessorAcceptedAtTheirHeights) {
    const auto [bits, negative] = GetParam();
    const std::vector<double> heights = {0.1, 0.25, 0.6};
    const double lead = 2.0, pulses = 3.0, tail = 2.0;
    const Wave wave = make_wave(bits, negative, heights, lead, pulses, tail);
    testutil::writeRaw(dir_ + "/wave.raw", wave.samples, bits);
    config("format = s" + std::to_string(bits) +
           "\npolarity = " + (negative ? "negative" : "positive") + "\n");

    // What the processor makes of these samples, with the settings the module's keys give.
    tessmux::pulse::Settings s;
    s.polarity = negative ? tessmux::pulse::Polarity::Negative : tessmux::pulse::Polarity::Positive;
    tessmux::pulse::Processor processor(s, bits, kRate);
    std::vector<tessmux::pulse::Pulse> accepted;
    // The samples the pulses block: those blocked after the first 1.2 s (the baseline is learned
    // by then, and no pulse is near) to the end of the waveform (no pulse near either).
    uint64_t blocked_early = 0;
    for (size_t at = 0; at < wave.samples.size(); at += 1000) {
        processor.process(
            std::span(wave.samples).subspan(at, std::min<size_t>(1000, wave.samples.size() - at)),
            accepted);
        if (at + 1000 <= size_t(1.2 * kRate)) blocked_early = processor.counters().blocked;
    }
    const uint64_t blocked = processor.counters().blocked - blocked_early;
    std::vector<uint32_t> expected(4096, 0);
    for (const auto& p : accepted) {
        ASSERT_GT(p.sample, uint64_t(1.2 * kRate)); // all of them after the acquisition starts
        const int c = tessmux::pulse::heightToDeviceScale(p.height, 1.0);
        if (c >= 0) ++expected[size_t(c)];
    }
    ASSERT_GT(accepted.size(), wave.heights.size() * 9 / 10);

    const int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 4096, 0, 3, 0), 0);
    ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
    ASSERT_EQ(Adc_Uld_Dll(h, 4095), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    std::this_thread::sleep_for(300ms); // past the first samples (the baseline is learned)
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    int32_t live = 0, real = 0;
    // The pulses end lead + pulses seconds into the file; the acquisition started between its
    // start and a second into it (the capture runs up to a second ahead of a source that does
    // not pace it), so the tail covers up to 0.3 s + a second more.
    ASSERT_EQ(wait_real(h, int32_t((lead + pulses + 0.3) * 1000), &live, &real), 0);
    ASSERT_EQ(Mca_Stop_Dll(h), 0);
    std::vector<uint32_t> got(4096);
    ASSERT_EQ(Mca_Read_Dll(h, 4096, got.data()), 0);
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0ull),
              std::accumulate(expected.begin(), expected.end(), 0ull));
    EXPECT_EQ(got, expected) << "real " << real << " ms, live " << live << " ms\n" << ctl("list");

    // Photopeaks: the mean channel around each height put in.
    for (double height : heights) {
        const int at = int(height * 4096);
        double n = 0, sum = 0;
        for (int c = at - 40; c <= at + 40; ++c) {
            n += got[size_t(c)];
            sum += got[size_t(c)] * (c + 0.5);
        }
        ASSERT_GT(n, 50) << height;
        EXPECT_NEAR(sum / n / (height * 4096), 1.0, 0.005) << height;
    }
    // Live time is real time less exactly those samples (the status is in whole milliseconds).
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    EXPECT_NEAR(double(real - live), double(blocked) * 1000.0 / kRate, 1.5);
    EXPECT_GT(blocked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioCapture,
                         ::testing::Values(WaveCase{16, false}, WaveCase{24, true}),
                         [](const auto& info) {
                             return "s" + std::to_string(info.param.bits) +
                                    (info.param.negative ? "Negative" : "Positive");
                         });

// The clock is the samples captured: a real-time preset ends exactly at its time; the service's
// status (tessmuxctl list) names the capture device and what the processor did.
TEST_F(AudioModule, ARealTimePresetEndsExactlyOnTheSamples) {
    const Wave wave = make_wave(16, false, {0.3}, 0.5, 4.0, 1.0);
    testutil::writeRaw(dir_ + "/wave.raw", wave.samples, 16);
    config("");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 1024, 1500, 3, 0), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    int32_t live = 0, real = 0;
    EXPECT_EQ(wait_real(h, 100000, &live, &real), 1);
    EXPECT_EQ(real, 1500);
    EXPECT_LE(live, real);
    const std::string out = ctl("list");
    EXPECT_NE(out.find("tessmux_test"), std::string::npos) << out;
    EXPECT_NE(out.find("sound card tessmux_test | 48000 Hz s16"), std::string::npos) << out;
    EXPECT_NE(out.find("pulses accepted"), std::string::npos) << out;
}

// A capture device that cannot be opened refuses the module with the reason; once it is there,
// the module opens.
TEST_F(AudioModule, AMissingDeviceIsRefusedWithItsReasonAndTakenWhenThere) {
    config("", "tessmux_late");
    EXPECT_EQ(Mca_Open_Dll("A1"), TESSMUX_ERR_DEVICE);
    config("", "tessmux_nowhere");
    EXPECT_EQ(Mca_Open_Dll("A1"), TESSMUX_ERR_DEVICE);
    config("rate = 96000\n", "tessmux_late");
    testutil::writeRaw(dir_ + "/late.raw", std::vector<int32_t>(96000, 0), 16);
    const int16_t h = open();
    EXPECT_GE(h, 0);
}

// tessmuxctl writes a sound card's entry into the device file with the keys given (a new file
// lists the other serials as simulated modules), and the module opens from it; an entry twice,
// an unknown key, a bad value or no device leave the file as it was.
TEST_F(AudioModule, TessmuxctlAddsASoundCardModule) {
    const std::string path = dir_ + "/added.conf";
    setenv("TESSMUX_CONFIG", path.c_str(), 1);
    testutil::writeRaw(dir_ + "/late.raw", std::vector<int32_t>(2 * 96000, 0), 24);
    std::string out = ctl("add a1 audio tessmux_late rate=96000 format=s24 polarity=negative "
                          "threshold=2 gain=1.5 shape_tolerance=0.2 height=shaped width_us=150");
    EXPECT_NE(out.find("module A1 is the sound card's capture device tessmux_late"),
              std::string::npos)
        << out;
    const auto read = [&] {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::string text = read();
    EXPECT_NE(text.find("[module *]"), std::string::npos) << text;
    EXPECT_NE(text.find("[module A1]\nbackend = audio\ndevice = tessmux_late\nrate = 96000\n"
                        "format = s24\npolarity = negative\nthreshold = 2\ngain = 1.5\n"
                        "shape_tolerance = 0.2\nheight = shaped\nwidth_us = 150\n"),
              std::string::npos)
        << text;
    for (const std::string& bad :
         {std::string("add a1 audio tessmux_test"),
          std::string("add a2 audio tessmux_test speed=1"),
          std::string("add a2 audio tessmux_test rate=1000"),
          std::string("add a2 audio tessmux_test dead_time_us=3"), std::string("add a2 audio"),
          std::string("add a2 tessmux_test")}) {
        out = ctl(bad);
        EXPECT_NE(out.find("tessmuxctl: "), std::string::npos) << bad << ": " << out;
        EXPECT_EQ(read(), text) << bad;
    }
    EXPECT_GE(open(), 0);
    const int16_t sim = Mca_Open_Dll("0000"); // the other serials stay simulated modules
    EXPECT_GE(sim, 0);
    if (sim >= 0) opened_.push_back(sim);
}

// A capture that fails (here the unplug fault after 2 s of samples) makes every call fail as an
// unplugged module's; the service opens the device again within about a second and the
// acquisition goes on with the histogram it held.
TEST_F(AudioModule, AFailedCaptureIsAnUnpluggedModuleThatComesBackWithItsCounts) {
    const Wave wave = make_wave(16, false, {0.3}, 0.2, 8.0, 1.0);
    testutil::writeRaw(dir_ + "/wave.raw", wave.samples, 16);
    config("fault = unplug_after:2\n");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 4096, 0, 3, 0), 0);
    ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    std::vector<uint32_t> before(4096), after(4096);
    int32_t live = 0, real = 0, real_before = 0;
    int16_t st = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((st = Mca_Sts_Dll(h, &live, &real)) == 0 && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(Mca_Read_Dll(h, 4096, before.data()), 0);
        real_before = real;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(st, TESSMUX_ERR_DEVICE);
    EXPECT_EQ(Mca_Read_Dll(h, 4096, after.data()), TESSMUX_ERR_DEVICE);
    EXPECT_NE(ctl("list").find("fault unplug_after"), std::string::npos);
    const uint64_t counted = std::accumulate(before.begin(), before.end(), 0ull);
    EXPECT_GT(counted, 50u);
    // Back within the service's retry (a second), acquiring from where it stood.
    const auto back = std::chrono::steady_clock::now() + 3s;
    while ((st = Mca_Sts_Dll(h, &live, &real)) == TESSMUX_ERR_DEVICE &&
           std::chrono::steady_clock::now() < back)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(st, 0);
    EXPECT_GE(real, real_before);
    ASSERT_EQ(Mca_Read_Dll(h, 4096, after.data()), 0);
    for (size_t c = 0; c < 4096; ++c) ASSERT_GE(after[c], before[c]) << c;
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    EXPECT_GT(real, real_before);
}

// Samples lost in an overrun (the fault loses 0.2 s two seconds into the capture) are time not
// measured: a pulse every 40 ms, each of its own height (so the histogram says which pulses were
// counted), and a real-time preset of 3 s. The pulses counted span 3.2 s of the waveform, none
// from the lost samples; the status names the overrun.
TEST_F(AudioModule, SamplesLostInAnOverrunAreTimeNotMeasured) {
    const int pulses = 115, spacing = kRate / 25;
    auto height = [](int k) { return 0.05 + 0.007 * k; };
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 3.0);
    std::vector<double> x(size_t(kRate * 8), 1000.0);
    for (auto& v : x) v += noise(rng);
    for (int k = 0; k < pulses; ++k)
        for (int j = 0; j < 300; ++j)
            x[size_t(spacing * (k + 5) + j)] += height(k) * 32768 * pulse_shape(j + 0.5);
    std::vector<int32_t> samples;
    for (double v : x) samples.push_back(int32_t(std::lround(v)));
    testutil::writeRaw(dir_ + "/wave.raw", samples, 16);
    auto time_of = [&](int k) { return double(spacing * (k + 5)) / kRate; };

    config("fault = overrun_after:2\n");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 4096, 3000, 3, 0), 0);
    ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
    ASSERT_EQ(Adc_Uld_Dll(h, 4095), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    std::this_thread::sleep_for(300ms); // past the first samples (the baseline is learned)
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    int32_t live = 0, real = 0;
    ASSERT_EQ(wait_real(h, 100000, &live, &real), 1);
    EXPECT_EQ(real, 3000);
    std::vector<uint32_t> got(4096);
    ASSERT_EQ(Mca_Read_Dll(h, 4096, got.data()), 0);
    std::vector<int> counted;
    uint64_t near = 0;
    for (int k = 0; k < pulses; ++k) {
        const int c = int(height(k) * 4096);
        uint64_t n = 0;
        for (int d = -14; d <= 14; ++d) n += got[size_t(c + d)];
        near += n;
        if (n > 0) counted.push_back(k);
        EXPECT_LE(n, 1u) << k;
    }
    EXPECT_EQ(near, std::accumulate(got.begin(), got.end(), 0ull)); // every count is a pulse
    ASSERT_GT(counted.size(), 60u);
    const double first = time_of(counted.front()), last = time_of(counted.back());
    // 3 s measured and 0.2 s lost, to within a pulse's spacing at either end.
    EXPECT_NEAR(last - first, 3.2, 0.085) << first << " .. " << last;
    int in_gap = 0, missing_before = 0;
    for (int k = counted.front(); k <= counted.back(); ++k) {
        const bool was = std::binary_search(counted.begin(), counted.end(), k);
        if (time_of(k) >= 2.0 && time_of(k) < 2.2 && was) ++in_gap;
        if (time_of(k) < 2.0 && !was) ++missing_before;
    }
    EXPECT_EQ(in_gap, 0);
    EXPECT_EQ(missing_before, 0);
    const std::string out = ctl("list");
    EXPECT_NE(out.find("overruns 1 (1 while acquiring"), std::string::npos) << out;
}

// MCS on a sound card: the dwell moves with the samples. A pulse every 10 ms and dwells of 50 ms:
// each channel of a sweep of 64 holds 5 pulses (4 to 6 where a dwell's edge meets a pulse).
TEST_F(AudioModule, McsDwellsMoveWithTheSamples) {
    const int spacing = kRate / 100;
    std::vector<double> x(size_t(kRate * 7), 1000.0);
    for (int k = 0; spacing * (k + 2) + 300 < int(x.size()); ++k)
        for (int j = 0; j < 300; ++j)
            x[size_t(spacing * (k + 2) + j)] += 0.3 * 32768 * pulse_shape(j + 0.5);
    std::vector<int32_t> samples(x.begin(), x.end());
    testutil::writeRaw(dir_ + "/wave.raw", samples, 16);
    config("");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mcs_Preset_Dll(h, 0, 64, 3, 50, 1), 0); // MCSS, 64 channels, 50 ms, one sweep
    ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    // Past the first samples, where the processor learns the baseline (and counts none).
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Mcs_Start_Dll(h), 0);
    int32_t sweeps = 0, channel = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    int16_t st;
    while ((st = Mca_Sts_Dll(h, &sweeps, &channel)) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(sweeps, 1);
    std::vector<uint32_t> got(64);
    ASSERT_EQ(Mca_Read_Dll(h, 64, got.data()), 0);
    for (int c = 0; c < 64; ++c) {
        EXPECT_GE(got[size_t(c)], 4u) << c;
        EXPECT_LE(got[size_t(c)], 6u) << c;
    }
    // 64 dwells of 50 ms: 320 pulses, give or take one at either end.
    EXPECT_NEAR(double(std::accumulate(got.begin(), got.end(), 0ull)), 320.0, 1.0);
}

#ifdef SPEKTOLA_CLI
// A script's acquisition: spektola-cli acquires 3 s of real time from the sound card and writes
// an SPE file that holds the module's histogram and its times.
TEST_F(AudioModule, SpektolaCliAcquiresFromTheSoundCard) {
    const Wave wave = make_wave(16, false, {0.2, 0.5}, 1.5, 4.0, 1.0);
    testutil::writeRaw(dir_ + "/wave.raw", wave.samples, 16);
    config("");
    const std::string spe = dir_ + "/out.spe";
    const std::string out = ctl_program(std::string(SPEKTOLA_CLI) +
                                        " acquire --serial A1 --preset 3 --real --lld 0 --uld 4095 "
                                        "--quiet " +
                                        spe);
    ASSERT_NE(out.find("round trip checked"), std::string::npos) << out;
    std::ifstream f(spe);
    std::string line;
    std::vector<uint32_t> file;
    double live = -1, real = -1;
    while (std::getline(f, line)) {
        if (line.rfind("$MEAS_TIM:", 0) == 0) f >> live >> real;
        if (line.rfind("$DATA:", 0) == 0) {
            std::getline(f, line); // first and last channel
            uint32_t c;
            for (int k = 0; k < 4096 && f >> c; ++k) file.push_back(c);
        }
    }
    EXPECT_EQ(real, 3.0);
    EXPECT_GT(live, 1.0);
    EXPECT_LT(live, real);
    ASSERT_EQ(file.size(), 4096u);
    const int16_t h = open();
    ASSERT_GE(h, 0);
    std::vector<uint32_t> held(4096);
    ASSERT_EQ(Mca_Read_Dll(h, 4096, held.data()), 0);
    EXPECT_EQ(file, held);
    EXPECT_GT(std::accumulate(held.begin(), held.end(), 0ull), 100u);
}
#endif

// The view of an open sound-card module: its settings, the counters, the learned mean pulse and
// the last pulses as sampled, over the baseline in percent of full scale with the polarity taken
// out, each at one of the heights put in.
TEST_P(AudioCapture, TheViewShowsTheMeanPulseAndTheLastPulsesAtTheirHeights) {
    const auto [bits, negative] = GetParam();
    const std::vector<double> heights = {0.1, 0.25, 0.6};
    const Wave wave = make_wave(bits, negative, heights, 1.0, 6.0, 1.0);
    testutil::writeRaw(dir_ + "/wave.raw", wave.samples, bits);
    config("format = s" + std::to_string(bits) + "\npolarity = " +
           (negative ? "negative" : "positive") + "\nthreshold = 2.5\ngain = 1.5\n");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    const TessmuxAudioView v = view_when(h, [](const TessmuxAudioView& v) {
        return v.mean_length > 0 && v.trace_count == TESSMUX_AUDIO_TRACES;
    });
    EXPECT_STREQ(v.device, "tessmux_test");
    EXPECT_EQ(v.rate, kRate);
    EXPECT_EQ(v.bits, bits);
    EXPECT_EQ(v.negative, negative ? 1 : 0);
    EXPECT_DOUBLE_EQ(v.threshold, 2.5);
    EXPECT_DOUBLE_EQ(v.gain, 1.5);
    EXPECT_EQ(v.running, 1);
    EXPECT_EQ(v.settled, 1);
    EXPECT_GT(v.samples, uint64_t(kRate));
    EXPECT_GT(v.accepted, 64u);
    // The baseline offset (1000 steps of 16 bits) and the noise (3 steps) in percent.
    EXPECT_NEAR(v.baseline, (negative ? 1 : 1) * 1000.0 / 32768 * 100, 0.05);
    EXPECT_GT(v.noise, 0);
    EXPECT_LT(v.noise, 0.1);
    EXPECT_GE(v.trigger_level, 2.5);
    EXPECT_GT(v.width, 10);
    EXPECT_GE(v.learned, 1);
    // Pulses at regular intervals are never seen as one.
    EXPECT_LT(v.unresolved, 0.1);
    EXPECT_STREQ(v.unresolved_warning, "");

    ASSERT_GT(v.mean_length, v.pre_trigger);
    EXPECT_NEAR(*std::max_element(v.mean, v.mean + v.mean_length), 1.0, 0.02);
    ASSERT_EQ(v.trace_count, TESSMUX_AUDIO_TRACES);
    for (int i = 0; i < v.trace_count; ++i) {
        const auto& t = v.traces[i];
        ASSERT_GT(t.length, v.pre_trigger) << i;
        const double top = *std::max_element(t.samples, t.samples + t.length);
        // Accepted pulses lie at a height put in; a piled-up one is at least that high.
        const double nearest =
            *std::min_element(heights.begin(), heights.end(), [&](double a, double b) {
                return std::abs(a * 100 - t.height) < std::abs(b * 100 - t.height);
            });
        if (t.verdict == TESSMUX_AUDIO_ACCEPTED) {
            EXPECT_NEAR(t.height, nearest * 100, nearest * 100 * 0.03) << i;
            EXPECT_NEAR(top, t.height, t.height * 0.1) << i;
        }
        // Before the trigger the signal sits on the baseline.
        EXPECT_LT(std::abs(t.samples[0]), 1.0) << i;
    }
}

// Pulses at random, at 48 kHz and 5000 counts/s: about a tenth of the accepted pulses are two
// pulses closer than the input can tell apart. The view gives the rate, the resolving time and
// that share, and a sentence saying so, which the service's status shows too. (Regular pulses,
// as in the test above, give none.)
TEST_F(AudioModule, PulsesSeenAsOneAreSaid) {
    testutil::writeRaw(dir_ + "/wave.raw",
                       tessmux::wavegen::generate(testutil::cs137Wave(5000, 8, kRate, 1)).samples,
                       16);
    config("");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    // Three seconds of samples: the estimate's intervals are thousands then (the sentence comes
    // after the first few hundred).
    const TessmuxAudioView v = view_when(h, [](const TessmuxAudioView& v) {
        return v.unresolved_warning[0] != 0 && v.samples >= uint64_t(3 * kRate);
    });
    EXPECT_NE(std::string(v.unresolved_warning).find("seen as one"), std::string::npos);
    EXPECT_GT(v.unresolved, 5.0);
    EXPECT_LT(v.unresolved, 25.0);
    EXPECT_NEAR(v.pulse_rate, 5000, 500);
    // A pulse here is about two samples wide: those within two or three samples are one.
    EXPECT_GT(v.resolving_us, 1e6 / kRate);
    EXPECT_LT(v.resolving_us, 4e6 / kRate);
    std::string out;
    for (int i = 0; i < 20 && out.find("seen as one") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        out = ctl("list");
    }
    EXPECT_NE(out.find("seen as one"), std::string::npos) << out;
}

// Another module has no view: a simulated module's handle is refused as not a sound card, an
// unknown handle as unknown; a null record is refused.
TEST_F(AudioModule, OnlyASoundCardHasAView) {
    std::ofstream(dir_ + "/tessmux.conf") << "[module 5A1]\nbackend = sim\ntime_scale = 0\n";
    setenv("TESSMUX_CONFIG", (dir_ + "/tessmux.conf").c_str(), 1);
    const int16_t sim = Mca_Open_Dll("5A1");
    ASSERT_GE(sim, 0);
    opened_.push_back(sim);
    TessmuxAudioView v{};
    v.rate = 12345;
    const TessmuxAudioSettings ok{0, 1.0, 1.0, 0.15};
    EXPECT_EQ(Tessmux_Audio_View(sim, &v), TESSMUX_ERR_ARGUMENT);
    EXPECT_EQ(v.rate, 12345);
    EXPECT_EQ(Tessmux_Audio_Set(sim, &ok), TESSMUX_ERR_ARGUMENT);
    EXPECT_EQ(Tessmux_Audio_View(int16_t(sim + 7), &v), TESSMUX_ERR_HANDLE);
    EXPECT_EQ(Tessmux_Audio_View(29999, &v), TESSMUX_ERR_HANDLE);
    EXPECT_EQ(Tessmux_Audio_View(31000, &v), TESSMUX_ERR_HANDLE);

    testutil::writeRaw(dir_ + "/wave.raw", std::vector<int32_t>(kRate, 0), 16);
    config("");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    EXPECT_EQ(Tessmux_Audio_View(h, nullptr), TESSMUX_ERR_ARGUMENT);
    EXPECT_EQ(Tessmux_Audio_Set(h, nullptr), TESSMUX_ERR_ARGUMENT);
}

// Settings while the module runs: values outside the device file's ranges are refused and change
// nothing; a gain set before the acquisition puts the photopeaks at height x gain; a threshold
// change restarts the processor without making live time longer than real time.
TEST_F(AudioModule, PulseSettingsChangeWhileTheModuleRuns) {
    const std::vector<double> heights = {0.25, 0.6};
    const Wave wave = make_wave(16, false, heights, 2.0, 3.0, 2.0);
    testutil::writeRaw(dir_ + "/wave.raw", wave.samples, 16);
    config("");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    const TessmuxAudioSettings bad[] = {{0, -1, 1, 0.15},   {0, 51, 1, 0.15},  {0, 1, 0.001, 0.15},
                                        {0, 1, 101, 0.15},  {0, 1, 1, -0.1},   {0, 1, 1, 1.5},
                                        {0, NAN, 1, 0.15},  {0, 1, NAN, 0.15}, {0, 1, 1, NAN},
                                        {1, 1, INFINITY, 0}};
    for (const auto& b : bad)
        EXPECT_EQ(Tessmux_Audio_Set(h, &b), TESSMUX_ERR_ARGUMENT)
            << b.threshold << " " << b.gain << " " << b.shape_tolerance;
    TessmuxAudioView v{};
    ASSERT_EQ(Tessmux_Audio_View(h, &v), 0);
    EXPECT_DOUBLE_EQ(v.gain, 1.0);
    EXPECT_DOUBLE_EQ(v.threshold, 0.0);

    const TessmuxAudioSettings half{0, 0.0, 0.5, 0.15};
    ASSERT_EQ(Tessmux_Audio_Set(h, &half), 0);
    ASSERT_EQ(Tessmux_Audio_View(h, &v), 0);
    EXPECT_DOUBLE_EQ(v.gain, 0.5);
    ASSERT_EQ(Mca_Preset_Dll(h, 4096, 0, 3, 0), 0);
    ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    int32_t live = 0, real = 0;
    ASSERT_EQ(wait_real(h, 2000, &live, &real), 0);
    // Mid-way: a threshold the 0.25 pulses still pass starts the processor again.
    const TessmuxAudioSettings higher{0, 1.0, 0.5, 0.15};
    ASSERT_EQ(Tessmux_Audio_Set(h, &higher), 0);
    ASSERT_EQ(wait_real(h, 4500, &live, &real), 0);
    ASSERT_EQ(Mca_Stop_Dll(h), 0);
    ASSERT_EQ(Tessmux_Audio_View(h, &v), 0);
    EXPECT_DOUBLE_EQ(v.threshold, 1.0);
    std::vector<uint32_t> got(4096);
    ASSERT_EQ(Mca_Read_Dll(h, 4096, got.data()), 0);
    for (double height : heights) {
        const int at = int(height * 0.5 * 4096);
        double n = 0, sum = 0;
        for (int c = at - 30; c <= at + 30; ++c) {
            n += got[size_t(c)];
            sum += got[size_t(c)] * (c + 0.5);
        }
        ASSERT_GT(n, 50) << height;
        EXPECT_NEAR(sum / n / (height * 0.5 * 4096), 1.0, 0.003) << height;
    }
    // Nothing where gain 1 would have put them.
    EXPECT_EQ(got[size_t(0.6 * 4096)], 0u);
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    EXPECT_LT(live, real);
}

} // namespace
