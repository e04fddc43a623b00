// SPDX-License-Identifier: Apache-2.0
// The device service under load: tessmux-emulate at a high event rate over a real
// pseudo-terminal, one serial module acquiring, a controller polling it every 100 ms. Reported:
// the service's CPU time as a share of one core (the limit is 5 %), the events it counted per
// second, and the events the emulator had to drop because the port's buffer was full (the
// service did not read in time; 0 expected).
#include "tessmux/tessmux.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void ServiceAtRate(benchmark::State& state) {
    const double rate = double(state.range(0));
    char tmpl[] = "/tmp/tessmux-bench-service.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string link = dir + "/ogd";
    int ctl[2];
    if (pipe(ctl) != 0) return;
    pid_t emu = fork();
    if (emu == 0) {
        dup2(ctl[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(TESSMUX_EMULATE, TESSMUX_EMULATE, "--link", link.c_str(), "--rate",
              std::to_string(rate).c_str(), "--background", "0", "--dead-time-us", "0", "--truth",
              (dir + "/truth").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ctl[0]);
    while (!std::filesystem::exists(link))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream(dir + "/tessmux.conf")
        << "[module 5E1]\nbackend = serial\ndevice = " << link << "\n";
    setenv("TESSMUX_CONFIG", (dir + "/tessmux.conf").c_str(), 1);
    setenv("TESSMUX_STATE_DIR", (dir + "/state").c_str(), 1);
    setenv("TESSMUXD", TESSMUXD, 1);
    const int16_t h = Mca_Open_Dll("5E1");
    if (h < 0) {
        state.SkipWithError("the serial module did not open");
        return;
    }
    pid_t service = 0;
    std::ifstream(dir + "/state/tessmuxd.lock") >> service;
    Adc_Lld_Dll(h, 0);
    Adc_Uld_Dll(h, 4095);
    Mca_Preset_Dll(h, 4096, 0, 6, 0);
    Mca_Clr_Dll(h);
    Mca_Start_Dll(h);
    std::vector<uint32_t> counts(4096);
    double cpu = 0, wall = 0;
    uint64_t counted = 0;
    for (auto _ : state) {
        const double c0 = cpu_seconds(service);
        const auto t0 = std::chrono::steady_clock::now();
        uint64_t before = 0;
        Mca_Read_Dll(h, 4096, counts.data());
        for (auto c : counts) before += c;
        for (int i = 0; i < 20; ++i) { // 2 s of polling every 100 ms, as a controller does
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
    state.counters["events_per_s"] = double(counted) / wall;
    Mca_Stop_Dll(h);
    Mca_Close_Dll(h);
    const char quit[] = "quit\n";
    if (write(ctl[1], quit, sizeof quit - 1) < 0) kill(emu, SIGTERM);
    close(ctl[1]);
    int st;
    waitpid(emu, &st, 0);
    std::ifstream truth(dir + "/truth");
    std::string key;
    unsigned long long value = 0;
    while (truth >> key >> value)
        if (key == "events_lost_buffer") state.counters["events_dropped_port_full"] = double(value);
    std::filesystem::remove_all(dir); // the service ends with its folder
}

BENCHMARK(ServiceAtRate)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(300000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
