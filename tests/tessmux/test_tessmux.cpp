// SPDX-License-Identifier: Apache-2.0
// libtessmux through its exported functions only, with tessmuxctl for the manual clock, source
// changes and faults. Every test has its own state folder and runs on the manual clock with a
// fixed seed, so results are reproducible and parallel runs do not meet.
#include "tessmux/tessmux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Tessmux : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessmux-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TESSMUX_STATE_DIR", dir_.c_str(), 1);
        setenv("TESSMUX_TIME_SCALE", "manual", 1);
        setenv("TESSMUX_SEED", "12345", 1);
        unsetenv("TESSMUX_CONFIG");
    }
    void TearDown() override {
        for (int16_t h : opened_) Mca_Close_Dll(h);
        std::filesystem::remove_all(dir_);
    }

    int16_t open(const char* serial = "0000") {
        int16_t h = Mca_Open_Dll(serial);
        if (h >= 0) opened_.push_back(h);
        return h;
    }

    void config(const std::string& text) {
        std::string path = dir_ + "/tessmux.conf";
        std::ofstream(path) << text;
        setenv("TESSMUX_CONFIG", path.c_str(), 1);
    }

    // Runs tessmuxctl with the test's environment; returns its output, status in *status.
    std::string ctl(const std::string& args, int* status = nullptr) {
        std::string out;
        FILE* p = popen((std::string(TESSMUXCTL) + " " + args + " 2>&1").c_str(), "r");
        char buf[4096];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int st = p ? pclose(p) : -1;
        if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return out;
    }

    void advance(double seconds) {
        int st;
        std::string out = ctl("advance " + std::to_string(seconds), &st);
        ASSERT_EQ(st, 0) << out;
    }

    static std::vector<uint32_t> read(int16_t h, int n) {
        std::vector<uint32_t> v(n, 0xDEADBEEF);
        EXPECT_EQ(Mca_Read_Dll(h, int16_t(n), v.data()), 0);
        return v;
    }

    static uint64_t sum(const std::vector<uint32_t>& v, int lo = 0, int hi = -1) {
        if (hi < 0) hi = int(v.size()) - 1;
        return std::accumulate(v.begin() + lo, v.begin() + hi + 1, uint64_t(0));
    }

    // Channel of the highest count in [lo, hi].
    static int peak(const std::vector<uint32_t>& v, int lo, int hi) {
        return int(std::max_element(v.begin() + lo, v.begin() + hi + 1) - v.begin());
    }

    // Centroid of a peak in [lo, hi]: the window of +-width channels starts at the highest
    // count and follows the centroid until it settles.
    static double centroid(const std::vector<uint32_t>& v, int lo, int hi, int width) {
        double centre = peak(v, lo, hi);
        for (int i = 0; i < 8; ++i) {
            int mid = int(std::lround(centre));
            double s = 0, w = 0;
            for (int c = std::max(0, mid - width); c <= std::min(int(v.size()) - 1, mid + width);
                 ++c)
                s += double(c) * v[c], w += v[c];
            centre = s / w;
        }
        return centre;
    }

    // Starts a PHA acquisition with wide-open discriminators.
    static void start_pha(int16_t h, uint32_t preset, int16_t unit = 6, int16_t stop = 1,
                          int16_t memory = 4096) {
        ASSERT_EQ(Adc_Lld_Dll(h, 0), 0);
        ASSERT_EQ(Adc_Uld_Dll(h, 4095), 0);
        ASSERT_EQ(Mca_Preset_Dll(h, memory, preset, unit, stop), 0);
        ASSERT_EQ(Mca_Start_Dll(h), 0);
    }

    // Runs f in a child process; returns its exit code (f's result).
    template <class F> static int in_child(F f) {
        pid_t pid = fork();
        if (pid == 0) _exit(f());
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    std::string dir_;
    std::vector<int16_t> opened_;
};

TEST_F(Tessmux, OpenAndCloseGiveAndReleaseHandles) {
    int16_t a = open("0000");
    int16_t b = open("00000000");
    int16_t c = open("abc123");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_LT(Mca_Open_Dll("ABC123"), 0) << "serials are case-insensitive; the module is open";
    EXPECT_EQ(Mca_Close_Dll(b), 0);
    EXPECT_LT(Mca_Close_Dll(b), 0) << "closing twice";
    int32_t live, real;
    EXPECT_LT(Mca_Sts_Dll(b, &live, &real), 0) << "a closed handle is unknown";
    EXPECT_LT(Mca_Close_Dll(12345), 0);
    int16_t again = open("00000000");
    EXPECT_GE(again, 0) << "a closed module opens again";

    char version[128];
    std::memset(version, 'x', sizeof version);
    EXPECT_EQ(Tessmux_Ver_Dll(version), 0);
    EXPECT_GT(strnlen(version, sizeof version), 0u);
    EXPECT_LT(strnlen(version, sizeof version), 128u);
    EXPECT_EQ(Mca_Dll_Loop(16), 0);
}

