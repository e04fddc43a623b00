// SPDX-License-Identifier: Apache-2.0
#include "common/ascii_spectrum.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

using namespace mca;

namespace {

std::vector<std::string> lines(const std::string& text, const char* end = "\r\n") {
    std::vector<std::string> out;
    std::size_t start = 0, pos;
    while ((pos = text.find(end, start)) != std::string::npos) {
        out.push_back(text.substr(start, pos - start));
        start = pos + std::strlen(end);
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

struct Fixture {
    McaStatus record = defaultStatus();
    std::array<int32_t, kMaxChannels> counts{};
    Fixture() {
        std::iota(counts.begin(), counts.end(), 1000);
        setFieldText(record.comment, "a,b");
        record.startYear = 2026;
        record.startMonth = 3;
        record.startDay = 7;
        record.startHour = 9;
        record.liveTime = 950;
        record.realTime = 1000;
    }
    AsciiWriteInput input(int first, int last) {
        return AsciiWriteInput{record, counts, "run1.asc", {2026, 12, 1, 8, 5, 3}, 12, first, last};
    }
};

} // namespace

TEST(AsciiSpectrum, FullOptionsWriteAndReadBack) {
    testutil::TempDir dir;
    Fixture f;
    int error = 0;
    ASSERT_TRUE(writeAsciiSpectrumFile(dir.file("run1.asc"), f.input(0, 0), {}, &error));
    const std::string text = [&] {
        auto b = testutil::readAll(dir.file("run1.asc"));
        return std::string(b.begin(), b.end());
    }();
    const auto l = lines(text);
    ASSERT_EQ(l.size(), 8u + 1 + 4096);
    EXPECT_EQ(l[0], "    -------<<  MADE IN QUELLBROOK ANALYTIC CORPORATION  >>-------");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], std::string(57, ' ') + "Report,2026/12/01,08:05:03");
    EXPECT_EQ(l[3], "MCA Data File,run1.asc");
    EXPECT_EQ(l[4], "Comment,a,b");
    EXPECT_EQ(l[5], "Date,2026/03/07,09:00:00");
    EXPECT_EQ(l[6], "Live Time,950,Real Time,1000,Preset time,1000,Dead Time,12,(%),Mode,PHA");
    EXPECT_EQ(l[7], "Spectrum Data,Start ch,0,End ch,4095");
    EXPECT_EQ(l[8], "  chn  ,  data");
    EXPECT_EQ(l[9], "   0,    1000");
    EXPECT_EQ(l[9 + 4095], "4095,    5095");

    McaStatus back = defaultStatus();
    std::array<int32_t, kMaxChannels> counts;
    counts.fill(-1);
    ASSERT_EQ(readAsciiSpectrumFile(dir.file("run1.asc"), back, counts), AsciiReadResult::Ok);
    EXPECT_EQ(fieldText(back.comment), "a,b");
    EXPECT_EQ(back.startDay, 7);
    EXPECT_EQ(back.liveTime, 950u);
    EXPECT_EQ(back.phaMemorySize, 4096);
    EXPECT_EQ(counts[4095], 5095);
    EXPECT_EQ(counts[4096], -1); // channels from N on keep their counts
}

TEST(AsciiSpectrum, TenColumnLayouts) {
    Fixture f;
    const AsciiOptions numbered{false, false, true}, bare{false, false, false};
    auto l = lines(formatAsciiSpectrum(f.input(0, 19), numbered));
    ASSERT_EQ(l.size(), 4u); // header line, two full rows, an empty line
    EXPECT_EQ(l[0].substr(0, 19), "  chn  ,         0,");
    EXPECT_EQ(l[0].size(), 8u + 10 * 10 + 9);
    EXPECT_EQ(l[1].substr(0, 15), "   0,     1000,");
    EXPECT_EQ(l[2].substr(0, 5), "  10,");
    EXPECT_EQ(l[3], "");

    // A start inside a row leaves blank cells before it; a partial last row ends once.
    l = lines(formatAsciiSpectrum(f.input(13, 21), bare));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], std::string(11, ' ') + "," + std::string(11, ' ') + "," + std::string(11, ' ') +
                        ",     1013,     1014,     1015,     1016,     1017,"
                        "     1018,     1019");
    EXPECT_EQ(l[1], "     1020,     1021");
}

