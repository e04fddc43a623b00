// SPDX-License-Identifier: Apache-2.0
// Energy calibrations beyond the record's quadratic: polynomials of higher degree, lower-edge
// energies and deviation pairs as files bring them, kept through every writable format or fitted
// with the deviation said where a format holds less.
#include "formats/round_trip.h"
#include "formats/spectrum_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using formats::Format;

// E = 1 + 2 ch + 0.01 ch² + 0.001 ch³: the cubic term is 3.4 keV at channel 15.
double cubic(double ch) {
    return 1 + 2 * ch + 0.01 * ch * ch + 0.001 * ch * ch * ch;
}

const char* const kCounts16 = "5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20";

std::string n42_2011(const std::string& calibration) {
    return std::string("<?xml version=\"1.0\"?>\n"
                       "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n"
                       " <EnergyCalibration id=\"ec\">") +
           calibration +
           "</EnergyCalibration>\n"
           " <RadMeasurement id=\"m\"><RealTimeDuration>PT12S</RealTimeDuration>\n"
           "  <Spectrum id=\"s\" energyCalibrationReference=\"ec\">\n"
           "   <LiveTimeDuration>PT10S</LiveTimeDuration>\n"
           "   <ChannelData>" +
           kCounts16 + "</ChannelData>\n  </Spectrum>\n </RadMeasurement>\n</RadInstrumentData>\n";
}

// The channels' lower edges 0..16 of the cubic, as EnergyBoundaryValues.
std::string cubicEdges() {
    std::string out;
    for (int ch = 0; ch <= 16; ++ch) out += (ch ? " " : "") + formats::shortestText(cubic(ch));
    return out;
}

TEST(Calibrations, FilesBeyondTheSecondDegreeAreReadWithEveryTerm) {
    struct Case {
        const char* name;
        std::string text;
        std::function<double(double)> energy; // expected energy of a channel
        const char* note;                     // a note the reader must give, "" for none
    };
    const Case cases[] = {
        {"SPE with four coefficients",
         std::string("$SPEC_ID:\n\n$MEAS_TIM:\n10 12\n$DATA:\n0 15\n") + kCounts16 +
             "\n$MCA_CAL:\n4\n1 2 0.01 0.001 keV\n",
         cubic, ""},
        {"SPE with the coefficients over two lines",
         std::string("$MEAS_TIM:\n10 12\n$DATA:\n0 15\n") + kCounts16 +
             "\n$MCA_CAL:\n4\n1 2\n0.01 0.001 keV\n",
         cubic, ""},
        {"N42 2006 Equation with four coefficients",
         std::string("<N42InstrumentData><Measurement><Spectrum>"
                     "<RealTime>PT12S</RealTime><LiveTime>PT10S</LiveTime>"
                     "<Calibration Type=\"Energy\"><Equation Model=\"Polynomial\">"
                     "<Coefficients>1 2 0.01 0.001</Coefficients></Equation></Calibration>"
                     "<ChannelData>") +
             kCounts16 + "</ChannelData></Spectrum></Measurement></N42InstrumentData>",
         cubic, ""},
        {"N42 2011 CoefficientValues with four terms",
         n42_2011("<CoefficientValues>1 2 0.01 0.001</CoefficientValues>"), cubic, ""},
        {"N42 2011 lower edges of a cubic",
         n42_2011("<EnergyBoundaryValues>" + cubicEdges() + "</EnergyBoundaryValues>"), cubic,
         "polynomial of degree 3"},
        // 1 keV a channel with 2 keV more at 100 keV: 2 % more all along the 16 channels.
        {"N42 2011 deviation pairs",
         n42_2011("<CoefficientValues>0 1</CoefficientValues><EnergyValues>0 100</EnergyValues>"
                  "<EnergyDeviationValues>0 2</EnergyDeviationValues>"),
         [](double ch) { return 1.02 * ch; }, "2 deviation pairs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::ReadResult r = formats::parseSpectrum(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.spectrum.counts.size(), 16u);
        ASSERT_TRUE(r.spectrum.calibration);
        for (double ch : {0.0, 7.0, 15.0})
            EXPECT_NEAR(r.spectrum.calibration->energy(ch), c.energy(ch), 1e-9) << "channel " << ch;
        std::string notes;
        for (const std::string& n : r.notes) notes += n + "\n";
        if (*c.note) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
            EXPECT_NE(notes.find("keV off"), std::string::npos) << notes;
        }
    }
}