TEST_F(Tessmux, BadSerialNumbersAreRefused) {
    const char* bad[] = {"", "XYZ", "0123456789ABCDEF", "12 3", "-1", "0x12", "12\n"};
    for (const char* s : bad) EXPECT_LT(Mca_Open_Dll(s), 0) << '"' << s << '"';
    EXPECT_LT(Mca_Open_Dll(nullptr), 0);
    // Fifteen digits is the longest serial; a text without a NUL in its first 16 bytes is bad.
    EXPECT_GE(open("0123456789ABCDE"), 0);
    char unterminated[16];
    std::memset(unterminated, '7', sizeof unterminated);
    EXPECT_LT(Mca_Open_Dll(unterminated), 0);
}

TEST_F(Tessmux, BadArgumentsGiveNegativeResultsAndChangeNothing) {
    int16_t h = open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 2048, 50, 6, 0), 0);
    const uint32_t huge = 2000000001u, minus_one = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"LLD -1", Adc_Lld_Dll(h, -1)},
        {"LLD 4096", Adc_Lld_Dll(h, 4096)},
        {"ULD 5000", Adc_Uld_Dll(h, 5000)},
        {"ZERO -300", Adc_Zero_Dll(h, -300)},
        {"PHA memory 1000", Mca_Preset_Dll(h, 1000, 10, 6, 1)},
        {"PHA memory 0", Mca_Preset_Dll(h, 0, 10, 6, 1)},
        {"PHA memory -8192", Mca_Preset_Dll(h, -8192, 10, 6, 1)},
        {"PHA memory 16384", Mca_Preset_Dll(h, 16384, 10, 6, 1)},
        {"PHA preset huge", Mca_Preset_Dll(h, 4096, huge, 6, 1)},
        {"PHA preset -1", Mca_Preset_Dll(h, 4096, minus_one, 6, 1)},
        {"PHA unit -1", Mca_Preset_Dll(h, 4096, 10, -1, 1)},
        {"PHA unit 9", Mca_Preset_Dll(h, 4096, 10, 9, 1)},
        {"PHA stop mode 2", Mca_Preset_Dll(h, 4096, 10, 6, 2)},
        {"MCS mode 2", Mcs_Preset_Dll(h, 2, 1024, 6, 1, 10)},
        {"MCS memory 100", Mcs_Preset_Dll(h, 0, 100, 6, 1, 10)},
        {"MCS dwell 0", Mcs_Preset_Dll(h, 0, 1024, 6, 0, 10)},
        {"MCS dwell -5", Mcs_Preset_Dll(h, 0, 1024, 6, -5, 10)},
        {"MCS unit 9", Mcs_Preset_Dll(h, 0, 1024, 9, 1, 10)},
        {"MCS sweeps huge", Mcs_Preset_Dll(h, 0, 1024, 6, 1, minus_one)},
        {"read 0 channels", Mca_Read_Dll(h, 0, nullptr)},
        {"read -1 channels", Mca_Read_Dll(h, -1, nullptr)},
        {"read 8193 channels", Mca_Read_Dll(h, 8193, nullptr)},
        {"read into null", Mca_Read_Dll(h, 16, nullptr)},
        {"status into null", Mca_Sts_Dll(h, nullptr, nullptr)},
        {"version into null", Tessmux_Ver_Dll(nullptr)},
        {"loop count 0", Mca_Dll_Loop(0)},
        {"start unknown handle", Mca_Start_Dll(-7)},
        {"dead time unknown handle", Mca_DTime(999)},
    };
    for (const auto& c : cases) EXPECT_LT(c.result, 0) << c.what;

    // The preset given before the bad calls still holds: 50 s of real time in 2048 channels.
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    advance(80);
    int32_t live = 0, real = 0;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    EXPECT_EQ(real, 50);
    EXPECT_GT(sum(read(h, 2048)), 0u);
    EXPECT_EQ(sum(read(h, 4096), 2048, 4095), 0u) << "channels above the memory size read as 0";
}

struct PresetCase {
    int16_t unit;
    int16_t stop_mode; // 0 real, 1 live
    uint32_t preset;
    double seconds; // what the preset amounts to
};

