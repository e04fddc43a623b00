// SPDX-License-Identifier: Apache-2.0
// tessmux-wavegen as a script runs it: the files it writes hold the generator's samples in the
// layout they claim, the truth file holds every pulse, and bad options are answered with an
// error, never a file.
#include "support/temp_dir.h"
#include "wavegen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace tessmux;

int run(const std::string& args, const std::string& err_file) {
    const std::string cmd = std::string(TESSMUX_WAVEGEN) + " " + args + " 2>" + err_file;
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(b.at(at + size_t(i))) << (8 * i);
    return v;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Wavegen, FilesHoldTheGeneratorsSamplesAndTruth) {
    testutil::TempDir dir;
    struct Case {
        int bits;
        const char* format;
    };
    for (Case c : {Case{16, "wav"}, Case{24, "wav"}, Case{32, "wav"}, Case{24, "raw"}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.format);
        const std::string out = dir.file("w." + std::string(c.format));
        const std::string truth = dir.file("truth.txt");
        ASSERT_EQ(run("--output " + out + " --format " + c.format + " --truth " + truth +
                          " --bits " + std::to_string(c.bits) +
                          " --duration 0.25 --sample-rate 96000 --rate 3000 --seed 5"
                          " --polarity negative",
                      dir.file("err")),
                  0)
            << read_text(dir.file("err"));
        wavegen::Options o;
        o.module.rate_cps = 3000;
        o.module.background_cps = 20;
        o.module.seed = 5;
        o.duration = 0.25;
        o.sample_rate = 96000;
        o.bits = c.bits;
        o.negative = true;
        const auto w = wavegen::generate(o);
        const auto bytes = testutil::readAll(out);
        const int width = c.bits / 8;
        size_t data = 0;
        if (std::string(c.format) == "wav") {
            ASSERT_GE(bytes.size(), 44u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
            EXPECT_EQ(le(bytes, 4, 4), bytes.size() - 8);
            EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
            const uint32_t fmt = le(bytes, 16, 4);
            EXPECT_EQ(le(bytes, 20, 2), c.bits == 16 ? 1u : 0xFFFEu);
            EXPECT_EQ(le(bytes, 22, 2), 1u);     // mono
            EXPECT_EQ(le(bytes, 24, 4), 96000u); // rate
            EXPECT_EQ(le(bytes, 32, 2), uint32_t(width));
            EXPECT_EQ(le(bytes, 34, 2), uint32_t(c.bits));
            data = 20 + fmt + 8;
            EXPECT_EQ(std::string(bytes.begin() + long(data) - 8, bytes.begin() + long(data) - 4),
                      "data");
            EXPECT_EQ(le(bytes, data - 4, 4), w.samples.size() * size_t(width));
        }
        ASSERT_EQ(bytes.size() - data, w.samples.size() * size_t(width));
        for (size_t i = 0; i < w.samples.size(); ++i) {
            int32_t v = int32_t(le(bytes, data + i * size_t(width), width) << (32 - c.bits)) >>
                        (32 - c.bits);
            ASSERT_EQ(v, w.samples[i]) << "sample " << i;
        }
        // The truth: a header, then every pulse.
        std::istringstream t(read_text(truth));
        std::string line;
        size_t pulses = 0, declared = 0, overlapped = 0;
        while (std::getline(t, line)) {
            if (line.rfind("pulses ", 0) == 0) declared = std::stoul(line.substr(7));
            if (line.rfind("pulse ", 0) == 0) {
                std::istringstream f(line.substr(6));
                double time, height, module;
                int ov;
                ASSERT_TRUE(f >> time >> height >> module >> ov) << line;
                ASSERT_LT(pulses, w.truth.size());
                EXPECT_NEAR(time, w.truth[pulses].time, 1e-5);
                EXPECT_NEAR(height, w.truth[pulses].height, 1e-8);
                overlapped += ov;
                ++pulses;
            }
        }
        EXPECT_EQ(pulses, w.truth.size());
        EXPECT_EQ(declared, pulses);
        EXPECT_GT(pulses, 500u);
        EXPECT_GT(overlapped, 0u);
    }
}

TEST(Wavegen, BadOptionsAreRefused) {
    testutil::TempDir dir;
    const std::string out = dir.file("w.wav");
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"", 2, "--output FILE is needed"},
        {"--output " + out + " --bits 20", 2, "--bits is 16, 24 or 32"},
        {"--output " + out + " --rise-us 30", 2, "shorter than the decay time"},
        {"--output " + out + " --sample-rate 1000", 2, "--sample-rate needs"},
        {"--output " + out + " --duration 0", 2, "--duration needs"},
        {"--output " + out + " --noise nan", 2, "--noise needs"},
        {"--output " + out + " --source Xx-999", 2, ""},
        {"--output " + out + " --seed", 2, "missing value after --seed"},
        {"--output " + out + " --frobnicate 1", 2, "unknown option --frobnicate"},
        {"--output " + out + " --format mp3", 2, "--format is wav or raw"},
        {"--output " + dir.file("no/such/folder/w.wav"), 1, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args, dir.file("err")), c.status);
        EXPECT_NE(read_text(dir.file("err")).find(c.says), std::string::npos)
            << read_text(dir.file("err"));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
