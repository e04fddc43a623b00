// SPDX-License-Identifier: Apache-2.0
// Polymon's controller with sixteen modules at once: four spectrometers on serial ports (the
// emulator on pseudo-terminals, through the device service) and twelve simulated modules, all
// connected, started and polled together.
#include "polymon_fixture.h"

#include "support/tessmux_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testutil::Emulator;
using testutil::minus;
using testutil::PolymonFixture;
using testutil::sum;
using testutil::Truth;

constexpr int kSerialModules = 4;
constexpr int kModules = 16;

std::string serialPortSerial(int n) {
    return "5E" + std::to_string(n);
}

// Polls every connected module in turn for about `ms`.
void pollFor(polymon::Controller& c, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        c.pollOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Each serial module holds exactly the events its port delivered while it acquired, whatever the
// other fifteen modules did meanwhile; every simulated module acquires.
TEST(PolymonSerialModules, SixteenModulesOfBothKindsAcquireTogether) {
    testutil::TempDir ports;
    std::string config;
    std::vector<std::string> links;
    for (int n = 1; n <= kSerialModules; ++n) {
        links.push_back(ports.file("usb-OpenGamma_Detector_" + std::to_string(n) + "-if00"));
        config += "[module " + serialPortSerial(n) +
                  "]\nbackend = serial\ndevice = " + links.back() + "\ndead_time_us = 5\n";
    }
    for (int n = kSerialModules + 1; n <= kModules; ++n)
        config += "[module " + testutil::serialOf(n) + "]\nrate = 2000\n";
    PolymonFixture f(config);
    // The serial modules run on the wall clock; the simulated ones too, at their own rate.
    unsetenv("TESSMUX_TIME_SCALE");
    setenv("TESSMUXD", TESSMUXD, 1);

    std::vector<std::unique_ptr<Emulator>> emulators;
    for (int n = 1; n <= kSerialModules; ++n) {
        emulators.push_back(std::make_unique<Emulator>(
            links[std::size_t(n - 1)],
            std::vector<std::string>{"--rate", "0", "--background", "0"}));
        ASSERT_TRUE(emulators.back()->started());
    }
    for (int n = 1; n <= kModules; ++n) {
        f.writeSetup(n, n <= kSerialModules ? serialPortSerial(n) : testutil::serialOf(n),
                     [](mca::McaStatus& r) {
                         r.mode = mca::kModePha;
                         r.phaMemorySize = 4096;
                         r.phaTimeUnit = 6; // seconds
                         r.presetTime = 3600;
                         r.phaStopMode = 0;
                         r.lld = 0;
                         r.uld = 4095;
                     });
    }
    polymon::Controller& c = *f.controller;
    c.startup();
    for (int n = 1; n <= kModules; ++n) ASSERT_TRUE(c.connectModule(n)) << "module " << n;
    c.startAll();

    std::vector<Truth> before;
    for (auto& e : emulators) before.push_back(e->truth(ports.file("truth-before")));
    for (auto& e : emulators) e->cmd("rate 3000");
    pollFor(c, 1500);
    for (auto& e : emulators) e->cmd("rate 0");
    pollFor(c, 500); // the lines under way arrive
    std::vector<Truth> after;
    for (auto& e : emulators) after.push_back(e->truth(ports.file("truth-after")));
    pollFor(c, 100);

    for (int n = 1; n <= kModules; ++n) {
        SCOPED_TRACE("module " + std::to_string(n));
        mca::McaStatus record = mca::defaultStatus();
        auto counts = std::make_unique<acq::Counts>();
        ASSERT_EQ(c.readForSave(n, record, *counts), "");
        EXPECT_GT(record.realTime, 0u);
        std::vector<uint64_t> got(4096);
        for (std::size_t ch = 0; ch < got.size(); ++ch) got[ch] = uint64_t((*counts)[ch]);
        // Channels 0 and 1 of a PHA spectrum carry its live and real time.
        got[0] = got[1] = 0;
        if (n <= kSerialModules) {
            const auto i = std::size_t(n - 1);
            auto expected = minus(after[i].sent, before[i].sent);
            expected[0] = expected[1] = 0;
            EXPECT_GT(sum(expected), 1000u);
            EXPECT_EQ(got, expected);
        } else {
            EXPECT_GT(sum(got), 100u);
        }
    }
    c.shutdown();
    emulators.clear();
}

} // namespace