class PhaPreset : public Tessmux, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PhaPreset, StopsAtTheLiveOrRealTimePreset) {
    const PresetCase p = GetParam();
    // A high rate makes live and real time differ clearly (about 20 % dead time).
    config("[module 0000]\nsource = Cs-137\nrate = 50000\nbackground = 0\n");
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_pha(h, p.preset, p.unit, p.stop_mode);
    advance(p.seconds * 0.5);
    int32_t live = -1, real = -1;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 0) << "acquiring half way";
    EXPECT_LE(live, real);
    EXPECT_GT(Mca_DTime(h), 100);
    advance(p.seconds * 2);
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 1) << "stopped at the preset";
    EXPECT_EQ(p.stop_mode == 1 ? live : real, int32_t(p.preset));
    if (p.preset >= 20) { // coarse units round the times too much for the ratio
        EXPECT_NEAR(double(live) / real, 1.0 / 1.25, 0.01) << "non-paralysable, 5 us per event";
    }
    EXPECT_EQ(Mca_DTime(h), 0) << "no dead time while stopped";
    // Stopped means stopped: the counts no longer grow.
    uint64_t before = sum(read(h, 4096));
    advance(10);
    EXPECT_EQ(sum(read(h, 4096)), before);
}

INSTANTIATE_TEST_SUITE_P(Units, PhaPreset,
                         ::testing::Values(PresetCase{6, 1, 20, 20.0}, PresetCase{6, 0, 20, 20.0},
                                           PresetCase{4, 1, 1500, 15.0},
                                           PresetCase{3, 0, 7000, 7.0}, PresetCase{7, 1, 2, 20.0},
                                           // EXT: the default external clock of 1 kHz
                                           PresetCase{8, 0, 9000, 9.0}),
                         [](const ::testing::TestParamInfo<PresetCase>& info) {
                             return "unit" + std::to_string(info.param.unit) +
                                    (info.param.stop_mode ? "_live" : "_real");
                         });

TEST_F(Tessmux, StopClearAndRestart) {
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_pha(h, 1000);
    advance(30);
    ASSERT_GT(sum(read(h, 4096)), 0u);
    ASSERT_EQ(Mca_Stop_Dll(h), 0);
    int32_t live, real;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    EXPECT_EQ(real, 30);

    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    EXPECT_EQ(sum(read(h, 4096)), 0u);
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(real, 0);

    // Start continues from zero; a clear while acquiring keeps acquiring.
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    advance(5);
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    EXPECT_EQ(real, 0);
    advance(4);
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    EXPECT_EQ(real, 4);
}

TEST_F(Tessmux, CountsFollowTheModelWithPoissonStatistics) {
    // Without background every Cs-137 event lands on the 0..2048 keV scale.
    config("[module 0000]\nsource = Cs-137\nrate = 10000\nbackground = 0\n");
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_pha(h, 100);
    advance(200);
    int32_t live, real;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    auto v = read(h, 4096);
    // 10^6 expected counts in 100 s of live time: Poisson sigma 1000.
    EXPECT_NEAR(double(sum(v)), 1e6, 5000);
    // Photopeak at 661.7 keV / 0.5 keV per channel, FWHM about 7 %.
    int top = peak(v, 1000, 2000);
    EXPECT_NEAR(top, 1323, 3);
    double half = v[top] / 2.0;
    int lo = top, hi = top;
    while (v[lo] > half) --lo;
    while (v[hi] > half) ++hi;
    EXPECT_NEAR((hi - lo) * 0.5 / 661.7, 0.07, 0.01);
    // Compton edge at 477 keV: the continuum below it is much higher than the valley between
    // edge and photopeak.
    EXPECT_GT(sum(v, 700, 850), 2 * sum(v, 1060, 1210));

    // Dispersion: in MCS mode every channel counts the same rate, so the channel contents are
    // one Poisson sample repeated; their variance equals their mean.
    ASSERT_EQ(Mcs_Preset_Dll(h, 0, 4096, 3, 10, 1), 0);
    ASSERT_EQ(Mcs_Start_Dll(h), 0);
    advance(41);
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    auto m = read(h, 4096);
    double mean = double(sum(m)) / 4096, var = 0;
    for (uint32_t c : m) var += (c - mean) * (c - mean);
    var /= 4095;
    EXPECT_NEAR(mean, 10000 * 0.01 / 1.05, 1.0) << "10 ms dwell, 5 % dead time";
    EXPECT_NEAR(var / mean, 1.0, 0.1);
}

