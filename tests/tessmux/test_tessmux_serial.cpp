// SPDX-License-Identifier: Apache-2.0
// Modules of the serial backend through libtessmux's exported functions, against tessmux-emulate
// on a real pseudo-terminal: the device service started on demand, the histogram equal to the
// emulator's truth, presets, a killed program, an unplugged device, a port that is not a
// spectrometer, the service's own end.
#include "tessmux/service.h"
#include "tessmux/tessmux.h"

#include "support/tessmux_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testutil::Emulator;
using testutil::minus;
using testutil::sum;
using testutil::Truth;

void sleep_for(std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
}

class SerialModule : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessmux-serial-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TESSMUX_STATE_DIR", (dir_ + "/state").c_str(), 1);
        setenv("TESSMUXD", TESSMUXD, 1);
        unsetenv("TESSMUX_TIME_SCALE");
        link_ = dir_ + "/usb-OpenGamma_Detector-if00";
        config("events");
    }
    void TearDown() override {
        for (int16_t h : opened_) Mca_Close_Dll(h);
        emu_.reset();
        // The service ends when its state folder goes.
        std::filesystem::remove_all(dir_);
    }

    void config(const std::string& output, const std::string& device = "") {
        std::ofstream(dir_ + "/tessmux.conf")
            << "[module 5E1]\nbackend = serial\ndevice = " << (device.empty() ? link_ : device)
            << "\noutput = " << output << "\ndead_time_us = 5\n[module 0000]\n";
        setenv("TESSMUX_CONFIG", (dir_ + "/tessmux.conf").c_str(), 1);
    }

    void emulate(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--rate", "0", "--background", "0"});
        emu_ = std::make_unique<Emulator>(link_, args);
        ASSERT_TRUE(emu_->started());
    }

    int16_t open(const char* serial = "5E1") {
        int16_t h = Mca_Open_Dll(serial);
        if (h >= 0) opened_.push_back(h);
        return h;
    }

    // A PHA acquisition over the whole scale with no preset, from zero.
    void start_full_scale(int16_t h, int memory = 4096) {
        ASSERT_EQ(Mca_Preset_Dll(h, int16_t(memory), 0, 3, 0), 0);
        ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
        ASSERT_EQ(Adc_Uld_Dll(h, 4095), 0);
        ASSERT_EQ(Mca_Clr_Dll(h), 0);
        ASSERT_EQ(Mca_Start_Dll(h), 0);
    }

    std::vector<uint64_t> read(int16_t h, int n = 4096) {
        std::vector<uint32_t> b(size_t(n), 0xdeadbeef);
        EXPECT_EQ(Mca_Read_Dll(h, int16_t(n), b.data()), 0);
        return std::vector<uint64_t>(b.begin(), b.end());
    }

    // The histogram once the service has counted what the port delivered: events in transit
    // (in the port, in the service's queue) still arrive on a loaded machine, so it is read
    // again until it equals the expected one or three seconds pass.
    std::vector<uint64_t> read_settled(int16_t h, const std::vector<uint64_t>& expected) {
        auto got = read(h);
        for (int i = 0; i < 300 && got != expected; ++i) {
            sleep_for(10ms);
            got = read(h);
        }
        return got;
    }

    std::string truth_path() { return dir_ + "/truth" + std::to_string(++truths_); }

    // Runs tessmuxctl with the test's environment; its output, the exit status in *status.
    static std::string ctl(const std::string& args, int* status) {
        std::string out;
        FILE* p = popen((std::string(TESSMUXCTL) + " " + args + " 2>&1").c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        *status = pclose(p);
        return out;
    }

    std::string dir_, link_;
    std::unique_ptr<Emulator> emu_;
    std::vector<int16_t> opened_;
    int truths_ = 0;
};

