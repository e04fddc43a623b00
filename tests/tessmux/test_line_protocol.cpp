// SPDX-License-Identifier: Apache-2.0
// The serial line protocols: framing that survives partial, garbled and overlong lines, and the
// parsers of each output that never turn a damaged line into counts.
#include "tessmux/config.h"
#include "tessmux/line_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessmux::LineKind;

std::vector<std::string> frame(tessmux::LineFramer& f, const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    for (const auto& c : chunks) f.feed(c, [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

TEST(LineFramer, JoinsChunksDropsCrAndKeepsTheUnfinishedLine) {
    tessmux::LineFramer f;
    auto lines = frame(f, {"389;8", "74;\r\n35", "9;\n", "12;"});
    EXPECT_EQ(lines, (std::vector<std::string>{"389;874;", "359;"}));
    // The unfinished "12;" comes out with its end.
    lines = frame(f, {"7;\n"});
    EXPECT_EQ(lines, (std::vector<std::string>{"12;7;"}));
}

TEST(LineFramer, AfterAReconnectTheFirstLineMayBeATailAndIsDropped) {
    tessmux::LineFramer f;
    f.reset(true);
    auto lines = frame(f, {"4;55;\n100;\n"});
    EXPECT_EQ(lines, (std::vector<std::string>{"100;"}));
    EXPECT_EQ(f.partial_lines(), 1u);
}

TEST(LineFramer, AnOverlongLineIsDroppedWholeAndCounted) {
    tessmux::LineFramer f;
    std::string big(tessmux::kMaxLineBytes + 10, '1');
    auto lines = frame(f, {big.substr(0, 40000), big.substr(40000), ";\n7;\n"});
    EXPECT_EQ(lines, (std::vector<std::string>{"7;"}));
    EXPECT_EQ(f.overlong_lines(), 1u);
}

struct EventsCase {
    const char* line;
    LineKind kind;
    std::vector<uint16_t> heights;
};

class EventsLine : public ::testing::TestWithParam<EventsCase> {};

TEST_P(EventsLine, Parses) {
    const auto& c = GetParam();
    std::vector<uint16_t> out{7}; // what was there stays
    EXPECT_EQ(tessmux::parse_events_line(c.line, out), c.kind) << c.line;
    std::vector<uint16_t> expected{7};
    expected.insert(expected.end(), c.heights.begin(), c.heights.end());
    EXPECT_EQ(out, expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventsLine,
    ::testing::Values(EventsCase{"389;874;359;", LineKind::Data, {389, 874, 359}},
                      EventsCase{"0;4095;", LineKind::Data, {0, 4095}},
                      EventsCase{" 12; ", LineKind::Data, {12}},
                      EventsCase{"", LineKind::Empty, {}}, EventsCase{"  \r", LineKind::Empty, {}},
                      // The end lost in transit: the last height may have lost digits.
                      EventsCase{"389;874;35", LineKind::Garbled, {}},
                      EventsCase{"389;;359;", LineKind::Garbled, {}},
                      EventsCase{"389;4096;", LineKind::Garbled, {}},
                      EventsCase{"389;-1;", LineKind::Garbled, {}},
                      EventsCase{"38\x01"
                                 "9;",
                                 LineKind::Garbled,
                                 {}},
                      EventsCase{"12345;", LineKind::Garbled, {}},
                      EventsCase{";", LineKind::Garbled, {}},
                      EventsCase{"\xff\xfe;", LineKind::Garbled, {}},
                      EventsCase{"Set out mode to events.", LineKind::Message, {}},
                      EventsCase{"Firmware Version: 4.2.0", LineKind::Message, {}}));

TEST(SpectrumLine, AWholeHistogramReadsWithOrWithoutTheLastSemicolon) {
    std::string line;
    for (int i = 0; i < tessmux::kDeviceChannels; ++i) line += std::to_string(i % 7 * 1000) + ";";
    std::vector<uint32_t> out;
    ASSERT_EQ(tessmux::parse_spectrum_line(line, out), LineKind::Data);
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_EQ(out[5], 5000u);
    line.pop_back();
    out.clear();
    ASSERT_EQ(tessmux::parse_spectrum_line(line, out), LineKind::Data);
    EXPECT_EQ(out[4095], 4095u % 7 * 1000);
    EXPECT_EQ(tessmux::parse_spectrum_line("4294967295;" + line.substr(2), out), LineKind::Data);
    EXPECT_EQ(out[0], 4294967295u);
}

TEST(SpectrumLine, AShortLongOrDamagedHistogramIsRefusedAndLeavesTheLastOne) {
    std::string whole;
    for (int i = 0; i < tessmux::kDeviceChannels; ++i) whole += "1;";
    const std::vector<uint32_t> before(4096, 9);
    const std::string cases[] = {
        whole.substr(2),                 // 4095 channels: a channel lost
        whole + "1;",                    // 4097 channels
        "4294967296;" + whole.substr(2), // above 32 bits
        "1;x;" + whole.substr(4),
        whole.substr(0, 100) + ";;" + whole.substr(102),
    };
    for (const auto& line : cases) {
        std::vector<uint32_t> out = before;
        EXPECT_EQ(tessmux::parse_spectrum_line(line, out), LineKind::Garbled) << line.size();
        EXPECT_EQ(out, before);
    }
}

TEST(DeviceInfo, TheDeviceIsKnownByItsNameAndGivesItsFirmware) {
    tessmux::DeviceInfo info;
    EXPECT_TRUE(tessmux::parse_device_info(
        "=====\n-- Open Gamma Detector --\nFirmware Version: 4.2.0\r\nRuntime: 12 s\n", info));
    EXPECT_EQ(info.model, "Open Gamma Detector");
    EXPECT_EQ(info.firmware, "4.2.0");
    EXPECT_FALSE(tessmux::parse_device_info("OK\nAT\n", info));
    EXPECT_FALSE(tessmux::parse_device_info("", info));
}

// The device file's keys of a serial module: each one checked, a serial module without its port
// refused, the simulated modules unchanged.
TEST(DeviceFile, SerialModulesAreCheckedKeyByKey) {
    struct Case {
        const char* text;
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        {"[module 1]\nbackend = serial\ndevice = /dev/serial/by-id/usb-x\noutput = spectrum\n",
         nullptr},
        {"[module 1]\nbackend = SIM\n", nullptr},
        {"[module 1]\nbackend = usb\n", "backend is sim, serial or audio"},
        {"[module 1]\nbackend = serial\n", "has backend = serial but no device"},
        {"[module *]\nbackend = serial\n", "has backend = serial but no device"},
        {"[module 1]\nbackend = serial\ndevice = ttyACM0\n", "absolute path"},
        {"[module 1]\nbackend = serial\ndevice = /dev/x\noutput = both\n",
         "output is events or spectrum"},
        {"[module 1]\nbackend = serial\ndevice = /dev/x\nprofile = other\n",
         "profile is open-gamma"},
        {"[module 1]\nbackend = serial\nbackend = sim\n", "given twice"},
    };
    for (const auto& c : cases) {
        auto r = tessmux::parse_config(c.text);
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<tessmux::Config>(r)) << c.text;
            continue;
        }
        auto* e = std::get_if<tessmux::ConfigError>(&r);
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_NE(e->message.find(c.error), std::string::npos) << e->message;
    }
    auto r = tessmux::parse_config(
        "[module 1]\nbackend = serial\ndevice = /dev/serial/by-id/a\n[module 2]\n");
    auto& config = std::get<tessmux::Config>(r);
    EXPECT_EQ(config.modules.at("1").backend, tessmux::ModuleSettings::Backend::Serial);
    EXPECT_EQ(config.modules.at("1").output, "events");
    EXPECT_EQ(config.modules.at("2").backend, tessmux::ModuleSettings::Backend::Sim);
    // A changed port is a changed module.
    auto other = config.modules.at("1");
    other.device = "/dev/serial/by-id/b";
    EXPECT_NE(tessmux::settings_hash(other), tessmux::settings_hash(config.modules.at("1")));
}

// A sound-card module: an ALSA device name (not a path), a sample rate the card can take (the
// same key as the simulated module's count rate), and the pulse settings checked one by one.
TEST(DeviceFile, AudioModulesAreCheckedKeyByKey) {
    struct Case {
        const char* keys;  // after "[module A]\nbackend = audio\n"
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        {"device = hw:1,0\n", nullptr},
        {"device = default\nrate = 192000\nformat = S24\nchannel = 1\npolarity = negative\n"
         "threshold = 0.5\ngain = 2\nshape_tolerance = 0.2\nheight = shaped\nwidth_us = 150\n",
         nullptr},
        {"", "has backend = audio but no device"},
        {"device = hw:1, 0\n", "no spaces"},
        {"device = default\nrate = 44100\n", "rate needs samples per second 48000..192000"},
        {"device = default\nrate = 200000\n", "48000..192000"},
        {"device = default\nrate = 48000.5\n", "48000..192000"},
        {"device = default\nformat = u8\n", "format is s16, s24 or s32"},
        {"device = default\nformat = float\n", "format is s16, s24 or s32"},
        {"device = default\nchannel = -1\n", "channel needs 0..31"},
        {"device = default\nchannel = 1.5\n", "channel needs 0..31"},
        {"device = default\npolarity = up\n", "polarity is positive or negative"},
        {"device = default\nthreshold = -1\n", "threshold needs percent of full scale"},
        {"device = default\nheight = area\n", "height is peak or shaped"},
        {"device = default\nwidth_us = -5\n", "width_us needs microseconds"},
        {"device = default\nthreshold = 60\n", "threshold needs percent of full scale"},
        {"device = default\ngain = 0\n", "gain needs 0.01..100"},
        {"device = default\ngain = nan\n", "gain needs 0.01..100"},
        {"device = default\nshape_tolerance = 2\n", "shape_tolerance needs 0..1"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("[module A]\nbackend = audio\n") + c.keys;
        auto r = tessmux::parse_config(text);
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<tessmux::Config>(r)) << text;
            continue;
        }
        auto* e = std::get_if<tessmux::ConfigError>(&r);
        ASSERT_NE(e, nullptr) << text;
        EXPECT_NE(e->message.find(c.error), std::string::npos) << e->message;
    }
    // The keys reach the settings; the rate defaults to 48000 samples per second; a simulated
    // module keeps its count rate under the same key, and a serial module still needs a path.
    auto r = tessmux::parse_config(
        "[module A]\nrate = 96000\nbackend = audio\ndevice = plughw:CARD=USB,DEV=0\n"
        "format = s32\npolarity = negative\ngain = 0.5\n[module B]\nbackend = audio\n"
        "device = default\n[module C]\nrate = 250\n");
    auto& config = std::get<tessmux::Config>(r);
    const auto& a = config.modules.at("A");
    EXPECT_EQ(a.backend, tessmux::ModuleSettings::Backend::Audio);
    EXPECT_EQ(a.device, "plughw:CARD=USB,DEV=0");
    EXPECT_EQ(a.audio.rate, 96000);
    EXPECT_EQ(a.audio.bits, 32);
    EXPECT_TRUE(a.audio.negative);
    EXPECT_EQ(a.audio.gain, 0.5);
    EXPECT_EQ(config.modules.at("B").audio.rate, 48000);
    EXPECT_EQ(config.modules.at("C").rate_cps, 250);
    auto other = a;
    other.audio.gain = 0.6;
    EXPECT_NE(tessmux::settings_hash(other), tessmux::settings_hash(a));
    EXPECT_TRUE(std::holds_alternative<tessmux::ConfigError>(
        tessmux::parse_config("[module 1]\nbackend = serial\ndevice = hw:1,0\n")));
}

} // namespace
