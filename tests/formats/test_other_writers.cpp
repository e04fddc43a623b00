// SPDX-License-Identifier: Apache-2.0
// Files as other programs and instruments write them: counts spread over indented lines,
// extension elements in namespaces the file never declares, the date forms of SPE writers,
// headerless channel/count columns, start times under DetectorData, several detectors.
#include "formats/spectrum_io.h"
#include "read_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using formats::Format;

// A 2006 file as portal monitors write it: the start under DetectorData, two detectors, the
// counts on indented lines (CR LF), one spectrum CountedZeroes.
const char* const kPortal2006 =
    "<?xml version=\"1.0\"?>\r\n"
    "<N42InstrumentData xmlns=\"http://physics.nist.gov/Divisions/"
    "Div846/Gp4/ANSIN4242/2005/ANSIN4242\">\r\n"
    " <Measurement>\r\n"
    "  <DetectorData>\r\n"
    "   <StartTime>2014-01-12T15:12:28-05:00</StartTime>\r\n"
    "   <DetectorMeasurement Detector=\"Aa1\" DetectorType=\"Gamma\">\r\n"
    "    <SpectrumMeasurement>\r\n"
    "     <Spectrum ID=\"Aa1-fg\">\r\n"
    "      <RealTime>PT10S</RealTime><LiveTime>PT9.5S</LiveTime>\r\n"
    "      <ChannelData>\r\n"
    "        1 2 3 4\r\n"
    "        5 6 7 8\r\n"
    "      </ChannelData>\r\n"
    "     </Spectrum>\r\n"
    "    </SpectrumMeasurement>\r\n"
    "   </DetectorMeasurement>\r\n"
    "   <DetectorMeasurement Detector=\"Ba1\" DetectorType=\"Gamma\">\r\n"
    "    <SpectrumMeasurement>\r\n"
    "     <Spectrum ID=\"Ba1-fg\">\r\n"
    "      <RealTime>PT10S</RealTime><LiveTime>PT9S</LiveTime>\r\n"
    "      <ChannelData Compression=\"CountedZeroes\">\r\n"
    "        9 0\r\n"
    "        3\r\n"
    "        4\r\n"
    "      </ChannelData>\r\n"
    "     </Spectrum>\r\n"
    "    </SpectrumMeasurement>\r\n"
    "   </DetectorMeasurement>\r\n"
    "  </DetectorData>\r\n"
    " </Measurement>\r\n"
    "</N42InstrumentData>\r\n";

TEST(OtherWriters, N42_2006CountsOverLinesStartUnderDetectorDataAndDetectors) {
    const formats::ReadResult first = formats::parseSpectrum(kPortal2006);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.format, Format::N42_2006);
    EXPECT_EQ(first.spectrum.counts, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(first.spectrum.start.has_value());
    EXPECT_EQ(formats::isoText(*first.spectrum.start), "2014-01-12T15:12:28");
    const formats::ReadResult second = formats::parseSpectrum(kPortal2006, std::nullopt, 2);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.spectrum.counts, (std::vector<uint64_t>{9, 0, 0, 0, 4}));
    EXPECT_DOUBLE_EQ(second.spectrum.liveTime, 9);
    ASSERT_EQ(second.entries.size(), 2u);
    EXPECT_EQ(second.entries[0].detector, "Aa1");
    EXPECT_EQ(second.entries[1].detector, "Ba1");
    EXPECT_EQ(second.entries[0].liveTime, 9.5);
    EXPECT_EQ(second.entries[1].realTime, 10.0);
}

// A 2011 file with an extension element whose prefix is never declared, after the spectrum and
// inside the measurement; the counts over several lines.
const char* const kUndeclared2011 = R"(<?xml version="1.0" encoding="UTF-8"?>
<RadInstrumentData xmlns="http://physics.nist.gov/N42/2011/N42" xmlns:ok="urn:declared">
 <RadDetectorInformation id="det-A"><RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode>
  <RadDetectorName>Panel A</RadDetectorName></RadDetectorInformation>
 <EnergyCalibration id="ec"><CoefficientValues>0 3</CoefficientValues></EnergyCalibration>
 <RadMeasurement id="m1">
  <MeasurementClassCode>Foreground</MeasurementClassCode>
  <StartDateTime>2019-03-04T05:06:07</StartDateTime>
  <RealTimeDuration>PT20S</RealTimeDuration>
  <Spectrum id="s1" radDetectorInformationReference="det-A" energyCalibrationReference="ec">
   <LiveTimeDuration>PT19S</LiveTimeDuration>
   <ChannelData compressionCode="CountedZeroes">
    5 0 3
    6
   </ChannelData>
  </Spectrum>
  <ok:Kept>x</ok:Kept>
  <DHS:Analysis DHS:version="2"><DHS:Nuclide>Cs-137</DHS:Nuclide><Other/></DHS:Analysis>
 </RadMeasurement>
 <DHS:Extension><DHS:Nested><Deep/></DHS:Nested></DHS:Extension>
