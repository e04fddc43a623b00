// SPDX-License-Identifier: Apache-2.0
// The device service under load: tessmux-emulate at a high event rate over a real
// pseudo-terminal, one serial module acquiring, a controller polling it every 100 ms. The emulator
// never drops a line at the port (its writes wait while the host does not read, as the device's
// do), so every event it handed to the port is one the service must count. Reported per rate:
// the service's CPU time as a share of one core (the limit is 5 %), the events handed to the
// port and counted per second, the events handed to the port that the service did not count
// (0 expected), and the share of the time the emulator waited for the port to take its output
// (where it waits, the service reads slower than the source produces: the highest rate reached).
#include "process_cpu.h"

#include "tessmux/tessmux.h"

#include "support/tessmux_emulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void ServiceAtRate(benchmark::State& state) {
    const double rate = double(state.range(0));
    char tmpl[] = "/tmp/tessmux-bench-service.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string link = dir + "/ogd";
    std::vector<std::string> args = {"--rate", "0", "--background", "0", "--dead-time-us", "0"};
    if (state.range(1) > 0) args.insert(args.end(), {"--baud", std::to_string(state.range(1))});
    auto emu = std::make_unique<testutil::Emulator>(link, args);
    if (!emu->started()) {
        state.SkipWithError("the emulator did not start");
        return;
    }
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
    const pid_t service = service_pid(dir + "/state");
    start_full_scale(h);
    std::vector<uint32_t> counts(4096);
    auto total = [&] {
        Mca_Read_Dll(h, 4096, counts.data());
        uint64_t sum = 0;
        for (auto c : counts) sum += c;
        return sum;
    };
    double cpu = 0, wall = 0, waited_ms = 0;
    uint64_t counted = 0, sent = 0, not_counted = 0;
    int truths = 0;
    const auto truth = [&] { return emu->truth(dir + "/truth" + std::to_string(++truths)); };
    for (auto _ : state) {
        // The source off and its last line through: what the port handed over so far is known.
        const testutil::Truth t0 = truth();
        const uint64_t before = total();
        const double c0 = cpu_seconds(service);
        const auto w0 = std::chrono::steady_clock::now();
        emu->cmd("rate " + std::to_string(rate));
        for (int i = 0; i < 20; ++i) { // 2 s of polling every 100 ms, as a controller does
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int32_t live, real;
            Mca_Sts_Dll(h, &live, &real);
            Mca_Read_Dll(h, 4096, counts.data());
        }
        emu->cmd("rate 0");
        cpu += cpu_seconds(service) - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last lines go out
        const testutil::Truth t1 = truth();
        const uint64_t after = total();
        const uint64_t handed = testutil::sum(t1.sent) - testutil::sum(t0.sent);
        sent += handed;
        counted += after - before;
        if (handed > after - before) not_counted += handed - (after - before);
        if (after - before > handed) not_counted += 1000000000; // counted more: never expected
        waited_ms += double(t1.counters.at("waiting_ms") - t0.counters.at("waiting_ms"));
    }
    state.counters["service_cpu_percent"] = 100.0 * cpu / wall;
    state.counters["events_per_s"] = double(counted) / wall;
    state.counters["handed_to_port"] = double(sent);
    state.counters["handed_not_counted"] = double(not_counted);
    state.counters["emulator_waited_percent"] = 100.0 * waited_ms * 1e-3 / wall;
    Mca_Stop_Dll(h);
    Mca_Close_Dll(h);
    emu.reset();
    std::filesystem::remove_all(dir); // the service ends with its folder
}

// Rates: the device's own link (115200 baud carries about 2,500 events/s, paced as the line
// would), then unpaced over the pseudo-terminal up to the highest rate the emulator reaches.
BENCHMARK(ServiceAtRate)
    ->Args({2500, 115200})
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({300000, 0})
    ->Args({1000000, 0})
    ->Args({10000000, 0})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
