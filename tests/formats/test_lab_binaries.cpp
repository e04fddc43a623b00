// SPDX-License-Identifier: Apache-2.0
// The binary lab formats, read only: ORTEC CHN and Canberra CNF files written by the fixture
// helpers from known spectra, broken ones, and the round trip of what they give through every
// writable format.
#include "binary_fixtures.h"
#include "formats/round_trip.h"
#include "formats/spectrum_io.h"
#include "read_notes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using formats::Format;

fixtures::ChnSpec chnSpec() {
    fixtures::ChnSpec s;
    s.counts = {0, 7, 4294967295u, 12, 0, 3, 9, 1};
    s.realTicks = 30050; // 601 s
    s.liveTicks = 29975; // 599.5 s
    s.c = -1.25f;
    s.b = 0.5f;
    s.a = 0.000244140625f;
    s.detector = "HPGe 2";
    s.sample = "Soil core 7";
    return s;
}

fixtures::CnfSpec cnfSpec() {
    fixtures::CnfSpec s;
    for (uint32_t i = 0; i < 512; ++i) s.counts.push_back(i % 5 == 0 ? 0 : i * 977u);
    s.real = 3600.5;
    s.live = 3581.25;
    s.k[0] = 0.75f;
    s.k[1] = 0.25f;
    s.k[2] = 1.0f / 65536;
    s.sample = "Filter 12";
    return s;
}

TEST(Chn, ReadsCountsTimesStartCalibrationAndTexts) {
    const formats::ReadResult r = formats::parseSpectrum(fixtures::chnFile(chnSpec()));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, Format::Chn);
    EXPECT_EQ(r.spectrum.counts, (std::vector<uint64_t>{0, 7, 4294967295u, 12, 0, 3, 9, 1}));
    EXPECT_DOUBLE_EQ(r.spectrum.realTime, 601);
    EXPECT_DOUBLE_EQ(r.spectrum.liveTime, 599.5);
    ASSERT_TRUE(r.spectrum.start.has_value());
    EXPECT_EQ(formats::isoText(*r.spectrum.start), "2014-01-12T15:12:28");
    ASSERT_TRUE(r.spectrum.calibration.has_value());
    EXPECT_DOUBLE_EQ(r.spectrum.calibration->energy(0), -1.25);
    EXPECT_DOUBLE_EQ(r.spectrum.calibration->energy(64), -1.25 + 32 + 1);
    EXPECT_EQ(r.spectrum.title, "Soil core 7");
    EXPECT_EQ(r.spectrum.remarks, "Detector: HPGe 2");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].detector, "HPGe 2");
}

TEST(Chn, VariantsOfTheTrailerAndTheDate) {
    fixtures::ChnSpec linear = chnSpec();
    linear.trailerKind = -101;
    const formats::ReadResult l = formats::parseSpectrum(fixtures::chnFile(linear), Format::Chn);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_DOUBLE_EQ(l.spectrum.calibration->a(), 0); // -101: offset and slope only
    fixtures::ChnSpec bare = chnSpec();
    bare.trailer = false;
    bare.date = "05MAR981"; // '1' marks the years from 2000
    const formats::ReadResult b = formats::parseSpectrum(fixtures::chnFile(bare), Format::Chn);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_FALSE(b.spectrum.calibration.has_value());
    EXPECT_TRUE(hasNote(b, "no trailer"));
    EXPECT_EQ(formats::isoText(*b.spectrum.start), "2098-03-05T15:12:28");
    fixtures::ChnSpec old = chnSpec();
    old.date = "05MAR980";
    EXPECT_EQ(formats::isoText(*formats::parseSpectrum(fixtures::chnFile(old)).spectrum.start),
              "1998-03-05T15:12:28");
    fixtures::ChnSpec noDate = chnSpec();
    noDate.date = "31FEB141";
    const formats::ReadResult n = formats::parseSpectrum(fixtures::chnFile(noDate));
    ASSERT_TRUE(n.ok) << n.error;
    EXPECT_FALSE(n.spectrum.start.has_value());
    EXPECT_TRUE(hasNote(n, "not a date"));
}

TEST(Cnf, ReadsCountsTimesStartCalibrationAndTitle) {
    const formats::ReadResult r = formats::parseSpectrum(fixtures::cnfFile(cnfSpec()), Format::Cnf);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, Format::Cnf);
    ASSERT_EQ(r.spectrum.counts.size(), 512u);
    EXPECT_EQ(r.spectrum.counts[0], 0u);
    EXPECT_EQ(r.spectrum.counts[511], 511u * 977u);
    EXPECT_NEAR(r.spectrum.realTime, 3600.5, 1e-7);
    EXPECT_NEAR(r.spectrum.liveTime, 3581.25, 1e-7);
    ASSERT_TRUE(r.spectrum.start.has_value());
    EXPECT_EQ(formats::isoText(*r.spectrum.start), "2019-07-04T23:59:58");
    ASSERT_TRUE(r.spectrum.calibration.has_value());
    EXPECT_DOUBLE_EQ(r.spectrum.calibration->c(), 0.75);
    EXPECT_DOUBLE_EQ(r.spectrum.calibration->b(), 0.25);
    EXPECT_DOUBLE_EQ(r.spectrum.calibration->a(), 1.0 / 65536);
    EXPECT_EQ(r.spectrum.title, "Filter 12");
    EXPECT_TRUE(r.notes.empty()) << testing::PrintToString(r.notes);
}

