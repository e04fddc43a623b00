// SPDX-License-Identifier: Apache-2.0
// The device service's saved modules: restored exactly or refused whole with the reason, and a
// failed write leaves the previous file.
#include "tessmux/saved_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tessmux;

SavedModule sample() {
    SavedModule m;
    m.serial = "5E1";
    m.device = "/dev/serial/by-id/usb-OpenGamma_Detector-if00";
    m.output = "events";
    m.lld = 12;
    m.uld = 4000;
    m.zero = 2771;
    m.pha_memory = 2048;
    m.pha_preset = 600;
    m.pha_unit = 6;
    m.pha_stop_mode = 0;
    m.acquiring = true;
    m.real_ns = 123456789012;
    m.events_seen = 99999;
    m.dead_time_ns = 5000;
    m.audio_rate = 96000;
    m.blocked_ns = 2345678901;
    m.counts.assign(8192, 0);
    for (size_t i = 0; i < m.counts.size(); ++i) m.counts[i] = uint32_t(i * 7 % 1000);
    m.counts[5] = 0xFFFFFFFFu;
    return m;
}

// Puts a little-endian uint32 at `at` and makes the checksum right again (CRC-32, IEEE): bytes
// as a program could have written them.
void put_with_crc(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < b.size(); ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    c ^= 0xFFFFFFFFu;
    std::memcpy(b.data() + b.size() - 4, &c, 4);
}

TEST(SavedModule, RoundTripsExactly) {
    const SavedModule m = sample();
    const auto bytes = encode_saved_module(m);
    ASSERT_EQ(bytes.size(), 424u + 4 * 8192 + 4);
    SavedModule back;
    std::string reason;
    ASSERT_TRUE(decode_saved_module(bytes, back, reason)) << reason;
    EXPECT_EQ(back.counts, m.counts);
    EXPECT_EQ(back.serial, m.serial);
    EXPECT_EQ(back.device, m.device);
    EXPECT_EQ(back.output, m.output);
    EXPECT_EQ(back.real_ns, m.real_ns);
    EXPECT_EQ(back.events_seen, m.events_seen);
    EXPECT_EQ(back.pha_memory, 2048);
    EXPECT_EQ(back.pha_preset, 600u);
    EXPECT_EQ(back.pha_stop_mode, 0);
    EXPECT_EQ(back.zero, 2771);
    EXPECT_TRUE(back.acquiring);
    EXPECT_EQ(back.dead_time_ns, 5000);
    EXPECT_EQ(back.audio_rate, 96000u);
    EXPECT_EQ(back.blocked_ns, m.blocked_ns);
}

TEST(SavedModule, AnythingIncompleteOrImpossibleIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a saved module"},
        {"torn", [](auto& b) { b.resize(b.size() / 2); }, "cut short"},
        {"one count flipped", [](auto& b) { b[5000] ^= 4; }, "checksum"},
        {"other magic", [](auto& b) { b[0] = 'X'; }, "not a saved module"},
        {"other version", [](auto& b) { put_with_crc(b, 8, 2); }, "another version"},
        {"more channels than stored", [](auto& b) { put_with_crc(b, 12, 8191); }, "wrong size"},
        {"memory not a power of two", [](auto& b) { put_with_crc(b, 316, 1000); }, "PHA memory"},
        {"time unit out of range", [](auto& b) { put_with_crc(b, 320, 9); }, "PHA time unit"},
        {"LLD out of range", [](auto& b) { put_with_crc(b, 304, 5000); }, "LLD"},
        {"data mode", [](auto& b) { put_with_crc(b, 344, 7); }, "data mode"},
        {"unknown flag", [](auto& b) { put_with_crc(b, 360, 3); }, "unknown flags"},
        {"negative real time", [](auto& b) { put_with_crc(b, 372, 0x80000000u); }, "real time"},
        {"sample rate", [](auto& b) { put_with_crc(b, 364, 5000000); }, "sample rate"},
        {"more blocked than real time", [](auto& b) { put_with_crc(b, 420, 1000); },
         "blocked time"},
    };
    const auto good = encode_saved_module(sample());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        SavedModule out;
        out.serial = "untouched";
        std::string reason;
        EXPECT_FALSE(decode_saved_module(bytes, out, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(out.serial, "untouched") << "nothing taken from a refused file";
    }
}

class SavedModuleFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessmux-saved-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(SavedModuleFile, MissingLoadedAnotherModulesOrDamaged) {
    const std::string path = saved_module_path(dir_, "5E1");
    SavedModule out;
    std::string reason;
    EXPECT_EQ(read_saved_module(path, "5E1", out, reason), SavedLoad::Missing);
    ASSERT_EQ(write_saved_module(path, sample()), 0);
    EXPECT_EQ(read_saved_module(path, "5E1", out, reason), SavedLoad::Loaded) << reason;
    EXPECT_EQ(out.counts, sample().counts);
    EXPECT_EQ(read_saved_module(path, "77", out, reason), SavedLoad::Refused);
    EXPECT_NE(reason.find("holds module 5E1"), std::string::npos) << reason;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "TSXSAVED garbage";
    EXPECT_EQ(read_saved_module(path, "5E1", out, reason), SavedLoad::Refused);
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    std::filesystem::create_directory(path + ".dir");
    EXPECT_EQ(read_saved_module(path + ".dir", "5E1", out, reason), SavedLoad::Refused);
}

// A write that cannot be completed leaves what was there and no temporary file: a folder in the
// file's place (for anyone), a read-only folder (for a user other than root).
TEST_F(SavedModuleFile, AFailedWriteLeavesWhatWasThere) {
    const std::string blocked = saved_module_path(dir_, "77");
    std::filesystem::create_directories(blocked + "/inside");
    EXPECT_NE(write_saved_module(blocked, sample()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
    std::filesystem::remove_all(blocked);

    const std::string path = saved_module_path(dir_, "5E1");
    ASSERT_EQ(write_saved_module(path, sample()), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
        << "no temporary file left";
    if (geteuid() == 0) return; // root writes into a read-only folder
    SavedModule changed = sample();
    changed.counts[100] = 1;
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    EXPECT_NE(write_saved_module(path, changed), 0);
    SavedModule out;
    std::string reason;
    EXPECT_EQ(read_saved_module(path, "5E1", out, reason), SavedLoad::Loaded) << reason;
    EXPECT_EQ(out.counts, sample().counts);
}

} // namespace