// Events of a running source reach the module; the emulator stops its source, the last lines are
// let through, and the module holds exactly what the port delivered: garbage and lines cut in
// transit are refused, none of their events counted.
TEST_F(SerialModule, TheHistogramEqualsWhatThePortDelivered) {
    for (const char* output : {"events", "spectrum"}) {
        SCOPED_TRACE(output);
        config(output);
        emulate();
        const int16_t h = open();
        ASSERT_GE(h, 0);
        start_full_scale(h);
        const Truth before = emu_->truth(truth_path());
        emu_->cmd("rate 5000");
        sleep_for(400ms);
        emu_->cmd("garbage 20");
        emu_->cmd("corrupt 5");
        sleep_for(900ms);
        emu_->cmd("rate 0");
        sleep_for(1500ms); // the spectrum output prints its histogram once a second
        const Truth after = emu_->truth(truth_path());
        const auto got = read(h);
        const auto& field = std::string(output) == "events" ? &Truth::sent : &Truth::device;
        const auto expected = minus(after.*field, before.*field);
        EXPECT_GT(sum(expected), 3000u);
        EXPECT_EQ(got, expected);
        if (std::string(output) == "events") {
            EXPECT_GT(after.counters.at("events_lost_corrupt"), 0u); // lost, and not counted
            // The damaged lines are reported in the module's status.
            setenv("TESSMUX_SERIAL_DIR", dir_.c_str(), 1);
            int status = 0;
            const std::string out = ctl("list", &status);
            unsetenv("TESSMUX_SERIAL_DIR");
            const size_t at = out.find("garbled lines ");
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_GT(std::atoi(out.c_str() + at + 14), 0) << out;
            EXPECT_NE(out.find("acquiring"), std::string::npos) << out;
        }
        EXPECT_EQ(Mca_Close_Dll(h), 0);
        opened_.clear();
        emu_.reset();
    }
}

TEST_F(SerialModule, MoreChannelsThanTheDeviceSpreadEveryEventFewerCombineThem) {
    emulate();
    for (int memory : {1024, 8192}) {
        SCOPED_TRACE(memory);
        const int16_t h = open();
        ASSERT_GE(h, 0);
        start_full_scale(h, memory);
        const Truth before = emu_->truth(truth_path());
        emu_->cmd("rate 4000");
        sleep_for(700ms);
        emu_->cmd("rate 0");
        sleep_for(300ms);
        const auto expected = minus(emu_->truth(truth_path()).sent, before.sent);
        const auto got = read(h, memory);
        // Each channel holds the device heights it covers: four of them at 1024 channels, half
        // of one at 8192 (the two halves together hold that height's events).
        if (memory < 4096) {
            const int per = 4096 / memory;
            for (int c = 0; c < memory; ++c) {
                uint64_t covered = 0;
                for (int k = 0; k < per; ++k) covered += expected[size_t(c * per + k)];
                ASSERT_EQ(got[size_t(c)], covered) << c;
            }
        } else {
            for (int d = 0; d < 4096; ++d)
                ASSERT_EQ(got[size_t(2 * d)] + got[size_t(2 * d + 1)], expected[size_t(d)]) << d;
        }
        EXPECT_EQ(sum(got), sum(expected));
        Mca_Stop_Dll(h);
        Mca_Close_Dll(h);
        opened_.clear();
    }
}

struct PresetCase {
    int16_t stop_mode; // 0 real time, 1 live time
    uint32_t preset_ms;
};

class SerialPreset : public SerialModule, public ::testing::WithParamInterface<PresetCase> {};

// The service stops at the preset by itself: within one of its 100 ms ticks for live time (which
// moves with each event's dead time), exactly for real time.
TEST_P(SerialPreset, StopsWithinOnePoll) {
    const auto c = GetParam();
    emulate({"--rate", "0"});
    emu_->cmd("rate 3000");
    const int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 4096, c.preset_ms, 3, c.stop_mode), 0);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    int32_t live = 0, real = 0;
    int status = 0;
    for (int i = 0; i < 400 && status == 0; ++i) {
        sleep_for(10ms);
        status = Mca_Sts_Dll(h, &live, &real);
    }
    ASSERT_EQ(status, 1);
    const int32_t reached = c.stop_mode == 0 ? real : live;
    if (c.stop_mode == 0) {
        EXPECT_EQ(reached, int32_t(c.preset_ms));
    }
    EXPECT_GE(reached, int32_t(c.preset_ms));
    EXPECT_LE(reached, int32_t(c.preset_ms) + 100);
    EXPECT_LT(live, real); // 3000 events/s at 5 µs each
    const auto counts = read(h);
    sleep_for(300ms);
    EXPECT_EQ(read(h), counts); // nothing counted after the stop
}

INSTANTIATE_TEST_SUITE_P(Modes, SerialPreset,
                         ::testing::Values(PresetCase{0, 700}, PresetCase{1, 700}));

