// SPDX-License-Identifier: Apache-2.0
// Round trips between every pair of writable formats: a spectrum written in format A (checked),
// read back, written in format B (checked) and read back again keeps every count, its times,
// start and calibration as far as both formats hold them.
#include "formats/round_trip.h"
#include "formats/spectrum_io.h"
#include "formats/suite_record.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include "common/spectrum_file.h"
#include "common/status_record.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>

namespace {

using formats::Format;

const Format kWritable[] = {Format::Dat,      Format::Ascii,    Format::Spe,
                            Format::N42_2006, Format::N42_2011, Format::Csv};

bool isSuite(Format f) {
    return f == Format::Dat || f == Format::Ascii;
}

enum class Counts { Zero, Small, Max32 };

formats::Spectrum makeSpectrum(std::size_t channels, Counts kind) {
    formats::Spectrum s;
    s.counts.resize(channels);
    for (std::size_t ch = 0; ch < channels; ++ch)
        s.counts[ch] = kind == Counts::Zero    ? 0
                       : kind == Counts::Small ? (ch * 7919) % 13
                                               : (ch % 3 == 0 ? 4294967295ull : ch);
    s.liveTime = 299.75;
    s.realTime = 312.5;
    s.start = formats::DateTime{2024, 2, 29, 23, 59, 58};
    s.calibration = formats::Calibration::quadratic(1.25e-7, 0.3662, -1.5);
    s.title = "$Soil sample 12"; // a "$" that an SPE file must not take for a section
    s.remarks = "first line\nsecond line";
    if (channels >= 64) s.rois = {{10, 20}, {40, 63}};
    return s;
}

// What a chain of formats leaves of the counts: combined and padded once a suite file is in it,
// and channels 0 and 1 (the suite's time channels) empty.
formats::Spectrum expectedCounts(formats::Spectrum s, bool suite) {
    if (suite) {
        formats::fitToSuite(s);
        s.counts[0] = s.counts[1] = 0;
    }
    return s;
}

struct Pair {
    Format a, b;
};

class RoundTrip : public ::testing::TestWithParam<Pair> {};

TEST_P(RoundTrip, KeepsEveryCountTimesStartAndCalibration) {
    const auto [a, b] = GetParam();
    testutil::TempDir dir;
    for (std::size_t channels : {64u, 1000u, 8192u, 16384u})
        for (Counts kind : {Counts::Zero, Counts::Small, Counts::Max32}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, counts kind " +
                         std::to_string(int(kind)));
            const formats::Spectrum original = makeSpectrum(channels, kind);
            const std::string pathA = dir.file("a." + std::string(formats::formatName(a)));
            const formats::RoundTripResult first = formats::exportChecked(original, pathA, a);
            if (kind == Counts::Max32 && isSuite(a)) {
                // The suite's files hold 2147483647 a channel: refused, and the reason named.
                EXPECT_FALSE(first.ok);
                EXPECT_NE(first.error.find("2147483647"), std::string::npos) << first.error;
                continue;
            }
            ASSERT_TRUE(first.ok) << first.summary();
            const formats::ReadResult readA = formats::readSpectrumFile(pathA);
            ASSERT_TRUE(readA.ok) << readA.error;
            EXPECT_EQ(readA.format, a);

            const std::string pathB = dir.file("b." + std::string(formats::formatName(b)));
            const formats::RoundTripResult second =
                formats::exportChecked(readA.spectrum, pathB, b);
            if (kind == Counts::Max32 && isSuite(b)) {
                EXPECT_FALSE(second.ok);
                EXPECT_NE(second.error.find("2147483647"), std::string::npos) << second.error;
                continue;
            }
            ASSERT_TRUE(second.ok) << second.summary();
            const formats::ReadResult readB = formats::readSpectrumFile(pathB, b);
            ASSERT_TRUE(readB.ok) << readB.error;

            // Every count survives: channel for channel against the original, combined by the
            // same rule when a suite file took part.
            const formats::Spectrum expected = expectedCounts(original, isSuite(a) || isSuite(b));
            EXPECT_EQ(readB.spectrum.counts, expected.counts);
            EXPECT_EQ(readB.spectrum.total(), expected.total());
            const bool titleHeld = a != Format::Csv && b != Format::Csv;
            EXPECT_EQ(readB.spectrum.title, titleHeld ? original.title : "");

            // Times and start, where both formats hold them.
            const bool timesHeld = a != Format::Csv && b != Format::Csv;
            if (timesHeld) {
                const double tol = (a == Format::Ascii || b == Format::Ascii) ? 0.5 : 1e-9;
                EXPECT_NEAR(readB.spectrum.liveTime, original.liveTime, tol);
                EXPECT_NEAR(readB.spectrum.realTime, original.realTime, tol);
                EXPECT_EQ(readB.spectrum.start, original.start);
            } else {
                EXPECT_FALSE(readB.spectrum.start.has_value());
            }
            // The calibration, carried through combining, where both hold it.
            if (a != Format::Ascii && b != Format::Ascii) {
                ASSERT_TRUE(readB.spectrum.calibration.has_value());
                const double last = double(expected.counts.size() - 1);
                for (double ch : {0.0, last / 2, last})
                    EXPECT_NEAR(readB.spectrum.calibration->energy(ch),
                                expected.calibration->energy(ch), 1e-3)
                        << "channel " << ch;
            }
        }
}