TEST(Cnf, ACubicTermIsKeptAndNoSlopeIsNoCalibration) {
    fixtures::CnfSpec cubic = cnfSpec();
    cubic.k[3] = 1e-9f;
    const formats::ReadResult c = formats::parseSpectrum(fixtures::cnfFile(cubic), Format::Cnf);
    ASSERT_TRUE(c.ok) << c.error;
    ASSERT_TRUE(c.spectrum.calibration.has_value());
    EXPECT_EQ(c.spectrum.calibration->degree(), 3u);
    EXPECT_DOUBLE_EQ(c.spectrum.calibration->coefficient(3), double(1e-9f));
    fixtures::CnfSpec none = cnfSpec();
    none.k[1] = 0;
    const formats::ReadResult n = formats::parseSpectrum(fixtures::cnfFile(none), Format::Cnf);
    ASSERT_TRUE(n.ok) << n.error;
    EXPECT_FALSE(n.spectrum.calibration.has_value());
}

TEST(LabBinaries, FoundByExtensionAndByContent) {
    EXPECT_EQ(formats::formatFromExtension("a/B.CHN"), Format::Chn);
    EXPECT_EQ(formats::formatFromExtension("b.cnf"), Format::Cnf);
    EXPECT_EQ(formats::formatFromName("chn"), Format::Chn);
    EXPECT_FALSE(formats::canWrite(Format::Chn));
    EXPECT_FALSE(formats::canWrite(Format::Cnf));
    EXPECT_EQ(formats::detectFormat(fixtures::chnFile(chnSpec())), Format::Chn);
    EXPECT_EQ(formats::detectFormat(fixtures::cnfFile(cnfSpec())), Format::Cnf);
    EXPECT_EQ(formats::detectFormat(fixtures::cnfFile(cnfSpec()), "x.cnf"), Format::Cnf);
    testutil::TempDir dir;
    const std::string path = dir.file("s.chn");
    { std::ofstream(path, std::ios::binary) << fixtures::chnFile(chnSpec()); }
    const formats::ReadResult r = formats::readSpectrumFile(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, Format::Chn);
}

struct BrokenBinary {
    const char* name;
    std::string bytes;
    Format format;
    const char* reason;
};

std::vector<BrokenBinary> brokenBinaries() {
    std::vector<BrokenBinary> out;
    out.push_back({"chn_short_header", std::string("\xff\xff\x01", 3), Format::Chn, "truncated"});
    std::string notChn = fixtures::chnFile(chnSpec());
    notChn[0] = 0;
    out.push_back({"chn_without_its_mark", notChn, Format::Chn, "not a CHN file"});
    std::string cut = fixtures::chnFile(chnSpec());
    cut.resize(40);
    out.push_back({"chn_counts_cut", cut, Format::Chn, "declares 8 channels; the file holds 2"});
    std::string zero = fixtures::chnFile(chnSpec());
    fixtures::put16(zero, 30, 0);
    out.push_back({"chn_no_channel_count", zero, Format::Chn, "no channel count"});
    fixtures::ChnSpec late = chnSpec();
    late.liveTicks = late.realTicks + 50;
    out.push_back({"chn_live_beyond_real", fixtures::chnFile(late), Format::Chn, "exceeds"});
    out.push_back({"cnf_empty", std::string(), Format::Cnf, "truncated or has no end"});
    out.push_back({"cnf_no_sections", std::string(0x200, '\0'), Format::Cnf, "no parameter"});
    std::string moved = fixtures::cnfFile(cnfSpec());
    fixtures::put32(moved, 0x70 + 0x0a, 0x7fffffff);
    out.push_back({"cnf_section_outside", moved, Format::Cnf, "does not lie where"});
    std::string cutCounts = fixtures::cnfFile(cnfSpec());
    cutCounts.resize(cutCounts.size() - 4);
    out.push_back({"cnf_counts_cut", cutCounts, Format::Cnf, "truncated"});
    fixtures::CnfSpec huge = cnfSpec();
    huge.declaredChannels = 4000000000u;
    out.push_back({"cnf_huge_count", fixtures::cnfFile(huge), Format::Cnf, "not one of"});
    std::string endless(0x70 + 0x30 * 300, '\0');
    for (std::size_t i = 0; i < 300; ++i) fixtures::put32(endless, 0x70 + 0x30 * i, 0x99999);
    out.push_back({"cnf_endless_section_list", endless, Format::Cnf, "has no end"});
    return out;
}

TEST(LabBinaries, BrokenFilesGiveAReasonAndNoCrash) {
    for (const BrokenBinary& c : brokenBinaries()) {
        const formats::ReadResult r = formats::parseSpectrum(c.bytes, c.format);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    }
}

// What a CHN or CNF file gives is written to every writable format with the checked export.
TEST(LabBinaries, RoundTripThroughEveryWritableFormat) {
    testutil::TempDir dir;
    for (const std::string& bytes : {fixtures::chnFile(chnSpec()), fixtures::cnfFile(cnfSpec())}) {
        const formats::ReadResult r = formats::parseSpectrum(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        for (Format f : {Format::Dat, Format::Ascii, Format::Spe, Format::N42_2006,
                         Format::N42_2011, Format::Csv}) {
            const std::string path = dir.file("out." + std::string(formats::formatName(f)));
            const formats::RoundTripResult w = formats::exportChecked(r.spectrum, path, f);
            // Written and read back equal, or refused before writing with a reason (a count
            // beyond what the suite's files hold).
            EXPECT_TRUE(w.ok || (!w.error.empty() && w.comparison.equal))
                << formats::formatName(r.format) << " to " << formats::formatName(f) << ": "
                << w.summary();
        }
    }
}

} // namespace