</RadInstrumentData>
)";

TEST(OtherWriters, N42_2011ExtensionWithAnUndeclaredPrefixIsSkippedAndNamed) {
    const formats::ReadResult r = formats::parseSpectrum(kUndeclared2011);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, Format::N42_2011);
    EXPECT_EQ(r.spectrum.counts, (std::vector<uint64_t>{5, 0, 0, 0, 6}));
    EXPECT_DOUBLE_EQ(r.spectrum.liveTime, 19);
    EXPECT_DOUBLE_EQ(r.spectrum.realTime, 20);
    ASSERT_TRUE(r.spectrum.calibration.has_value());
    EXPECT_DOUBLE_EQ(r.spectrum.calibration->energy(10), 30);
    EXPECT_TRUE(hasNote(r, "skipped <DHS:Analysis>, <DHS:Extension>"))
        << testing::PrintToString(r.notes);
    EXPECT_TRUE(hasNote(r, "namespace prefix is not declared"));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].detector, "Panel A");
}

TEST(OtherWriters, WhatIsNeededInAnUndeclaredPrefixIsRefusedSayingWhy) {
    // The spectrum itself in an undeclared namespace: nothing to read, and the error says what
    // was skipped.
    const formats::ReadResult r = formats::parseSpectrum(
        "<RadInstrumentData><RadMeasurement><X:Spectrum><ChannelData>1 2</ChannelData>"
        "</X:Spectrum></RadMeasurement></RadInstrumentData>");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no spectrum"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("<X:Spectrum>"), std::string::npos) << r.error;
    // Skipping never lets a document type declaration or an entity through.
    const formats::ReadResult dtd = formats::parseSpectrum(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE RadInstrumentData [<!ENTITY x \"1 2 3\">]>\n"
        "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>1</ChannelData></Spectrum>"
        "<DHS:A>&x;</DHS:A></RadMeasurement></RadInstrumentData>");
    EXPECT_FALSE(dtd.ok);
    EXPECT_NE(dtd.error.find("document type declaration"), std::string::npos) << dtd.error;
    const formats::ReadResult entity = formats::parseSpectrum(
        "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>1</ChannelData></Spectrum>"
        "<DHS:A>&x;</DHS:A></RadMeasurement></RadInstrumentData>");
    EXPECT_FALSE(entity.ok);
    // A malformed skipped element is still an XML error (the file is not cut short).
    const formats::ReadResult broken = formats::parseSpectrum(
        "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>1</ChannelData></Spectrum>"
        "<DHS:A></DHS:B></RadMeasurement></RadInstrumentData>");
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.error.find("XML error"), std::string::npos) << broken.error;
}