TEST_F(SerialModule, AKilledProgramLeavesTheAcquisitionRunningInTheService) {
    emulate();
    emu_->cmd("rate 3000");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        int16_t h = Mca_Open_Dll("5E1");
        char ok = h >= 0 && Mca_Preset_Dll(h, 4096, 0, 3, 0) == 0 && Mca_Clr_Dll(h) == 0 &&
                          Mca_Start_Dll(h) == 0
                      ? 1
                      : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    sleep_for(600ms);
    kill(child, SIGKILL);
    int st;
    waitpid(child, &st, 0);
    const int16_t h = open();
    ASSERT_GE(h, 0);
    int32_t live, real;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0); // still acquiring
    EXPECT_GE(real, 550);
    const uint64_t first = sum(read(h));
    EXPECT_GT(first, 1000u);
    sleep_for(300ms);
    EXPECT_GT(sum(read(h)), first);
}

// The emulator as the device is: a host that does not read makes its writes wait, never drops a
// line at the port. Every event it counts as handed over reaches a reader that comes late, and
// the events of the waiting time are counted as missed, not sent.
TEST_F(SerialModule, TheEmulatorWaitsForASlowReaderAndDropsNoLine) {
    emulate({"--out", "events", "--tx-buffer", "4096"});
    const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    emu_->cmd("rate 200000");
    sleep_for(700ms); // nobody reads: the port and the device's buffer fill up
    std::string bytes;
    const auto drain = [&] {
        char buf[65536];
        for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, size_t(r));
    };
    drain();
    emu_->cmd("rate 0");
    for (int i = 0; i < 30; ++i) {
        sleep_for(20ms);
        drain();
    }
    const Truth truth = emu_->truth(truth_path());
    drain();
    ::close(fd);
    EXPECT_GT(truth.counters.at("events_missed_waiting"), 0u);
    EXPECT_GT(truth.counters.at("waiting_ms"), 100u);
    uint64_t received = 0;
    for (char c : bytes) received += c == ';';
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_GT(received, 1000u);
    EXPECT_EQ(received, sum(truth.sent));
    // Every event the device detected went out: none dropped at the port.
    EXPECT_EQ(sum(truth.device), sum(truth.sent));
}

TEST_F(SerialModule, AnotherProgramCannotOpenTheModuleWhileOneHasIt) {
    emulate();
    ASSERT_GE(open(), 0);
    pid_t child = fork();
    if (child == 0) _exit(Mca_Open_Dll("5E1") == TESSMUX_ERR_BUSY ? 0 : 1);
    int st;
    waitpid(child, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Pulled for five seconds: calls fail within a second as an unplugged module's do, the same port
// behind the same by-id link is taken back, the acquisition goes on and every count the service
// received is kept. Time while the device was away is not measured time.
TEST_F(SerialModule, UnplugAndReplugKeepsEveryCountReceived) {
    emulate();
    const int16_t h = open();
    ASSERT_GE(h, 0);
    start_full_scale(h);
    const Truth before = emu_->truth(truth_path());
    emu_->cmd("rate 3000");
    sleep_for(800ms);
    emu_->cmd("unplug");
    const auto pulled = std::chrono::steady_clock::now();
    int32_t live, real;
    while (Mca_Sts_Dll(h, &live, &real) >= 0 && std::chrono::steady_clock::now() - pulled < 3s)
        sleep_for(10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - pulled, 1s);
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), TESSMUX_ERR_DEVICE);
    uint32_t one;
    EXPECT_EQ(Mca_Read_Dll(h, 1, &one), TESSMUX_ERR_DEVICE);
    sleep_for(5s);
    emu_->cmd("rate 0"); // the freshly powered device comes back with its rate
    emu_->cmd("replug");
    emu_->cmd("rate 3000");
    int status = -1;
    for (int i = 0; i < 400 && status < 0; ++i) {
        sleep_for(10ms);
        status = Mca_Sts_Dll(h, &live, &real);
    }
    ASSERT_EQ(status, 0); // back and still acquiring
    sleep_for(800ms);
    emu_->cmd("rate 0");
    sleep_for(300ms);
    const Truth after = emu_->truth(truth_path());
    const auto expected = minus(after.sent, before.sent);
    EXPECT_EQ(read_settled(h, expected), expected);
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    EXPECT_LT(real, 4000); // about 2 s measured, not the 5 s away
    EXPECT_GE(real, 1500);
}

