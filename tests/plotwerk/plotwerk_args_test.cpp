// SPDX-License-Identifier: Apache-2.0
#include "plot_args.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using plotwerk::ArgsKind;
using plotwerk::parseArguments;

TEST(PlotwerkArgs, NoArgumentShowsOnlyTheUsage) {
    EXPECT_EQ(parseArguments({}).kind, ArgsKind::Usage);
}

TEST(PlotwerkArgs, TheLaunchTextOfTheMainProgramIsReadWhole) {
    const auto a = parseArguments({QStringLiteral("/data/run/prttemp.dat(prttemp.dat)"),
                                   QStringLiteral("L=1,V=0,5000,C=100,512,R=1,S=1")});
    ASSERT_EQ(a.kind, ArgsKind::Plot);
    EXPECT_EQ(a.params.path, QStringLiteral("/data/run/prttemp.dat"));
    EXPECT_EQ(a.params.displayName, QStringLiteral("prttemp.dat"));
    EXPECT_EQ(a.params.linear, 1);
    EXPECT_DOUBLE_EQ(a.params.low, 0.0);
    EXPECT_DOUBLE_EQ(a.params.high, 5000.0);
    EXPECT_EQ(a.params.start, 100);
    EXPECT_EQ(a.params.width, 512);
    EXPECT_EQ(a.params.roi, 1);
    EXPECT_EQ(a.params.lineMode, 1);
    EXPECT_FALSE(a.params.autoPrint);
    EXPECT_DOUBLE_EQ(a.params.frameX, 100.0);
}

TEST(PlotwerkArgs, OptionsOnlyWithExactlyTwoArguments) {
    // A path with a blank splits into three arguments: the options are lost, the defaults hold.
    const auto a = parseArguments({QStringLiteral("/my"), QStringLiteral("dir/p.dat(p.dat)"),
                                   QStringLiteral("L=1,V=0,5000,C=0,512,R=1,S=1")});
    ASSERT_EQ(a.kind, ArgsKind::Plot);
    EXPECT_EQ(a.params.linear, 0);
    EXPECT_DOUBLE_EQ(a.params.high, 6.0);
    EXPECT_EQ(a.params.width, 4096);
}

TEST(PlotwerkArgs, LetterOptionsAnywhereButLOnlyAtTheStart) {
    const auto a = parseArguments(
        {QStringLiteral("p.dat(x)"), QStringLiteral("S=1,C=10,20,F=50,25.5,R=1,V=0,4,L=1")});
    ASSERT_EQ(a.kind, ArgsKind::Plot);
    EXPECT_EQ(a.params.linear, 0);
    EXPECT_EQ(a.params.lineMode, 1);
    EXPECT_EQ(a.params.start, 10);
    EXPECT_EQ(a.params.width, 20);
    EXPECT_TRUE(a.params.autoPrint);
    EXPECT_DOUBLE_EQ(a.params.frameX, 50.0);
    EXPECT_DOUBLE_EQ(a.params.frameY, 25.5);
    EXPECT_DOUBLE_EQ(a.params.high, 4.0);
}

TEST(PlotwerkArgs, BackslashFirstArgumentHasNoPath) {
    const auto a = parseArguments({QStringLiteral("\\server\\p.dat(p)"), QStringLiteral("L=0")});
    EXPECT_TRUE(a.params.path.isEmpty());
    EXPECT_FALSE(plotwerk::readSpectrum(a.params.path).has_value());
}

TEST(PlotwerkArgs, UndrawableValuesAreRefused) {
    // Each would divide by zero or read past the 8192 channels.
    for (const char* options :
         {"L=0,V=0,6,C=0,0,R=0,S=0", "L=0,V=0,6,C=0,-5,R=0,S=0", "L=0,V=0,6,C=8000,512,R=0,S=0",
          "L=0,V=0,6,C=-1,512,R=0,S=0", "L=1,V=0,0,C=0,512,R=0,S=0", "L=0,V=0,0.5,C=0,512,R=0,S=0",
          "L=1,V=0,-10,C=0,512,R=0,S=0", "L=1,V=0,abc,C=0,512,R=0,S=0"}) {
        SCOPED_TRACE(options);
        const auto a = parseArguments({QStringLiteral("p.dat(p)"), QString::fromLatin1(options)});
        EXPECT_EQ(a.kind, ArgsKind::Invalid);
        EXPECT_FALSE(a.error.isEmpty());
    }
}

TEST(PlotwerkArgs, VerticalRangeTexts) {
    struct Case {
        const char* options;
        const char* text;
    };
    const Case cases[] = {
        {"L=0,V=0,6,C=0,4096,R=0,S=0", "LOG (1.0E+0 ～ 1.0E+6)"},
        {"L=0,V=-1,3,C=0,4096,R=0,S=0", "LOG (1.0E-1 ～ 1.0E+2)"},
        {"L=1,V=0,5000,C=0,4096,R=0,S=0", "5000(0～5000)"},
        {"L=1,V=0,1K,C=0,4096,R=0,S=0", "1K(0～1000)"},
        {"L=1,V=0.5,100,C=0,4096,R=0,S=0", "100(5.000000E-01～100)"},
        {"L=1,V=0,2.5,C=0,4096,R=0,S=0", "2.500000E+00(0～2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto a = parseArguments({QStringLiteral("p.dat(p)"), QString::fromLatin1(c.options)});
        ASSERT_EQ(a.kind, ArgsKind::Plot);
        EXPECT_EQ(plotwerk::verticalRangeText(a.params), QString::fromUtf8(c.text));
    }
}

std::vector<uint8_t> spectrumBytes(int16_t n, int channelsWritten) {
    std::vector<uint8_t> bytes(1024 + 4 * static_cast<std::size_t>(channelsWritten));
    std::memcpy(bytes.data() + 54, &n, 2);
    const int16_t lower = 100, upper = 120;
    std::memcpy(bytes.data() + 94 + 2 * 5, &lower, 2);
    std::memcpy(bytes.data() + 294 + 2 * 5, &upper, 2);
    for (int i = 0; i < channelsWritten; ++i) {
        const int32_t c = i + 1;
        std::memcpy(bytes.data() + 1024 + 4 * i, &c, 4);
    }
    return bytes;
}

TEST(PlotwerkFile, ChannelCountsAndShortFiles) {
    testutil::TempDir dir;
    struct Case {
        int16_t n;
        int written;
        bool accepted;
    };
    const Case cases[] = {{16, 16, false},    {32, 32, false},   {64, 64, true},
                          {8192, 8192, true}, {100, 100, false}, {4096, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string path = dir.file("s.dat");
        testutil::writeAll(path, spectrumBytes(c.n, c.written));
        const auto s = plotwerk::readSpectrum(QString::fromStdString(path));
        ASSERT_EQ(s.has_value(), c.accepted);
        if (!s) continue;
        EXPECT_EQ(s->channels, c.n);
        EXPECT_EQ(s->counts[0], 1);
        EXPECT_EQ(s->counts[c.written - 1], c.written);
        if (c.written < mca::kMaxChannels) {
            EXPECT_EQ(s->counts[c.written], 0);
        }
        EXPECT_EQ(s->roiLower[5], 100);
        EXPECT_EQ(s->roiUpper[5], 120);
    }
    testutil::writeAll(dir.file("short.dat"), std::vector<uint8_t>(500));
    EXPECT_FALSE(plotwerk::readSpectrum(QString::fromStdString(dir.file("short.dat"))));
    EXPECT_FALSE(plotwerk::readSpectrum(QString::fromStdString(dir.file("missing.dat"))));
}

} // namespace