// The date forms SPE writers use; a date that cannot be read costs the start, not the spectrum.
TEST(OtherWriters, SpeDateForms) {
    const struct {
        const char* text;
        const char* start; // "" = none, with a note
    } cases[] = {
        {"01/12/2014 3:12:28 PM", "2014-01-12T15:12:28"},
        {"01/12/2014 12:00:01 AM", "2014-01-12T00:00:01"},
        {"01/12/2014 12:59:59 pm", "2014-01-12T12:59:59"},
        {"1/2/2014 9:05 a.m.", "2014-01-02T09:05:00"},
        {"03/15/23 08:30:05", "2023-03-15T08:30:05"},
        {"03/15/98 08:30:05", "1998-03-15T08:30:05"},
        {"2023-03-15T08:30:05", "2023-03-15T08:30:05"},
        {"2023-03-15 08:30:05", "2023-03-15T08:30:05"},
        {"2023/03/15 08:30:05", "2023-03-15T08:30:05"},
        {"15.03.2023 08:30:05", "2023-03-15T08:30:05"},
        {"03/15/2023", "2023-03-15T00:00:00"},
        {"13:12:28 PM 01/12/2014", ""},
        {"01/12/2014 13:12:28 PM", ""},
        {"Sunday, 12 January 2014", ""},
        {"02/30/2014 10:00:00", ""},
    };
    for (const auto& c : cases) {
        const std::string file = std::string("$DATE_MEA:\r\n") + c.text +
                                 "\r\n$MEAS_TIM:\r\n5 6\r\n$DATA:\r\n0 1\r\n3\r\n4\r\n";
        const formats::ReadResult r = formats::parseSpectrum(file);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(r.spectrum.counts, (std::vector<uint64_t>{3, 4})) << c.text;
        EXPECT_EQ(r.spectrum.start ? formats::isoText(*r.spectrum.start) : "", c.start) << c.text;
        if (!*c.start) {
            EXPECT_TRUE(hasNote(r, "is not a date the reader knows")) << c.text;
        }
    }
    // The same in N42: the spectrum is kept without its start.
    const formats::ReadResult n42 = formats::parseSpectrum(
        "<RadInstrumentData><RadMeasurement><StartDateTime>yesterday</StartDateTime><Spectrum>"
        "<ChannelData>1</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>");
    ASSERT_TRUE(n42.ok) << n42.error;
    EXPECT_FALSE(n42.spectrum.start.has_value());
    EXPECT_TRUE(hasNote(n42, "\"yesterday\" is not a date the reader knows"));
}

// Two columns without a header: a first column counting 0, 1, 2, ... is channels, not energies
// of 1 keV per channel; anything else stays energy,counts.
TEST(OtherWriters, HeaderlessChannelCountsHaveNoInventedCalibration) {
    const formats::ReadResult channels =
        formats::parseSpectrum("0,5\n1,6\n2,7\n3,8\n", Format::Csv);
    ASSERT_TRUE(channels.ok) << channels.error;
    EXPECT_EQ(channels.spectrum.counts, (std::vector<uint64_t>{5, 6, 7, 8}));
    EXPECT_FALSE(channels.spectrum.calibration.has_value());
    EXPECT_TRUE(hasNote(channels, "read as channel numbers"));
    const formats::ReadResult tabs =
        formats::parseSpectrum("0\t5\r\n1\t6\r\n2\t7\r\n", Format::Csv);
    ASSERT_TRUE(tabs.ok) << tabs.error;
    EXPECT_FALSE(tabs.spectrum.calibration.has_value());
    for (const char* energies : {"1,5\n2,6\n3,7\n", "0.0,5\n1.0,6\n2.0,7\n", "0,5\n2,6\n4,7\n"}) {
        const formats::ReadResult r = formats::parseSpectrum(energies, Format::Csv);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.spectrum.calibration.has_value()) << energies;
    }
    // A header naming the energy and one other column: that column is the counts.
    const formats::ReadResult named =
        formats::parseSpectrum("Energy, Data  \n0.5, 0\n1.0, 3\n1.5, 9\n", Format::Csv);
    ASSERT_TRUE(named.ok) << named.error;
    EXPECT_EQ(named.spectrum.counts, (std::vector<uint64_t>{0, 3, 9}));
    ASSERT_TRUE(named.spectrum.calibration.has_value());
    EXPECT_DOUBLE_EQ(named.spectrum.calibration->energy(2), 1.5);
    EXPECT_TRUE(hasNote(named, "\"Data\" is read as the counts"));
    // Non-integer counts stay refused, with the line and the value named.
    const formats::ReadResult fractional = formats::parseSpectrum("0,5.5\n1,6\n", Format::Csv);
    EXPECT_FALSE(fractional.ok);
    EXPECT_NE(fractional.error.find("\"5.5\" is not a count"), std::string::npos)
        << fractional.error;
    const formats::ReadResult n42 = formats::parseSpectrum(
        "<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>1 2.5</ChannelData>"
        "</Spectrum></RadMeasurement></RadInstrumentData>");
    EXPECT_FALSE(n42.ok);
    EXPECT_NE(n42.error.find("\"2.5\" is not a count"), std::string::npos) << n42.error;
}

} // namespace