std::vector<Pair> allPairs() {
    std::vector<Pair> pairs;
    for (Format a : kWritable)
        for (Format b : kWritable) pairs.push_back({a, b});
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(allPairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                             std::string n = std::string(formats::formatName(info.param.a)) +
                                             "_to_" +
                                             std::string(formats::formatName(info.param.b));
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// Combining 16384 channels by two: channel k holds 2k and 2k+1, and the energy of channel k is
// that of the middle of the two.
TEST(SuiteFit, CombinesByAPowerOfTwoAndAdjustsTheCalibration) {
    formats::Spectrum s = makeSpectrum(20000, Counts::Small);
    const formats::Calibration before = *s.calibration;
    const formats::Spectrum original = s;
    const formats::SuiteFit fit = formats::fitToSuite(s);
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(fit.combineFactor, 4);
    EXPECT_EQ(s.counts.size(), 8192u); // 5000 combined channels, padded to 8192
    EXPECT_EQ(fit.paddedFrom, 5000u);
    EXPECT_EQ(fit.notes.size(), 2u);
    EXPECT_EQ(s.counts[3], original.counts[12] + original.counts[13] + original.counts[14] +
                               original.counts[15]);
    EXPECT_NEAR(s.calibration->energy(3), before.energy(13.5), 1e-9);
    EXPECT_EQ(s.total(), original.total());
    const formats::Calibration back = formats::uncombinedCalibration(*s.calibration, 4);
    EXPECT_NEAR(back.energy(19999), before.energy(19999), 1e-6);
}

TEST(SuiteFit, PadsToTheNextSuiteSize) {
    for (const auto& [have, want] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 16}, {16, 16}, {100, 128}, {1024, 1024}, {8191, 8192}}) {
        formats::Spectrum s;
        s.counts.assign(have, 1);
        ASSERT_TRUE(formats::fitToSuite(s).ok);
        EXPECT_EQ(s.counts.size(), want) << have;
        EXPECT_EQ(s.total(), have);
    }
}

// A failed comparison is reported as such, with the channel named.
TEST(Comparison, NamesTheDifferingChannelAndTime) {
    const formats::Spectrum a = makeSpectrum(64, Counts::Small);
    formats::Spectrum b = a;
    b.counts[17] += 1;
    b.liveTime += 1;
    const formats::Comparison c =
        formats::compareSpectra(a, b, formats::prepareForFormat(a, Format::Spe).precision);
    EXPECT_FALSE(c.equal);
    EXPECT_EQ(c.channelsDiffering, 1u);
    ASSERT_GE(c.differences.size(), 2u);
    EXPECT_NE(c.differences[0].find("channel 17"), std::string::npos);
    EXPECT_NE(c.differences[1].find("live time"), std::string::npos);
}