// Lower edges that no polynomial of degree 4 or less gives back are still read: the closest fit
// and how far off it is.
TEST(Calibrations, LowerEdgesOffAnyPolynomialSayHowFarOffTheFitIs) {
    std::string edges;
    for (int ch = 0; ch <= 16; ++ch)
        edges += (ch ? " " : "") + formats::shortestText(ch < 8 ? 1.0 * ch : 8 + 3.0 * (ch - 8));
    const formats::ReadResult r = formats::parseSpectrum(
        n42_2011("<EnergyBoundaryValues>" + edges + "</EnergyBoundaryValues>"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(r.spectrum.calibration);
    EXPECT_EQ(r.spectrum.calibration->degree(), 4);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes.front().find("at most 0."), std::string::npos) << r.notes.front();
}

TEST(Calibrations, BrokenCalibrationsAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"SPE announcing 11 coefficients",
         std::string("$DATA:\n0 15\n") + kCounts16 + "\n$MCA_CAL:\n11\n1 2 3 4 5 6 7 8 9 10 11\n",
         "$MCA_CAL: a count of 2 to 10"},
        {"SPE with fewer coefficients than announced",
         std::string("$DATA:\n0 15\n") + kCounts16 + "\n$MCA_CAL:\n4\n1 2 0.01 keV\n",
         "4 coefficients announced, 3 found"},
        {"falling lower edges", n42_2011("<EnergyBoundaryValues>0 1 2 1.5</EnergyBoundaryValues>"),
         "EnergyBoundaryValues do not rise"},
        {"deviation pairs of different lengths",
         n42_2011("<CoefficientValues>0 1</CoefficientValues><EnergyValues>0 100 200</EnergyValues>"
                  "<EnergyDeviationValues>0 2</EnergyDeviationValues>"),
         "differ in length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::ReadResult r = formats::parseSpectrum(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    }
}

// A cubic through every writable format: kept whole where the format holds a polynomial (the
// CSV energy column gives it back to its six decimals), fitted into A, B, C for the .dat record
// with the largest deviation over the channels in the note, left out of the ASCII file.
TEST(Calibrations, ACubicRoundTripsThroughEveryWritableFormat) {
    formats::Spectrum s;
    for (int ch = 0; ch < 64; ++ch) s.counts.push_back(ch < 2 ? 0 : uint64_t(100 + ch));
    s.liveTime = 10;
    s.realTime = 12;
    const formats::Calibration cal = formats::Calibration::ascending({1, 2, 0.01, 0.001});
    s.calibration = cal;
    testutil::TempDir dir;
    for (Format f : {Format::Spe, Format::N42_2006, Format::N42_2011, Format::Csv, Format::Dat,
                     Format::Ascii}) {
        SCOPED_TRACE(std::string(formats::formatName(f)));
        const std::string path = dir.file("cubic." + std::string(formats::formatName(f)));
        const formats::RoundTripResult r = formats::exportChecked(s, path, f);
        ASSERT_TRUE(r.ok) << r.summary();
        const formats::ReadResult back = formats::readSpectrumFile(path, f);
        ASSERT_TRUE(back.ok) << back.error;
        std::string notes;
        for (const std::string& n : r.notes) notes += n + "\n";
        if (f == Format::Ascii) {
            EXPECT_FALSE(back.spectrum.calibration);
            continue;
        }
        ASSERT_TRUE(back.spectrum.calibration);
        if (f == Format::Spe || f == Format::N42_2006 || f == Format::N42_2011) {
            EXPECT_EQ(*back.spectrum.calibration, cal);
        } else if (f == Format::Csv) {
            for (int ch = 0; ch < 64; ++ch)
                EXPECT_NEAR(back.spectrum.calibration->energy(ch), cal.energy(ch), 1e-5);
        } else {
            EXPECT_EQ(back.spectrum.calibration->degree(), 2);
            double worst = 0;
            for (int ch = 0; ch < 64; ++ch)
                worst = std::max(worst,
                                 std::fabs(back.spectrum.calibration->energy(ch) - cal.energy(ch)));
            // The note states the deviation of the fit; the record's floats add a little.
            const auto at = notes.find("at most ");
            ASSERT_NE(at, std::string::npos) << notes;
            EXPECT_NE(notes.find("degree 3 is kept as E = A ch^2 + B ch + C"), std::string::npos)
                << notes;
            const double stated = std::stod(notes.substr(at + 8));
            EXPECT_GE(stated, worst - 1e-5);
            EXPECT_LE(stated, worst * 1.01 + 1e-5);
            EXPECT_GT(stated, 1.0); // the dropped term is not small here
        }
    }
}

} // namespace
