// SPDX-License-Identifier: Apache-2.0
// Readers on small files written from the public descriptions of each format, one per variant,
// and on broken files: each broken file gives a reason and no crash.
#include "formats/spectrum_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using formats::Format;

struct ReaderCase {
    const char* name;
    const char* text;
    std::size_t spectrum; // 1-based, 0 = default
    Format format;
    std::vector<uint64_t> counts;
    double live, real;
    const char* start; // "" = none
    // Calibration energies at channels 0 and 10; NaN = no calibration.
    double e0, e10;
    std::size_t entries;
};

constexpr double kNone = -1e300;

const ReaderCase kReaders[] = {
    {"spe_several_counts_a_line_mca_cal_3",
     "$SPEC_ID:\r\nSample A\r\n$SPEC_REM:\r\nDET# 1\r\n$DATE_MEA:\r\n03/15/2023 08:30:05\r\n"
     "$MEAS_TIM:\r\n600 612\r\n$DATA:\r\n0 11\r\n 1 2 3 4 5 6\r\n 7 8 9 10 11 12\r\n"
     "$ROI:\r\n1\r\n2 5\r\n$PRESETS:\r\nLive Time\r\n600\r\n$ENER_FIT:\r\n9 9\r\n"
     "$MCA_CAL:\r\n3\r\n1.0 0.5 0.001 keV\r\n$SHAPE_CAL:\r\n3\r\n1 0 0\r\n",
     0,
     Format::Spe,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     600,
     612,
     "2023-03-15T08:30:05",
     1.0,
     1.0 + 5 + 0.1,
     1},
    {"spe_one_count_a_line_mca_cal_2",
     "$SPEC_ID:\n\n$DATA:\n0 3\n       5\n       0\n 4294967296\n       7\n$MEAS_TIM:\n1.5 2.25\n"
     "$MCA_CAL:\n2\n-3.5E+00 2.0E+00\n",
     0,
     Format::Spe,
     {5, 0, 4294967296ull, 7},
     1.5,
     2.25,
     "",
     -3.5,
     16.5,
     1},
    {"spe_ener_fit_only",
     "$DATA:\n0 1\n1 2\n$ENER_FIT:\n2.0 0.25\n",
     0,
     Format::Spe,
     {1, 2},
     0,
     0,
     "",
     2.0,
     4.5,
     1},
    {"n42_2006_plain_coefficients",
     R"(<?xml version="1.0"?>
<N42InstrumentData xmlns="http://physics.nist.gov/Divisions/Div846/Gp4/ANSIN4242/2005/ANSIN4242">
 <Measurement>
  <Spectrum ID="Gamma-1" Type="PHA">
   <StartTime>2020-01-02T03:04:05Z</StartTime>
   <RealTime>PT5M0.5S</RealTime>
   <LiveTime>PT299.5S</LiveTime>
   <Calibration Type="Energy" EnergyUnits="keV">
    <Equation Model="Polynomial"><Coefficients>0.5 2.0</Coefficients></Equation>
   </Calibration>
   <ChannelData>1 0 0 4 5</ChannelData>
  </Spectrum>
 </Measurement>
</N42InstrumentData>)",
     0,
     Format::N42_2006,
     {1, 0, 0, 4, 5},
     299.5,
     300.5,
     "2020-01-02T03:04:05",
     0.5,
     20.5,
     1},
    {"n42_2006_counted_zeroes_pairs",
     R"(<N42InstrumentData><Measurement>
  <Spectrum ID="neutrons" DetectorType="Neutron"><ChannelData>9</ChannelData></Spectrum>
  <Spectrum ID="gamma" DetectorType="Gamma">
   <LiveTime>PT10S</LiveTime><RealTime>PT11S</RealTime>
   <Calibration Type="Energy"><ArrayXY>
     <PointXY><X>0</X><Y>10</Y></PointXY><PointXY><X>100</X><Y>310</Y></PointXY>
   </ArrayXY></Calibration>
   <ChannelData Compression="CountedZeroes">3 0 4 2.0 0 1</ChannelData>
  </Spectrum>
 </Measurement></N42InstrumentData>)",
     0,
     Format::N42_2006,
     {3, 0, 0, 0, 0, 2, 0},
     10,
     11,
     "",
     10,
     40,
     2},
    {"n42_2011_several_spectra_default_foreground_gamma",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<RadInstrumentData xmlns="http://physics.nist.gov/N42/2011/N42">
 <RadDetectorInformation id="g"><RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode></RadDetectorInformation>
 <RadDetectorInformation id="n"><RadDetectorCategoryCode>Neutron</RadDetectorCategoryCode></RadDetectorInformation>
 <EnergyCalibration id="ec"><CoefficientValues>1 3 0.01</CoefficientValues></EnergyCalibration>
 <RadMeasurement id="bg">
  <MeasurementClassCode>Background</MeasurementClassCode>
  <StartDateTime>2021-06-01T10:00:00</StartDateTime><RealTimeDuration>PT100S</RealTimeDuration>
  <Spectrum id="bg-g" radDetectorInformationReference="g" energyCalibrationReference="ec">
   <LiveTimeDuration>PT99S</LiveTimeDuration><ChannelData>1 1 1</ChannelData></Spectrum>
 </RadMeasurement>
 <RadMeasurement id="fg">
  <MeasurementClassCode>Foreground</MeasurementClassCode>
  <StartDateTime>2021-06-01T11:00:00+02:00</StartDateTime><RealTimeDuration>PT1H</RealTimeDuration>
  <Spectrum id="fg-n" radDetectorInformationReference="n"><LiveTimeDuration>PT1S</LiveTimeDuration>
   <ChannelData>4</ChannelData></Spectrum>
  <Spectrum id="fg-g" radDetectorInformationReference="g" energyCalibrationReference="ec">
   <LiveTimeDuration>PT3590.25S</LiveTimeDuration>
   <ChannelData compressionCode="CountedZeroes">0 2 7 8</ChannelData></Spectrum>
 </RadMeasurement>
</RadInstrumentData>)",
     0,
     Format::N42_2011,
     {0, 0, 7, 8},
     3590.25,
     3600,
     "2021-06-01T11:00:00",
     1,
     32,
     3},
    {"n42_2011_spectrum_asked_for",
     nullptr,
     1,
     Format::N42_2011,
     {1, 1, 1},
     99,
     100,
     "2021-06-01T10:00:00",
     1,
     32,
     3},
    {"pocket_xml_foreground_beside_background",
     R"(<?xml version="1.0"?>
<ResultDataFile xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
 <FormatVersion>120920</FormatVersion>
 <ResultDataList><ResultData>
  <SampleInfo><Name>Granite</Name><Note>kitchen</Note></SampleInfo>
  <StartTime>2022-11-05T20:15:00</StartTime><EndTime>2022-11-05T20:25:30</EndTime>
  <BackgroundEnergySpectrum>
   <NumberOfChannels>3</NumberOfChannels><MeasurementTime>3600</MeasurementTime>
   <Spectrum><DataPoint>9</DataPoint><DataPoint>9</DataPoint><DataPoint>9</DataPoint></Spectrum>
  </BackgroundEnergySpectrum>
  <EnergySpectrum>
   <NumberOfChannels>4</NumberOfChannels><ChannelPitch>1</ChannelPitch>
   <EnergyCalibration><PolynomialOrder>2</PolynomialOrder>
    <Coefficients><Coefficient>-4.5</Coefficient><Coefficient>2.5</Coefficient><Coefficient>0.0002</Coefficient></Coefficients>
   </EnergyCalibration>
   <MeasurementTime>615</MeasurementTime>
   <Spectrum><DataPoint>0</DataPoint><DataPoint>12</DataPoint><DataPoint>30</DataPoint><DataPoint>4</DataPoint></Spectrum>
  </EnergySpectrum>
 </ResultData></ResultDataList>
</ResultDataFile>)",
     0,
     Format::PocketXml,
     {0, 12, 30, 4},
     615,
     630,
     "2022-11-05T20:15:00",
     -4.5,
     20.52,
     2},
    {"csv_three_columns",
     "channel,energy_keV,counts\r\n0,1.0,5\r\n1,3.0,6\r\n2,5.0,7\r\n",
     0,
     Format::Csv,
     {5, 6, 7},
     0,
     0,
     "",
     1.0,
     21.0,
     1},
    {"csv_counts_only", "12\n0\n3\n", 0, Format::Csv, {12, 0, 3}, 0, 0, "", kNone, kNone, 1},
    {"csv_energy_counts",
     "energy,counts\n10.0,1\n12.0,2\n14.0,3\n16,4\n",
     0,
     Format::Csv,
     {1, 2, 3, 4},
     0,
     0,
     "",
     10.0,
     30.0,
     1},
};

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, ReadEachVariant) {
    const ReaderCase& c = GetParam();
    // A case without text reads the previous case's file (another spectrum of it).
    const char* text = c.text;
    for (std::size_t i = 1; !text && i < std::size(kReaders); ++i)
        if (std::string_view(kReaders[i].name) == c.name) text = kReaders[i - 1].text;
    const formats::ReadResult r = formats::parseSpectrum(text, std::nullopt, c.spectrum);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.spectrum.counts, c.counts);
    EXPECT_DOUBLE_EQ(r.spectrum.liveTime, c.live);
    EXPECT_DOUBLE_EQ(r.spectrum.realTime, c.real);
    EXPECT_EQ(r.spectrum.start ? formats::isoText(*r.spectrum.start) : "", c.start);
    if (c.e0 == kNone) {
        EXPECT_FALSE(r.spectrum.calibration.has_value());
    } else {
        ASSERT_TRUE(r.spectrum.calibration.has_value());
        EXPECT_NEAR(r.spectrum.calibration->energy(0), c.e0, 1e-9);
        EXPECT_NEAR(r.spectrum.calibration->energy(10), c.e10, 1e-9);
    }
    EXPECT_EQ(r.entries.size(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(Files, Readers, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Readers, ListTheSpectraOfAFileAndMarkTheOneRead) {
    const formats::ReadResult r = formats::parseSpectrum(kReaders[5].text);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.index, 2u);
    EXPECT_TRUE(r.entries[0].background);
    EXPECT_FALSE(r.entries[1].gamma);
    EXPECT_EQ(r.entries[2].channels, 4u);
    EXPECT_EQ(r.spectrum.title, "");
    const formats::ReadResult pocket = formats::parseSpectrum(kReaders[7].text);
    EXPECT_EQ(pocket.spectrum.title, "Granite");
}

struct BrokenCase {
    const char* name;
    std::string text;
    std::size_t spectrum;
    const char* reason; // a part of the error
};

std::string bigCountedZeroes() {
    return "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData compressionCode="
           "\"CountedZeroes\">0 4000000000</ChannelData></Spectrum></RadMeasurement>"
           "</RadInstrumentData>";
}

std::string datBytes(int channels, std::size_t countsBytes) {
    // A default header with the PHA memory size at offset 54 and the mode 1 at offset 694.
    std::string b(1024 + countsBytes, '\0');
    b[54] = char(channels & 0xff);
    b[55] = char((channels >> 8) & 0xff);
    b[694] = 1;
    b[864] = '0';
    return b;
}

const BrokenCase kBroken[] = {
    {"spe_truncated", "$DATA:\n0 9\n1 2 3\n", 0, "10 channels declared, 3 counts"},
    {"spe_more_counts_than_declared", "$DATA:\n0 1\n1 2 3\n", 0, "more counts"},
    {"spe_huge_declared_count", "$DATA:\n0 4000000000\n1\n", 0, "at most 65536"},
    {"spe_not_a_count", "$DATA:\n0 1\n1 -2\n", 0, "is not a count"},
    {"spe_without_data", "$SPEC_ID:\nx\n", 0, "no $DATA"},
    {"spe_mca_cal_short", "$DATA:\n0 0\n1\n$MCA_CAL:\n3\n1 2\n", 0, "3 coefficients announced"},
    {"spe_roi_outside", "$DATA:\n0 1\n1 2\n$ROI:\n1\n0 7\n", 0, "outside"},
    {"spe_roi_huge_count", "$DATA:\n0 1\n1 2\n$ROI:\n2.2e92\n", 0, "not a channel number"},
    {"xml_external_entity",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE N42InstrumentData [<!ENTITY x SYSTEM "
     "\"file:///etc/passwd\">]>\n<N42InstrumentData><Measurement><Spectrum><ChannelData>&x;"
     "</ChannelData></Spectrum></Measurement></N42InstrumentData>",
     0, "document type declaration"},
    {"xml_undefined_entity",
     "<N42InstrumentData><Measurement><Spectrum><ChannelData>&x;</ChannelData></Spectrum>"
     "</Measurement></N42InstrumentData>",
     0, "XML error"},
    {"xml_truncated", "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>1 2", 0,
     "XML error"},
    {"n42_huge_counted_zeroes", bigCountedZeroes(), 0, "more than 65536"},
    {"n42_bad_duration",
     "<RadInstrumentData><RadMeasurement><Spectrum><LiveTimeDuration>P1Y</LiveTimeDuration>"
     "<ChannelData>1</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>",
     0, "not a duration"},
    {"n42_spectrum_out_of_range",
     "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>1</ChannelData></Spectrum>"
     "</RadMeasurement></RadInstrumentData>",
     2, "the file holds 1"},
    {"pocket_wrong_channel_count",
     "<ResultDataFile><ResultDataList><ResultData><EnergySpectrum><NumberOfChannels>1024"
     "</NumberOfChannels><MeasurementTime>1</MeasurementTime><Spectrum><DataPoint>1</DataPoint>"
     "</Spectrum></EnergySpectrum></ResultData></ResultDataList></ResultDataFile>",
     0, "NumberOfChannels is 1024"},
    {"xml_unknown_root", "<Spectrum/>", 0, "is not N42InstrumentData"},
    {"csv_bad_count", "channel,energy_keV,counts\n0,1,5\n1,2,x\n", 0, "line 3"},
    {"csv_channel_out_of_order", "channel,energy_keV,counts\n0,1,5\n2,2,6\n", 0, "channel 2"},
    {"csv_ragged", "1,2\n3\n", 0, "1 fields, 2 expected"},
    {"dat_truncated_header", std::string(100, '\0'), 0, "truncated"},
    {"dat_unusable_size", datBytes(100, 400), 0, "unusable channel count 100"},
    {"dat_truncated_counts", datBytes(1024, 40), 0, "the file holds 10"},
};

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, GiveAReasonAndNoCrash) {
    const BrokenCase& c = GetParam();
    const std::optional<Format> format =
        std::string_view(c.name).substr(0, 4) == "dat_" ? std::optional(Format::Dat) : std::nullopt;
    const formats::ReadResult r = formats::parseSpectrum(c.text, format, c.spectrum);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Files, Broken, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// The suite's own files read through the same entry: a .dat of the programs' layout and an ASCII
// file; the file reader names a missing file's reason.
TEST(Readers, SuiteFilesAndMissingFiles) {
    testutil::TempDir dir;
    std::string dat = datBytes(16, 64);
    dat[1024 + 4 * 3] = 42;
    { std::ofstream(dir.file("x.dat"), std::ios::binary) << dat; }
    const formats::ReadResult r = formats::readSpectrumFile(dir.file("x.dat"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, Format::Dat);
    ASSERT_EQ(r.spectrum.counts.size(), 16u);
    EXPECT_EQ(r.spectrum.counts[3], 42u);
    const formats::ReadResult missing = formats::readSpectrumFile(dir.file("none.spe"));
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos);
}

TEST(Durations, IsoAndPlainSeconds) {
    const std::pair<const char*, double> cases[] = {
        {"PT300.5S", 300.5}, {"PT1H2M3.25S", 3723.25}, {"P1DT1S", 86401}, {"42.5", 42.5}};
    for (const auto& [text, seconds] : cases) {
        const formats::ReadResult r = formats::parseSpectrum(
            std::string("<RadInstrumentData><RadMeasurement><Spectrum><LiveTimeDuration>") + text +
            "</LiveTimeDuration><ChannelData>1</ChannelData></Spectrum>"
            "</RadMeasurement></RadInstrumentData>");
        ASSERT_TRUE(r.ok) << text << ": " << r.error;
        EXPECT_DOUBLE_EQ(r.spectrum.liveTime, seconds) << text;
    }
}

// The suite keeps the local start time to the second: a fraction or a zone that a file gives is
// named in a note, never dropped silently.
TEST(StartTimes, WhatIsNotKeptIsNamed) {
    const struct {
        const char* text;
        const char* kept;
        const char* note; // "" when nothing is lost
    } cases[] = {
        {"2021-06-01T11:00:00", "2021-06-01T11:00:00", ""},
        {"2021-06-01T11:00:00.000", "2021-06-01T11:00:00", ""},
        {"2021-06-01T11:00:00.000Z", "2021-06-01T11:00:00", "start time: the zone Z not kept"},
        {"2021-06-01T11:00:07.25", "2021-06-01T11:00:07",
         "start time: the fraction of a second (.25) not kept"},
        {"2021-06-01T11:00:07.5+02:00", "2021-06-01T11:00:07",
         "start time: the fraction of a second (.5) and the zone +02:00 not kept"},
    };
    for (const auto& c : cases) {
        for (const std::string& file :
             {std::string("<RadInstrumentData><RadMeasurement><StartDateTime>") + c.text +
                  "</StartDateTime><Spectrum><LiveTimeDuration>PT1S</LiveTimeDuration>"
                  "<ChannelData>1</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>",
              std::string("$DATE_MEA:\n") + c.text + "\n$MEAS_TIM:\n1 1\n$DATA:\n0 0\n5\n"}) {
            const formats::ReadResult r = formats::parseSpectrum(file);
            ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
            ASSERT_TRUE(r.spectrum.start.has_value()) << c.text;
            EXPECT_EQ(formats::isoText(*r.spectrum.start), c.kept);
            std::string notes;
            for (const auto& n : r.notes)
                if (n.rfind("start time", 0) == 0) notes += n;
            if (*c.note)
                EXPECT_EQ(notes.rfind(c.note, 0), 0u) << notes;
            else
                EXPECT_EQ(notes, "") << c.text;
        }
    }
}

} // namespace

// Hostile files made of separators only: the readers check their limits while reading, so such
// a file is refused within a memory bound a few times its size, not tens of times.
// The reader runs in a child process with its data segment limited.
TEST(HostileFiles, AreRefusedWithinABoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves memory of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves memory of its own";
#endif
#endif
    constexpr std::size_t kSize = 32u << 20;
    struct Case {
        const char* name;
        Format format;
        std::string head, fill, tail;
        const char* error; // the reason contains this ("": any reason)
    };
    const Case cases[] = {
        {"csv_commas", Format::Csv, "", ",", "", "more than 3"},
        {"csv_empty_lines", Format::Csv, "counts\n", "\n", "", "no data lines"},
        {"spe_words", Format::Spe, "$DATA:\n0 9\n", "1 ", "\n", "more counts"},
        {"spe_empty_lines", Format::Spe, "$DATA:\n0 9\n", "\n", "", "lines"},
        {"spe_sections", Format::Spe, "", "$A:\n", "", "sections"},
        {"n42_words", Format::N42_2011,
         "<RadInstrumentData><RadMeasurement id=\"m\"><Spectrum id=\"s\"><ChannelData>", "1 ",
         "</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.head;
        bytes.reserve(kSize + c.head.size() + c.tail.size());
        while (bytes.size() < kSize) bytes += c.fill;
        bytes += c.tail;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The process already holds the file (and its copy in the parent's pages); the reader
            // gets what remains of 256 MB.
            rlimit limit{};
            ::getrlimit(RLIMIT_DATA, &limit);
            limit.rlim_cur = 256u << 20;
            ::setrlimit(RLIMIT_DATA, &limit);
            try {
                const formats::ReadResult r = formats::parseSpectrum(bytes, c.format);
                if (!r.ok && r.error.find(c.error) != std::string::npos) std::_Exit(0);
                std::fprintf(stderr, "%s: %s\n", c.name, r.ok ? "read" : r.error.c_str());
                std::_Exit(3);
            } catch (...) {
                std::_Exit(4); // out of memory
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "3: accepted or another reason; 4: out of memory";
        }
    }
}

// Thousands of attributes on one element: detection reads the root's name only, and the reader
// refuses the file by its bound before the XML reader checks attribute against attribute.
TEST(HostileFiles, ManyAttributesAreRefusedByTheirBound) {
    auto attributes = [](int n) {
        std::string a;
        for (int i = 0; i < n; ++i) a += " a" + std::to_string(i) + "=\"x>\"";
        return a;
    };
    const std::string onRoot = "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<RadInstrumentData" +
                               attributes(20000) + "><RadMeasurement/></RadInstrumentData>";
    const std::string nested = "<RadInstrumentData><RadMeasurement id=\"m\"><Spectrum" +
                               attributes(20000) +
                               "><ChannelData>1 2</ChannelData></Spectrum></RadMeasurement>"
                               "</RadInstrumentData>";
    for (const std::string* bytes : {&onRoot, &nested}) {
        EXPECT_EQ(formats::detectFormat(*bytes), Format::N42_2011);
        const formats::ReadResult r = formats::parseSpectrum(*bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("more than 64 attributes"), std::string::npos) << r.error;
    }
    // Within the bound, attributes are read as before.
    const std::string few = "<RadInstrumentData" + attributes(60) +
                            "><RadMeasurement id=\"m\"><Spectrum id=\"s\"><ChannelData>1 2 3"
                            "</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>";
    const formats::ReadResult ok = formats::parseSpectrum(few);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.spectrum.counts, (std::vector<uint64_t>{1, 2, 3}));
}

// An energy column that does not rise with the channel, or that no calibration of degree 2
// describes, would be fitted into a calibration far off: the counts are read without it and a
// note says why. A live time above the real time is refused.
TEST(Plausibility, EnergyColumnsAndTimes) {
    auto csv = [](auto energy) {
        std::string t = "channel,energy_keV,counts\n";
        for (int ch = 0; ch < 64; ++ch)
            t += std::to_string(ch) + "," + std::to_string(energy(ch)) + "," +
                 std::to_string(ch % 5) + "\n";
        return t;
    };
    struct Case {
        const char* name;
        std::string text;
        bool calibrated;
        const char* note; // in a note when not calibrated
    };
    const Case cases[] = {
        {"linear", csv([](int ch) { return 2.0 * ch + 10; }), true, ""},
        {"quadratic_rounded_to_0.01",
         csv([](int ch) { return std::round((1e-4 * ch * ch + 0.5 * ch) * 100) / 100; }), true, ""},
        {"two_rows_swapped", csv([](int ch) {
             return ch == 40 ? 2.0 * 41 : ch == 41 ? 2.0 * 40 : 2.0 * ch;
         }),
         false, "does not rise"},
        {"falling", csv([](int ch) { return 1000.0 - 3 * ch; }), false, "does not rise"},
        {"a_jump_of_500_keV", csv([](int ch) { return 2.0 * ch + (ch >= 32 ? 500 : 0); }), false,
         "not a polynomial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::ReadResult r = formats::parseSpectrum(c.text, Format::Csv);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.spectrum.counts.size(), 64u);
        EXPECT_EQ(r.spectrum.calibration.has_value(), c.calibrated);
        if (!c.calibrated) {
            bool noted = false;
            for (const std::string& n : r.notes) noted |= n.find(c.note) != std::string::npos;
            EXPECT_TRUE(noted);
        }
    }

    const std::pair<const char*, Format> times[] = {
        {"$SPEC_ID:\nx\n$MEAS_TIM:\n120 100\n$DATA:\n0 1\n1\n2\n", Format::Spe},
        {"<RadInstrumentData><RadMeasurement id=\"m\"><RealTimeDuration>PT100S"
         "</RealTimeDuration><Spectrum id=\"s\"><LiveTimeDuration>PT120S</LiveTimeDuration>"
         "<ChannelData>1 2</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>",
         Format::N42_2011},
    };
    for (const auto& [text, format] : times) {
        const formats::ReadResult r = formats::parseSpectrum(text, format);
        EXPECT_FALSE(r.ok) << formats::formatName(format);
        EXPECT_NE(r.error.find("exceeds the real time"), std::string::npos) << r.error;
    }
    // A real time the file does not give (0) is no contradiction.
    EXPECT_TRUE(formats::parseSpectrum("$MEAS_TIM:\n120 0\n$DATA:\n0 1\n1\n2\n", Format::Spe).ok);
    formats::Spectrum s;
    s.counts = {1, 2};
    s.liveTime = 120;
    s.realTime = 100;
    EXPECT_FALSE(formats::prepareForFormat(s, Format::Spe).ok);
}