TEST_F(SerialModule, APortThatIsNotASpectrometerIsRefused) {
    // A pseudo-terminal with nothing behind it: no answer to "read info".
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    ASSERT_EQ(symlink(ptsname(m), link_.c_str()), 0);
    EXPECT_EQ(open(), TESSMUX_ERR_DEVICE);
    close(m);
    // A file, and a path where nothing is.
    std::ofstream(dir_ + "/file") << "x";
    for (const std::string& device : {dir_ + "/file", dir_ + "/missing"}) {
        config("events", device);
        EXPECT_EQ(open(), TESSMUX_ERR_DEVICE) << device;
        // The service's reason reaches the program, naming the device.
        char reason[512];
        ASSERT_GT(Tessmux_Open_Reason(reason, sizeof reason), 0);
        EXPECT_NE(std::string(reason).find(device), std::string::npos) << reason;
    }
    // The simulated modules of the same file are not touched by any of this.
    EXPECT_GE(open("0000"), 0);
}

TEST_F(SerialModule, WhenTheServiceEndsCallsFailAsOnAnUnpluggedModule) {
    emulate();
    const int16_t h = open();
    ASSERT_GE(h, 0);
    start_full_scale(h);
    std::ifstream pidfile(dir_ + "/state/tessmuxd.lock");
    pid_t pid = 0;
    pidfile >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    sleep_for(100ms);
    int32_t live, real;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), TESSMUX_ERR_DEVICE);
    EXPECT_EQ(Mca_Start_Dll(h), TESSMUX_ERR_DEVICE);
    EXPECT_EQ(Mca_Close_Dll(h), 0);
    opened_.clear();
    // Opening again starts a new service that takes the device back.
    EXPECT_GE(open(), 0);
}

// A program of another version of the suite (its request records of another size) is refused
// with the reason, not read misaligned; the service goes on serving this version's programs.
TEST_F(SerialModule, ARequestOfAnotherVersionIsRefusedWithTheReason) {
    emulate();
    const int16_t h = open(); // starts the service
    ASSERT_GE(h, 0);
    const std::string path = dir_ + "/state/tessmuxd.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    tessmux::ServiceRequest req{};
    req.op = uint32_t(tessmux::ServiceOp::Info);
    req.size = sizeof req - 8; // an older, shorter record
    ASSERT_EQ(::send(fd, &req, sizeof req, MSG_NOSIGNAL), ssize_t(sizeof req));
    tessmux::ServiceReply reply{};
    size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t r = ::recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, 0);
        if (r <= 0) break;
        got += size_t(r);
    }
    ASSERT_EQ(got, sizeof reply);
    EXPECT_EQ(reply.result, TESSMUX_ERR_DEVICE);
    EXPECT_NE(std::string(reply.text).find("another version"), std::string::npos) << reply.text;
    char more;
    EXPECT_EQ(::recv(fd, &more, 1, 0), 0) << "the connection is closed";
    ::close(fd);
    int32_t live = 0, real = 0;
    EXPECT_GE(Mca_Sts_Dll(h, &live, &real), 0);
}

// The service itself killed mid-acquisition: the next one takes the module back from the state
// folder with every count the killed one had counted (the source is off for more than the
// second between saves before the kill), the acquisition runs on once the device is back, and
// the events sent while no service ran are neither counted nor measured time.
TEST_F(SerialModule, AKilledServiceLeavesItsAcquisitionToTheNextOne) {
    emulate();
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_full_scale(h);
    const Truth t0 = emu_->truth(truth_path());
    emu_->cmd("rate 3000");
    sleep_for(800ms);
    emu_->cmd("rate 0");
    sleep_for(1500ms); // the last line, then a save
    const Truth before_kill = emu_->truth(truth_path());
    const auto counted = read(h);
    EXPECT_EQ(counted, minus(before_kill.sent, t0.sent));
    int32_t live = 0, real_before = 0;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real_before), 0);

    std::ifstream pidfile(dir_ + "/state/tessmuxd.lock");
    pid_t pid = 0;
    pidfile >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    sleep_for(100ms);
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real_before), TESSMUX_ERR_DEVICE);
    Mca_Close_Dll(h);
    opened_.clear();
    // Events while no service runs: they go to the port, nobody counts them.
    emu_->cmd("rate 3000");
    sleep_for(600ms);
    emu_->cmd("rate 0");
    sleep_for(300ms);
    const Truth while_away = emu_->truth(truth_path());
    EXPECT_GT(sum(minus(while_away.sent, before_kill.sent)), 500u);

    h = open(); // a new service, which takes the module back
    ASSERT_GE(h, 0);
    int32_t real = 0;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0) << "still acquiring";
    // Saved at most a second before the kill: the time measured since is lost with it.
    EXPECT_GT(real, real_before - 1100);
    EXPECT_LT(real, real_before + 300) << "the time without a service is not measured time";
    EXPECT_EQ(read(h), counted);
    emu_->cmd("rate 3000");
    sleep_for(800ms);
    emu_->cmd("rate 0");
    sleep_for(300ms);
    const Truth end = emu_->truth(truth_path());
    auto expected = minus(before_kill.sent, t0.sent);
    const auto after = minus(end.sent, while_away.sent);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] += after[i];
    EXPECT_GT(sum(after), 1000u);
    EXPECT_EQ(read_settled(h, expected), expected);
}