TEST_F(Tessmux, McsSweepsWithDwellAndPresetSweeps) {
    int16_t h = open();
    ASSERT_GE(h, 0);
    // 256 channels of 10 ms: a sweep takes 2.56 s; 5 sweeps.
    ASSERT_EQ(Mcs_Preset_Dll(h, 0, 256, 3, 10, 5), 0);
    ASSERT_EQ(Mcs_Start_Dll(h), 0);
    advance(1.285);
    int32_t sweeps = -1, channel = -1;
    EXPECT_EQ(Mca_Sts_Dll(h, &sweeps, &channel), 0);
    EXPECT_EQ(sweeps, 0);
    EXPECT_EQ(channel, 128);
    auto part = read(h, 256);
    EXPECT_GT(sum(part, 0, 127), 0u);
    EXPECT_EQ(sum(part, 129, 255), 0u) << "channels after the sweep position are still empty";
    advance(5.12);
    EXPECT_EQ(Mca_Sts_Dll(h, &sweeps, &channel), 0);
    EXPECT_EQ(sweeps, 2);
    EXPECT_EQ(channel, 128);
    advance(100);
    EXPECT_EQ(Mca_Sts_Dll(h, &sweeps, &channel), 1);
    EXPECT_EQ(sweeps, 5);
    EXPECT_EQ(channel, 0);
    uint64_t summed = sum(read(h, 256));

    // MCSR: each sweep replaces the last, so the memory holds one sweep's counts.
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Mcs_Preset_Dll(h, 1, 256, 3, 10, 5), 0);
    ASSERT_EQ(Mcs_Start_Dll(h), 0);
    advance(100);
    EXPECT_EQ(Mca_Sts_Dll(h, &sweeps, &channel), 1);
    uint64_t replaced = sum(read(h, 256));
    EXPECT_NEAR(double(summed) / double(replaced), 5.0, 0.5);

    // Starting PHA clears the MCS data.
    start_pha(h, 10);
    EXPECT_EQ(sum(read(h, 4096)), 0u);
}

TEST_F(Tessmux, DeadTimeRisesWithRate) {
    const double rates[] = {1000, 10000, 50000, 200000};
    int32_t previous = -1;
    for (double rate : rates) {
        config("[module 0000]\nsource = Cs-137\nbackground = 0\nrate = " + std::to_string(rate) +
               "\n");
        int16_t h = open();
        ASSERT_GE(h, 0);
        start_pha(h, 1000);
        advance(1);
        int32_t dt = Mca_DTime(h);
        double x = rate * 5e-6;
        EXPECT_NEAR(dt, 1000 * x / (1 + x), 1) << rate;
        EXPECT_GT(dt, previous);
        previous = dt;
        ASSERT_EQ(Mca_Stop_Dll(h), 0);
        ASSERT_EQ(Mca_Close_Dll(h), 0);
        opened_.clear();
    }
}