// A write into a folder that does not exist fails with the reason, and writes nothing.
// Every N42 2011 document carries its own random (version 4) UUID (all carried one fixed UUID).
TEST(N42Writer, EachDocumentHasItsOwnUuid) {
    formats::Spectrum s;
    s.counts = {1, 2, 3, 4};
    s.liveTime = 1.0;
    s.realTime = 1.0;
    const std::regex uuid("n42DocUUID=\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                          "[0-9a-f]{12}\"");
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const std::string text = formats::encodeSpectrum(s, Format::N42_2011);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, uuid)) << text.substr(0, 400);
        seen.insert(m.str());
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(ExportChecked, ReportsAWriteFailure) {
    const formats::RoundTripResult r = formats::exportChecked(
        makeSpectrum(64, Counts::Small), "/nonexistent-folder/x.spe", Format::Spe);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

// A suite PHA file keeps the live and real time in channels 0 and 1: wherever the spectrum goes,
// they are times, not counts; the .dat writer puts the times back there.
// Times in sub-second units read as the seconds they mean, without float noise: 303 x 10 ms is
// 3.03 s (it read 3.0300000000000002 s).
TEST(SuiteTimes, SubSecondUnitsGiveTheSecondsTheyMean) {
    const struct {
        int16_t unit;
        uint32_t count;
        double seconds;
    } cases[] = {{4, 303, 3.03}, {3, 1001, 1.001}, {5, 7, 0.7}, {0, 3, 0.000003}, {7, 12, 120.0}};
    for (const auto& c : cases) {
        mca::McaStatus r = mca::defaultStatus();
        r.mode = mca::kModePha;
        r.phaMemorySize = 64;
        r.phaTimeUnit = c.unit;
        r.liveTime = r.realTime = c.count;
        const std::vector<int32_t> counts(mca::kMaxChannels, 0);
        const formats::FromSuite s = formats::fromSuiteRecord(r, counts, 64);
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.spectrum.realTime, c.seconds) << c.unit << " " << c.count;
        EXPECT_EQ(formats::shortestText(s.spectrum.liveTime), formats::shortestText(c.seconds));
    }
}

TEST(SuiteTimeChannels, AreTimesNotCountsInEveryExport) {
    testutil::TempDir dir;
    mca::McaStatus r = mca::defaultStatus();
    r.mode = mca::kModePha;
    r.phaMemorySize = 64;
    r.phaTimeUnit = 4; // 10 ms
    r.liveTime = 29975;
    r.realTime = 31250;
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    counts[0] = int32_t(r.liveTime);
    counts[1] = int32_t(r.realTime);
    for (int ch = 2; ch < 64; ++ch) counts[std::size_t(ch)] = ch;
    const uint64_t total = 63 * 64 / 2 - 1; // channels 2..63
    const std::vector<uint8_t> bytes = mca::encodeSpectrumFile(r, counts, 64);
    const std::string source = dir.file("source.dat");
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const formats::ReadResult in = formats::readSpectrumFile(source);
    ASSERT_TRUE(in.ok) << in.error;
    EXPECT_EQ(in.spectrum.counts[0], 0u);
    EXPECT_EQ(in.spectrum.counts[1], 0u);
    EXPECT_EQ(in.spectrum.total(), total);
    EXPECT_DOUBLE_EQ(in.spectrum.liveTime, 299.75);
    for (Format f : kWritable) {
        SCOPED_TRACE(std::string(formats::formatName(f)));
        const std::string path = dir.file("out." + std::string(formats::formatName(f)));
        const formats::RoundTripResult rt = formats::exportChecked(in.spectrum, path, f);
        ASSERT_TRUE(rt.ok) << rt.summary();
        const formats::ReadResult back = formats::readSpectrumFile(path, f);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.spectrum.counts[0], 0u);
        EXPECT_EQ(back.spectrum.counts[1], 0u);
        EXPECT_EQ(back.spectrum.total(), total);
    }
    // The .dat writer keeps the programs' layout: the times in channels 0 and 1.
    std::ifstream dat(dir.file("out.dat"), std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(dat)), {});
    ASSERT_GE(raw.size(), 1024u + 8);
    int32_t ch0 = 0, ch1 = 0;
    std::memcpy(&ch0, raw.data() + 1024, 4);
    std::memcpy(&ch1, raw.data() + 1028, 4);
    EXPECT_EQ(ch0, 29975);
    EXPECT_EQ(ch1, 31250);
}