// The device is away when the next service starts: the open fails as an unplugged module's, the
// service keeps the module it took back, and once the device is back the acquisition goes on
// with every count saved.
TEST_F(SerialModule, AKilledServiceLeavesItsAcquisitionForADeviceThatComesBackLater) {
    emulate();
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_full_scale(h);
    const Truth t0 = emu_->truth(truth_path());
    emu_->cmd("rate 3000");
    sleep_for(600ms);
    emu_->cmd("rate 0");
    sleep_for(1500ms);
    const Truth before_kill = emu_->truth(truth_path());
    const auto counted = read(h);
    ASSERT_GT(sum(counted), 1000u);
    std::ifstream pidfile(dir_ + "/state/tessmuxd.lock");
    pid_t pid = 0;
    pidfile >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    Mca_Close_Dll(h);
    opened_.clear();
    emu_->cmd("unplug");
    EXPECT_EQ(open(), TESSMUX_ERR_DEVICE); // a new service, the device away
    emu_->cmd("replug");
    h = -1;
    for (int i = 0; i < 300 && h < 0; ++i) {
        sleep_for(20ms);
        h = open();
    }
    ASSERT_GE(h, 0);
    int32_t live = 0, real = 0;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0) << "acquiring again";
    EXPECT_EQ(read(h), counted);
    const Truth replugged = emu_->truth(truth_path());
    emu_->cmd("rate 3000");
    sleep_for(600ms);
    emu_->cmd("rate 0");
    sleep_for(300ms);
    const Truth end = emu_->truth(truth_path());
    auto expected = minus(before_kill.sent, t0.sent);
    const auto after = minus(end.sent, replugged.sent);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] += after[i];
    EXPECT_GT(sum(after), 1000u);
    EXPECT_EQ(read_settled(h, expected), expected);
}