TEST_F(Tessmux, DiscriminatorsCutAndZeroShifts) {
    config("[module 0000]\nsource = Cs-137\nrate = 20000\nbackground = 0\n");
    int16_t h = open();
    ASSERT_GE(h, 0);
    // The window cuts into the Cs-137 photopeak at 1323.
    ASSERT_EQ(Adc_Lld_Dll(h, 1000), 0);
    ASSERT_EQ(Adc_Uld_Dll(h, 1330), 0);
    ASSERT_EQ(Mca_Preset_Dll(h, 8192, 100, 6, 1), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    advance(200);
    auto v = read(h, 8192);
    // On 8192 channels the 0..4095 scale doubles: channels 2000..2661 hold counts.
    EXPECT_EQ(sum(v, 0, 1999), 0u);
    EXPECT_EQ(sum(v, 2662, 8191), 0u);
    EXPECT_GT(v[2000], 0u);
    EXPECT_GT(v[2661], 1000u);

    // Wide open: centroids sit half a channel above the peak centre (channel c holds [c, c+1)).
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Adc_Uld_Dll(h, 4095), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    advance(200);
    EXPECT_NEAR(centroid(read(h, 8192), 2000, 4001, 80), 2 * 1323.3 + 0.5, 3);

    // ZERO 200 steps higher moves everything up by 20 steps of the 0..4095 scale.
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Adc_Zero_Dll(h, 2970), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    advance(200);
    EXPECT_NEAR(centroid(read(h, 8192), 2000, 4001, 80), 2 * 1343.3 + 0.5, 3);
}

TEST_F(Tessmux, StateIsSharedWithOtherProcessesAndOutlivesThem) {
    // A child opens the module, starts it and dies without closing it.
    int rc = in_child([] {
        int16_t h = Mca_Open_Dll("0000");
        if (h < 0) return 1;
        if (Mca_Preset_Dll(h, 4096, 500, 6, 0) || Mca_Start_Dll(h)) return 2;
        kill(getpid(), SIGKILL);
        return 3;
    });
    EXPECT_EQ(rc, -1) << "the child was killed";
    advance(60);
    // The crash released the module, and it went on acquiring meanwhile.
    int16_t h = open();
    ASSERT_GE(h, 0);
    int32_t live, real;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    EXPECT_EQ(real, 60);
    auto mine = read(h, 4096);
    EXPECT_GT(sum(mine), 0u);

    // tessmuxctl sees the same module, open by this process.
    std::string shown = ctl("show 0000");
    EXPECT_NE(shown.find("open_by: " + std::to_string(getpid())), std::string::npos) << shown;
    EXPECT_NE(shown.find("total_counts: " + std::to_string(sum(mine))), std::string::npos) << shown;
    EXPECT_NE(ctl("list").find("acquiring"), std::string::npos);

    // Another process finds it as this one leaves it.
    ASSERT_EQ(Mca_Stop_Dll(h), 0);
    ASSERT_EQ(Mca_Close_Dll(h), 0);
    opened_.clear();
    uint64_t expected = sum(mine);
    rc = in_child([expected] {
        int16_t c = Mca_Open_Dll("0000");
        int32_t l, r;
        std::vector<uint32_t> v(4096);
        if (c < 0 || Mca_Sts_Dll(c, &l, &r) != 1 || r != 60) return 1;
        if (Mca_Read_Dll(c, 4096, v.data()) != 0) return 2;
        return std::accumulate(v.begin(), v.end(), uint64_t(0)) == expected ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(Tessmux, OneProcessAtATimeHasAModuleOpen) {
    int16_t h = open("1234");
    ASSERT_GE(h, 0);
    EXPECT_EQ(Mca_Open_Dll("1234"), TESSMUX_ERR_BUSY) << "this process already has it";
    EXPECT_EQ(in_child([] { return Mca_Open_Dll("1234") == TESSMUX_ERR_BUSY ? 0 : 1; }), 0);
    EXPECT_EQ(in_child([] { return Mca_Open_Dll("5678") >= 0 ? 0 : 1; }), 0)
        << "other modules are free";
    int32_t l, r;
    EXPECT_EQ(in_child([h, &l, &r] { return Mca_Sts_Dll(h, &l, &r) < 0 ? 0 : 1; }), 0)
        << "a handle does not pass to a forked child";
    ASSERT_EQ(Mca_Close_Dll(h), 0);
    opened_.clear();
    EXPECT_EQ(in_child([] { return Mca_Open_Dll("1234") >= 0 ? 0 : 1; }), 0);
}

TEST_F(Tessmux, OpenFailsTheConfiguredNumberOfTimes) {
    config("[module 0000]\nfault = open_fail:2\n");
    EXPECT_LT(Mca_Open_Dll("0000"), 0);
    EXPECT_LT(Mca_Open_Dll("0000"), 0);
    EXPECT_GE(open("0000"), 0);
    // And again through tessmuxctl.
    Mca_Close_Dll(opened_.back());
    opened_.clear();
    int st;
    ctl("fault 0000 open_fail=1", &st);
    ASSERT_EQ(st, 0);
    EXPECT_LT(Mca_Open_Dll("0000"), 0);
    EXPECT_GE(open("0000"), 0);
}

TEST_F(Tessmux, UnpluggedModuleAnswersNegatively) {
    config("[module *]\nfault = unplug_after:5\n");
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_pha(h, 100);
    advance(3);
    int32_t live = 7, real = 7;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    advance(10);
    live = real = 7;
    std::vector<uint32_t> buf(16, 42);
    EXPECT_LT(Mca_Sts_Dll(h, &live, &real), 0);
    EXPECT_EQ(live, 7) << "outputs untouched";
    EXPECT_LT(Mca_Read_Dll(h, 16, buf.data()), 0);
    EXPECT_EQ(buf[0], 42u) << "buffer untouched";
    EXPECT_LT(Mca_DTime(h), 0);
    EXPECT_LT(Mca_Start_Dll(h), 0);
    EXPECT_LT(Mca_Clr_Dll(h), 0);
    EXPECT_EQ(Mca_Close_Dll(h), 0);
    opened_.clear();
    EXPECT_LT(Mca_Open_Dll("0000"), 0) << "not on the bus";
    EXPECT_NE(ctl("list").find("unplugged"), std::string::npos);

    int st;
    ctl("fault 0000 replug", &st);
    ASSERT_EQ(st, 0);
    h = open();
    ASSERT_GE(h, 0);
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1) << "stopped where it dropped out";
    EXPECT_EQ(real, 5);

    ctl("fault 0000 unplug", &st);
    ASSERT_EQ(st, 0);
    EXPECT_LT(Mca_Sts_Dll(h, &live, &real), 0);
}

TEST_F(Tessmux, DeadTimeFaultReportsMoreThanAHundredPercent) {
    config("[module 0000]\nfault = dead_time:1500\n[module 0001]\n");
    int16_t h = open("0000");
    ASSERT_GE(h, 0);
    EXPECT_EQ(Mca_DTime(h), 1500);
    int st;
    ctl("fault 0000 dead_time=0", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(Mca_DTime(h), 0);
    EXPECT_LT(Mca_Open_Dll("0002"), 0) << "the configuration lists no such module";
}

TEST_F(Tessmux, BadConfigurationRefusesToOpen) {
    config("[module 0000]\nsource = Unobtainium-1\n");
    EXPECT_LT(Mca_Open_Dll("0000"), 0);
    int st;
    std::string out = ctl("check", &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("line 2"), std::string::npos) << out;
}

// Each failed open says why, for the thread that called it; a successful open clears it, and a
// short buffer gets the sentence cut with its whole length returned.
TEST_F(Tessmux, AFailedOpenSaysWhy) {
    const auto reason = [] {
        char text[256];
        const int32_t n = Tessmux_Open_Reason(text, sizeof text);
        EXPECT_EQ(n, int32_t(strnlen(text, sizeof text)));
        return std::string(text);
    };
    ASSERT_GE(open("1234"), 0);
    EXPECT_EQ(reason(), "");
    struct Case {
        const char* serial;
        const char* config;
        const char* says;
    } cases[] = {
        {"12 3", nullptr, "not 1 to 15 hexadecimal digits"},
        {"1234", nullptr, "already open"},
        {"0000", "[module 0000]\nsource = Unobtainium-1\n", "tessmux.conf: "},
    };
    for (const Case& c : cases) {
        if (c.config) config(c.config);
        EXPECT_LT(Mca_Open_Dll(c.serial), 0) << c.serial;
        EXPECT_NE(reason().find(c.says), std::string::npos) << c.serial << ": " << reason();
    }
    std::string other;
    std::thread([&] {
        char text[8] = "x";
        Tessmux_Open_Reason(text, sizeof text);
        other = text;
    }).join();
    EXPECT_EQ(other, "") << "the reason is the calling thread's";

    char cut[6];
    EXPECT_EQ(Tessmux_Open_Reason(cut, sizeof cut), int32_t(reason().size()));
    EXPECT_EQ(std::string(cut), reason().substr(0, 5));
    EXPECT_LT(Tessmux_Open_Reason(nullptr, 10), 0);
    EXPECT_LT(Tessmux_Open_Reason(cut, 0), 0);
}

TEST_F(Tessmux, SameSeedSameSpectrum) {
    auto run = [&](const char* seed) {
        setenv("TESSMUX_SEED", seed, 1);
        ctl("reset 0000");
        int16_t h = Mca_Open_Dll("0000");
        EXPECT_GE(h, 0);
        start_pha(h, 100);
        advance(20);
        advance(0.5);
        auto v = read(h, 4096);
        Mca_Close_Dll(h);
        return v;
    };
    auto a = run("7");
    auto b = run("7");
    auto c = run("8");
    EXPECT_GT(sum(a), 0u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// Without TESSMUX_STATE_DIR and XDG_RUNTIME_DIR the modules live in the shared temporary folder,
// where anyone may have made "tessmux-<uid>" first. Modules open all the same, from a private
// folder in the home, and `tessmuxctl check` names the taken folder and what to do.
TEST_F(Tessmux, ATakenSharedFolderFallsBackToAPrivateOne) {
    struct Case {
        const char* what;
        void (*take)(const std::string& path, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"a file", [](const std::string& p, const std::string&) { std::ofstream(p) << "x"; }},
        {"a link to another folder",
         [](const std::string& p, const std::string& e) {
             std::filesystem::create_directory(e);
             std::filesystem::create_directory_symlink(e, p);
         }},
        {"another user's folder",
         [](const std::string& p, const std::string&) {
             std::filesystem::create_directory(p);
             // Only root can give a folder away; otherwise the other cases stand for it.
             if (getuid() == 0) {
                 ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
             }
         }},
    };
    const std::string tmp = dir_ + "/tmp", home = dir_ + "/home";
    // The environment of the other tests comes back afterwards.
    struct Saved {
        std::vector<std::pair<std::string, std::optional<std::string>>> vars;
        Saved() {
            for (const char* n : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
                const char* v = std::getenv(n);
                vars.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            }
        }
        ~Saved() {
            for (const auto& [n, v] : vars)
                v ? setenv(n.c_str(), v->c_str(), 1) : unsetenv(n.c_str());
        }
    } saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tmp);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(tmp);
        std::filesystem::create_directories(home);
        const std::string shared = tmp + "/tessmux-" + std::to_string(getuid());
        c.take(shared, dir_ + "/elsewhere");
        if (std::string(c.what) == "another user's folder" && getuid() != 0) continue;
        unsetenv("TESSMUX_STATE_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        const int16_t h = Mca_Open_Dll("0000");
        EXPECT_GE(h, 0);
        if (h >= 0) Mca_Close_Dll(h);
        EXPECT_TRUE(std::filesystem::exists(home + "/.cache/tessmux/0000.state"));
        const std::string out = ctl("check");
        EXPECT_NE(out.find(shared + " is not this user's own folder"), std::string::npos) << out;
        EXPECT_NE(out.find("set TESSMUX_STATE_DIR"), std::string::npos) << out;
    }
    setenv("TESSMUX_STATE_DIR", dir_.c_str(), 1);
}

TEST_F(Tessmux, CorruptOrForeignStateIsReplaced) {
    const std::string path = dir_ + "/0000.state";
    auto acquire_and_close = [&] {
        int16_t h = Mca_Open_Dll("0000");
        ASSERT_GE(h, 0);
        start_pha(h, 100);
        advance(10);
        ASSERT_EQ(Mca_Close_Dll(h), 0);
    };
    using Damage = void (*)(const std::string&);
    const Damage damages[] = {
        [](const std::string& p) { std::filesystem::resize_file(p, 100); },
        [](const std::string& p) {
            std::ofstream f(p, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 40000; ++i) f.put(char(i * 7));
        },
        [](const std::string& p) { // one flipped byte in the header
            std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(200);
            f.put('\x55');
        },
        [](const std::string& p) { // one changed byte in the counts (the last 4 x 8192 bytes)
            const auto size = std::filesystem::file_size(p);
            std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
            f.seekg(std::streamoff(size - 4 * 8192 + 4 * 700 + 1));
            const char c = char(f.get());
            f.seekp(std::streamoff(size - 4 * 8192 + 4 * 700 + 1));
            f.put(char(c ^ 0x40));
        },
        [](const std::string& p) { // replaced by a new file that anyone may read
            std::filesystem::remove(p);
            const mode_t mask = umask(022);
            {
                std::ofstream f(p, std::ios::binary);
                for (int i = 0; i < 40000; ++i) f.put(char(i * 3));
            }
            umask(mask);
        },
        [](const std::string& p) {
            std::filesystem::remove(p);
            std::filesystem::create_symlink("/etc/passwd", p);
        },
        [](const std::string& p) {
            std::filesystem::remove(p);
            std::filesystem::create_directory(p);
        },
    };
    for (Damage damage : damages) {
        acquire_and_close();
        damage(path);
        int16_t h = Mca_Open_Dll("0000");
        ASSERT_GE(h, 0);
        int32_t live = -1, real = -1;
        EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1) << "a fresh module";
        EXPECT_EQ(real, 0);
        EXPECT_EQ(sum(read(h, 4096)), 0u);
        ASSERT_EQ(Mca_Close_Dll(h), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(std::filesystem::status(path).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// The state file keeps the standard CRC-32 over the whole file with its CRC field (bytes 16..19)
// as zero, so a file is read alike by every version of the library; a change made by another
// process while this one has the module open is caught at the next call, as at an open.
TEST_F(Tessmux, StateCrcIsTheStandardOneAndOutsideChangesAreCaught) {
    const std::string path = dir_ + "/0000.state";
    int16_t h = Mca_Open_Dll("0000");
    ASSERT_GE(h, 0);
    start_pha(h, 100);
    advance(10);
    int32_t live = -1, real = -1;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    auto fileBytes = [&] {
        std::ifstream f(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
    };
    std::vector<unsigned char> bytes = fileBytes();
    ASSERT_GT(bytes.size(), 4u * 8192u);
    uint32_t stored = 0;
    std::memcpy(&stored, bytes.data() + 16, 4);
    std::fill(bytes.begin() + 16, bytes.begin() + 20, 0);
    uint32_t crc = 0xFFFFFFFFu; // bit by bit, reflected polynomial 0xEDB88320
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    EXPECT_EQ(stored, ~crc);

    { // one count changed by someone else while the module is open
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        const auto at = std::streamoff(bytes.size() - 4 * 8192 + 4 * 700 + 1);
        f.seekg(at);
        const char c = char(f.get());
        f.seekp(at);
        f.put(char(c ^ 0x40));
    }
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1) << "a fresh module";
    EXPECT_EQ(real, 0);
    ASSERT_EQ(Mca_Close_Dll(h), 0);
}

TEST_F(Tessmux, WallClockIsScaled) {
    setenv("TESSMUX_TIME_SCALE", "1000", 1);
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_pha(h, 1000, 6, 0);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int32_t live, real;
    ASSERT_EQ(Mca_Sts_Dll(h, &live, &real), 0);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(real, 29);
    EXPECT_LE(real, int32_t(elapsed * 1000) + 1);
    setenv("TESSMUX_TIME_SCALE", "fast", 1);
    EXPECT_LT(Mca_Open_Dll("0001"), 0) << "a bad scale is an error, not a guess";
}

TEST_F(Tessmux, HpgeDetectorAndSourceChange) {
    config("[module 0000]\nsource = Co-60\ndetector = hpge\nrate = 20000\nbackground = 0\n");
    int16_t h = open();
    ASSERT_GE(h, 0);
    start_pha(h, 100);
    advance(200);
    auto v = read(h, 4096);
    EXPECT_NEAR(peak(v, 2200, 2500), 2346, 1); // 1173.2 keV
    EXPECT_NEAR(peak(v, 2600, 2800), 2665, 1); // 1332.5 keV
    int top = peak(v, 2600, 2800);
    EXPECT_LT(v[top + 5], v[top] / 10) << "HPGe peaks are a few channels wide";

    // tessmuxctl swaps the source of the running module.
    int st;
    std::string out = ctl("source 0000 Cs-137 20000", &st);
    ASSERT_EQ(st, 0) << out;
    ASSERT_EQ(Mca_Clr_Dll(h), 0);
    ASSERT_EQ(Mca_Start_Dll(h), 0);
    advance(200);
    v = read(h, 4096);
    EXPECT_NEAR(peak(v, 1000, 3000), 1323, 1);
    EXPECT_NE(ctl("show 0000").find("source: Cs-137:1"), std::string::npos);
}

TEST_F(Tessmux, CtlCommands) {
    struct Case {
        const char* args;
        int status;
        const char* output; // expected in the output
    } cases[] = {
        {"set 0ABC rate=1234 detector=hpge time_scale=manual", 0, ""},
        {"show 0abc", 0, "rate_cps: 1234"},
        {"show 0ABC", 0, "detector: hpge"},
        {"source 0ABC Th-232", 0, ""},
        {"show 0ABC", 0, "source: Th-232:1"},
        {"fault 0ABC open_fail=3 dead_time=2000", 0, ""},
        {"list", 0, "open_fail=3 dead_time=2000"},
        {"fault 0ABC none", 0, ""},
        {"advance 12.5 0ABC", 0, ""},
        {"show 0ABC", 0, "module_time_s: 12.5"},
        {"set 0ABC rate=-5", 1, "rate is"},
        {"set 0ABC bogus=1", 1, "unknown key"},
        {"fault 0ABC melt", 1, "unknown fault"},
        {"source 0ABC Xx-999", 1, "unknown nuclide"},
        {"show 0DEF", 1, "no module"},
        {"show nothex", 1, "not a serial"},
        {"advance -1", 1, "SECONDS"},
        {"frobnicate", 2, "usage"},
        {"check", 0, "state folder"},
        {"reset 0ABC", 0, ""},
        {"show 0ABC", 1, "no module"},
    };
    for (const auto& c : cases) {
        int st = -1;
        std::string out = ctl(c.args, &st);
        EXPECT_EQ(st, c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.args << "\n" << out;
    }
    // A failed command changes nothing, even the parts that were valid.
    ctl("set 0ABC rate=77");
    ctl("set 0ABC rate=88 bogus=1");
    EXPECT_NE(ctl("show 0ABC").find("rate_cps: 77"), std::string::npos);
    // reset refuses a module that is open.
    ASSERT_GE(open("0ABC"), 0);
    int st;
    EXPECT_NE(ctl("reset 0ABC", &st).find("is open"), std::string::npos);
    EXPECT_EQ(st, 1);
}

} // namespace
