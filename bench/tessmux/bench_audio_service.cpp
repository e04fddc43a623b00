// SPDX-License-Identifier: Apache-2.0
// The device service capturing a sound-card module: a waveform of tessmux-wavegen (Cs-137 at the
// given count rate) read through ALSA's file plugin at 48 or 192 kHz, held to its sample rate by
// the service as a sound card would deliver it, the pulse processor running on every sample, one
// acquisition, a controller polling it every 100 ms. Reported: the service's CPU time as a share
// of one core (the limit is 5 %) and the pulses it counted per second.
#include "process_cpu.h"

#include "tessmux/tessmux.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void AudioServiceAtRate(benchmark::State& state) {
    const int sample_rate = int(state.range(0));
    const int count_rate = int(state.range(1));
    char tmpl[] = "/tmp/tessmux-bench-audio.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string wave = dir + "/wave.raw";
    const std::string gen = std::string(TESSMUX_WAVEGEN) + " --output " + wave +
                            " --format raw --duration 30 --sample-rate " +
                            std::to_string(sample_rate) + " --rate " + std::to_string(count_rate) +
                            " --source Cs-137 > /dev/null";
    if (std::system(gen.c_str()) != 0) {
        state.SkipWithError("tessmux-wavegen failed");
        return;
    }
    std::ofstream(dir + "/asound.conf")
        << "pcm.bench {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" << wave
        << "\"\n format \"raw\"\n}\n";
    std::ofstream(dir + "/tessmux.conf")
        << "[module A1]\nbackend = audio\ndevice = bench\nrate = " << sample_rate
        << "\ngain = 1.25\n";
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir + "/asound.conf").c_str(), 1);
    setenv("TESSMUX_CONFIG", (dir + "/tessmux.conf").c_str(), 1);
    setenv("TESSMUX_STATE_DIR", (dir + "/state").c_str(), 1);
    setenv("TESSMUXD", TESSMUXD, 1);
    const int16_t h = Mca_Open_Dll("A1");
    if (h < 0) {
        state.SkipWithError("the audio module did not open");
        return;
    }
    const pid_t service = service_pid(dir + "/state");
    start_full_scale(h);
    // The first second of a source that does not pace itself is read at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<uint32_t> counts(4096);
    double cpu = 0, wall = 0;
    uint64_t counted = 0;
    for (auto _ : state) {
        const double c0 = cpu_seconds(service);
        const auto t0 = std::chrono::steady_clock::now();
        uint64_t before = 0;
        Mca_Read_Dll(h, 4096, counts.data());
        for (auto c : counts) before += c;
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int32_t live, real;
            Mca_Sts_Dll(h, &live, &real);
            Mca_Read_Dll(h, 4096, counts.data());
        }
        uint64_t after = 0;
        for (auto c : counts) after += c;
        counted += after - before;
        cpu += cpu_seconds(service) - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["service_cpu_percent"] = 100.0 * cpu / wall;
    state.counters["pulses_per_s"] = double(counted) / wall;
    Mca_Stop_Dll(h);
    Mca_Close_Dll(h);
    std::filesystem::remove_all(dir); // the service ends with its folder
}

BENCHMARK(AudioServiceAtRate)
    ->Args({48000, 1000})
    ->Args({192000, 1000})
    ->Args({192000, 5000})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