// A saved state that is damaged is refused whole: the module opens empty, the status and
// tessmuxctl list say why, and the file is kept aside for a look.
TEST_F(SerialModule, ADamagedSavedStateIsRefusedWithItsReason) {
    emulate();
    std::filesystem::create_directories(dir_ + "/state");
    ::chmod((dir_ + "/state").c_str(), 0700);
    {
        std::ofstream f(dir_ + "/state/5E1.saved", std::ios::binary);
        std::string bytes(424 + 4 * 8192 + 4, '\0');
        std::memcpy(bytes.data(), "TSXSAVED\x01\0\0\0\0\x20\0\0", 16);
        f << bytes; // the size of a saved module, its checksum wrong
    }
    const int16_t h = open();
    ASSERT_GE(h, 0);
    EXPECT_EQ(sum(read(h)), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/state/5E1.saved.damaged"));
    setenv("TESSMUX_SERIAL_DIR", dir_.c_str(), 1);
    int status = 0;
    const std::string out = ctl("list", &status);
    unsetenv("TESSMUX_SERIAL_DIR");
    EXPECT_NE(out.find("saved state refused: " + dir_ + "/state/5E1.saved: damaged (checksum)"),
              std::string::npos)
        << out;
}

// From plugging in to a module: tessmuxctl lists the port with what it answers, add writes the
// module's entry into the user's device file (the other serials stay simulated modules), and the
// module opens.
TEST_F(SerialModule, TessmuxctlFindsTheDeviceAndAddsItsModule) {
    const std::string byid = dir_ + "/by-id";
    std::filesystem::create_directory(byid);
    link_ = byid + "/usb-OpenGamma_Detector_E6614-if00";
    emulate();
    unsetenv("TESSMUX_CONFIG");
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("TESSMUX_SERIAL_DIR", byid.c_str(), 1);
    int status = 0;
    std::string out = ctl("list", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(link_), std::string::npos) << out;
    EXPECT_NE(out.find("Open Gamma Detector (firmware 4.2.0)"), std::string::npos) << out;
    EXPECT_NE(out.find("module: -"), std::string::npos) << out;

    out = ctl("add 5e1 " + link_ + " dead_time_us=8", &status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream f(dir_ + "/config/tessmux/tessmux.conf");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("[module 5E1]\nbackend = serial\ndevice = " + link_),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("dead_time_us = 8"), std::string::npos);
    out = ctl("list", &status);
    EXPECT_NE(out.find("module: 5E1"), std::string::npos) << out;
    // Twice, or with a bad option: refused, the file unchanged.
    for (const std::string& bad : {"add 5E1 " + link_, "add 77 " + link_ + " speed=fast",
                                   std::string("add 78 relative/path")}) {
        out = ctl(bad, &status);
        EXPECT_NE(status, 0) << bad;
        std::ifstream again(dir_ + "/config/tessmux/tessmux.conf");
        std::stringstream t2;
        t2 << again.rdbuf();
        EXPECT_EQ(t2.str(), text.str()) << bad;
    }
    EXPECT_GE(open(), 0);
    EXPECT_GE(open("0000"), 0); // still a simulated module
}

#ifdef SPEKTOLA_CLI
// A script's acquisition from an emulated device: the file holds exactly the events the port
// delivered while it ran (the source is switched on and off well inside the preset) and the
// module's live time, less than the real time by the configured dead time per event.
TEST_F(SerialModule, SpektolaCliAcquiresWhatThePortDelivered) {
    emulate();
    {
        const int16_t h = Mca_Open_Dll("5E1"); // the service takes the device now, not mid-run
        ASSERT_GE(h, 0);
        Mca_Close_Dll(h);
    }
    const std::string out = dir_ + "/run.spe";
    const std::string command = std::string(SPEKTOLA_CLI) +
                                " acquire --serial 5E1 --preset 5 --real --channels 4096 --lld 0 "
                                "--uld 4095 " +
                                out + " > " + dir_ + "/cli.log 2>&1";
    std::thread cli([&] { EXPECT_EQ(std::system(command.c_str()), 0); });
    // The first progress line comes once the acquisition runs.
    for (int i = 0; i < 500; ++i) {
        std::ifstream log(dir_ + "/cli.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (text.find("left") != std::string::npos) break;
        sleep_for(20ms);
    }
    sleep_for(300ms);
    const Truth before = emu_->truth(truth_path());
    emu_->cmd("rate 4000");
    sleep_for(1000ms);
    emu_->cmd("rate 0");
    sleep_for(300ms); // the line being filled goes out
    const Truth after = emu_->truth(truth_path());
    cli.join();
    {
        // The device reports no dead time: the file's remarks say the live time is estimated.
        std::ifstream whole(out);
        const std::string text((std::istreambuf_iterator<char>(whole)),
                               std::istreambuf_iterator<char>());
        const size_t remarks = text.find("$SPEC_REM:");
        ASSERT_NE(remarks, std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("Live time is estimated: real time less 5 \xC2\xB5s per event (the "
                            "detector reports no dead time)",
                            remarks),
                  std::string::npos)
            << text.substr(0, 400);
    }
    std::ifstream f(out);
    std::string word;
    while (f >> word && word != "$DATA:") {
    }
    int first = -1, last = -1;
    f >> first >> last;
    ASSERT_EQ(first, 0);
    ASSERT_EQ(last, 4095);
    std::vector<uint64_t> got(4096);
    for (auto& c : got) f >> c;
    auto expected = minus(after.sent, before.sent);
    EXPECT_GT(sum(expected), 2000u);
    // Channel 0 of a PHA spectrum carries its live time in the suite's files.
    expected[0] = got[0] = 0;
    EXPECT_EQ(got, expected);
}
#endif

} // namespace