TEST(AsciiSpectrum, ModeNamesRoundTrip) {
    Fixture f;
    struct Case {
        int16_t mode;
        char sub;
        const char* name;
    } cases[] = {
        {1, '0', "PHA"}, {2, '0', "MCSS"}, {2, '1', "MCSR"}, {2, '2', "RMCS"}, {3, '0', "ROIMCS"}};
    for (const auto& c : cases) {
        f.record.mode = c.mode;
        f.record.mcsMode = c.sub;
        f.record.phaMemorySize = 16;
        EXPECT_EQ(asciiModeName(f.record), c.name);
        McaStatus back = defaultStatus();
        std::array<int32_t, kMaxChannels> counts{};
        ASSERT_EQ(readAsciiSpectrum(formatAsciiSpectrum(f.input(0, 15), {}), back, counts),
                  AsciiReadResult::Ok);
        EXPECT_EQ(back.mode, c.mode);
        if (c.mode == 2) {
            EXPECT_EQ(back.mcsMode, c.sub);
        }
        EXPECT_EQ(c.mode == 1 ? back.phaMemorySize : back.mcsMemorySize, 16);
    }
}

TEST(AsciiSpectrum, RefusedFilesLeaveTheSlotUnchanged) {
    Fixture f;
    const std::string good = formatAsciiSpectrum(f.input(0, 15), {});
    const std::string cases[] = {
        formatAsciiSpectrum(f.input(0, 15), {true, true, false}), // no channel numbers
        formatAsciiSpectrum(f.input(0, 8192), {}),                // more than a slot holds
        good.substr(0, good.size() - 30),                         // ends before N lines
        "",
        "a\nb\nc\n",
    };
    for (const auto& text : cases) {
        McaStatus r = defaultStatus();
        std::array<int32_t, kMaxChannels> counts{};
        counts.fill(3);
        EXPECT_EQ(readAsciiSpectrum(text, r, counts), AsciiReadResult::WrongFormat);
        EXPECT_EQ(encodeStatus(r), encodeStatus(defaultStatus()));
        EXPECT_EQ(counts[0], 3);
    }
    McaStatus r = defaultStatus();
    std::array<int32_t, kMaxChannels> counts{};
    EXPECT_EQ(readAsciiSpectrumFile("/nonexistent/x.asc", r, counts), AsciiReadResult::OpenFailed);
}

TEST(AsciiSpectrum, TextCopyOfARange) {
    Fixture f;
    f.counts[0] = 900; // live time
    f.counts[1] = 1000;
    TextCopyInput in{f.record, f.counts, 6, "/d/run1.dat", {2026, 1, 2, 3, 4, 5}, 15, 27};
    const auto l = lines(formatTextCopy(in), "\n");
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[0], "[ SPECTRUM DATA ]\tReport\t2026/01/02,\t03:04:05\tMem");
    EXPECT_EQ(l[1], "Data File\t/d/run1.dat");
    EXPECT_EQ(l[2], "Comment\ta,b");
    EXPECT_EQ(l[3], "Date\t2026/03/07\t09:00:00");
    EXPECT_EQ(l[4], "Live Time\t900\tReal Time\t1000\tPreset time\t1000\tDead Time\t10\t(%)");
    EXPECT_EQ(l[5], "Spectrum Data\tLch\t15\tHch\t27");
    EXPECT_EQ(l[6], " Ch\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9");
    EXPECT_EQ(l[7], "10\t\t\t\t\t\t1015\t1016\t1017\t1018\t1019");
    EXPECT_EQ(l[8], "20\t1020\t1021\t1022\t1023\t1024\t1025\t1026\t1027");
    in.slot = 1;
    EXPECT_NE(formatTextCopy(in).find("\tMCA# 1\n"), std::string::npos);

    EXPECT_EQ(clampTextRange(15, 27, 4096), (std::pair{15, 27}));
    EXPECT_EQ(clampTextRange(-5, 9999, 1024), (std::pair{0, 1023}));
    EXPECT_FALSE(clampTextRange(2000, 3000, 1024).has_value());
}