// Counts that another format holds in channels 0 and 1 cannot go into a suite file: said, not
// hidden, and the round trip still compares every other channel.
TEST(SuiteTimeChannels, CountsThereAreLeftOutWithANote) {
    testutil::TempDir dir;
    formats::Spectrum s = makeSpectrum(64, Counts::Small);
    s.counts[0] = 5;
    s.counts[1] = 7;
    const formats::RoundTripResult rt = formats::exportChecked(s, dir.file("x.dat"), Format::Dat);
    ASSERT_TRUE(rt.ok) << rt.summary();
    const formats::ReadResult back = formats::readSpectrumFile(dir.file("x.dat"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.spectrum.total(), s.total() - 12);
    bool noted = false;
    for (const std::string& n : rt.notes) noted |= n.find("channels 0 and 1") != std::string::npos;
    EXPECT_TRUE(noted) << rt.summary();
}

// A file that fails its read-back check never replaces the previous file, and no new file is
// left behind.
TEST(ExportChecked, AFailedCheckKeepsThePreviousFile) {
    struct Case {
        Format format;
        double liveTime;
    };
    const Case cases[] = {
        {Format::N42_2011, 1.18e22}, {Format::N42_2006, 1.0051e-298}, {Format::Spe, 1e300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(formats::formatName(c.format)));
        testutil::TempDir dir;
        const std::string path = dir.file("keep." + std::string(formats::formatName(c.format)));
        std::ofstream(path) << "the previous file";
        formats::Spectrum s = makeSpectrum(64, Counts::Small);
        s.liveTime = c.liveTime;
        s.realTime = c.liveTime;
        const formats::RoundTripResult r = formats::exportChecked(s, path, c.format);
        if (r.ok) continue; // the format holds the value faithfully
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "the previous file");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

// Values a writer once wrote in a form its own reader refused (a duration with an exponent, an
// empty title before remarks, a coefficient beyond a 32-bit float): each is now written so that
// it reads back equal, or refused before writing with the reason.
TEST(ExportChecked, WritesFaithfullyOrRefusesBeforeWriting) {
    struct Case {
        const char* name;
        double time;
        const char* title;
        const char* remarks;
        double a;
    };
    const Case cases[] = {
        {"duration_1.18e22", 1.18e22, "t", "", 0},
        {"duration_1.0051e-298", 1.0051e-298, "t", "", 0},
        {"empty_title_and_remarks", 10, "", "rem1\nrem2", 0},
        {"control_characters_in_the_title", 10, "a\x01b\x7f\xba", "", 0},
        {"coefficient_beyond_float", 10, "t", "", 1e300},
        {"seconds_beyond_32_bits", 6144444444.0, "t", "", 0},
    };
    for (const Case& c : cases)
        for (Format f : kWritable) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::string(formats::formatName(f)));
            testutil::TempDir dir;
            formats::Spectrum s = makeSpectrum(64, Counts::Small);
            s.liveTime = s.realTime = c.time;
            s.title = c.title;
            s.remarks = c.remarks;
            s.calibration =
                formats::Calibration::quadratic(c.a, s.calibration->b(), s.calibration->c());
            const std::string path = dir.file("x." + std::string(formats::formatName(f)));
            const formats::RoundTripResult r = formats::exportChecked(s, path, f);
            if (!r.ok) {
                // Refused before writing, with the reason: never a file its reader refuses.
                EXPECT_EQ(r.error.find("reading the written file back"), std::string::npos)
                    << r.error;
                EXPECT_EQ(r.error.find("cannot be encoded"), std::string::npos) << r.error;
                EXPECT_TRUE(r.comparison.equal) << r.summary();
                EXPECT_FALSE(r.error.empty());
                EXPECT_FALSE(std::filesystem::exists(path));
                continue;
            }
            const formats::ReadResult back = formats::readSpectrumFile(path, f);
            ASSERT_TRUE(back.ok) << back.error;
            if (f == Format::Spe || f == Format::N42_2006 || f == Format::N42_2011) {
                EXPECT_EQ(back.spectrum.liveTime, c.time); // exactly
            }
            if (std::string(c.name) == "empty_title_and_remarks" && f != Format::Csv) {
                EXPECT_EQ(back.spectrum.title, "");
            }
            if (std::string(c.name) == "coefficient_beyond_float" && f == Format::Dat)
                ADD_FAILURE() << "a coefficient of 1e300 cannot be held by a 32-bit float";
        }
}

} // namespace
