// SPDX-License-Identifier: Apache-2.0
// The peak-search report as clipboard text, byte for byte, and the isotope table it names from.
#include "analysis/report.h"
#include "common/cp932.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace analysis;

namespace {

void putFloat(std::vector<uint8_t>& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(bits >> (8 * k)));
}

// An isotope table file: count, 64-byte comment, 24-byte records.
std::vector<uint8_t> isoFile(const std::vector<std::pair<float, std::string>>& lines) {
    std::vector<uint8_t> b{static_cast<uint8_t>(lines.size()),
                           static_cast<uint8_t>(lines.size() >> 8)};
    std::string comment = "test lines";
    comment.resize(64, '\0');
    b.insert(b.end(), comment.begin(), comment.end());
    for (const auto& [e, name] : lines) {
        putFloat(b, e);
        b.insert(b.end(), 4, 0);
        std::string n = name;
        n.resize(16, '\0');
        b.insert(b.end(), n.begin(), n.end());
    }
    return b;
}

const std::vector<std::pair<float, std::string>> kLines = {
    {661.657f, "Cs-137"}, {1173.228f, "Co-60"}, {1332.492f, "Co-60"}, {1460.822f, "K-40"}};

// Four peaks: 0.9 keV from Cs-137, 1.2 keV from Co-60, a multiplet member 0.3 keV from Co-60
// and a weak peak 2.5 keV from K-40.
NumbraPeakWork reportWork() {
    NumbraPeakWork w{};
    NumbraPeakParam& p = w.param;
    p.channelCount = 4096;
    p.startChannel = 20;
    p.stopLimit = 4090;
    p.sensitivity = 3.0f;
    p.estimatedFwhm = 5;
    p.filterWidth = 3;
    p.recognizedChannels = 2;
    p.maxPeaks = 100;
    p.isotopeTolerance = 0.5f;
    p.energyTolerance = 2.0f;
    p.calibrationType = 2;
    p.knownPeakChannel = 1988.0f;
    p.knownEnergy = 1460.8f;
    std::strcpy(w.dataFileName, "/spectra/csco.dat");
    std::strcpy(w.isoFileName, "/tables/mca.iso");
    std::strcpy(w.engFileName, "/tables/std_mix.eng");
    std::strcpy(w.comment, "Nubo:test");
    const int32_t start[7] = {2024, 3, 5, 0, 7, 8, 9};
    std::memcpy(w.startTime, start, sizeof start);
    w.liveTime = 100;
    w.realTime = 102;
    w.energyCoef[1] = 0.5f;
    w.fwhmCoef[0] = 0.05f;
    w.fwhmCoef[1] = 0.5f;
    struct Peak {
        double keV;
        int32_t kind, isotope;
        float net, bg, err, fwhm;
    } peaks[] = {{661.657 + 0.9, 0, 0, 5000, 200, 1.5f, 3.6f},
                 {1173.228 + 1.2, 0, 1, 4000, 150, 1.8f, 3.9f},
                 {1332.492 - 0.3, 1, 2, 3000, 100, 0.0f, 4.0f},
                 {1460.822 + 2.5, -1, 3, 8, 90, 50.0f, 4.1f}};
    w.peakCount = 4;
    for (int k = 0; k < 4; ++k) {
        w.channel[k] = static_cast<float>(2.0 * peaks[k].keV);
        w.kind[k] = peaks[k].kind;
        w.isotope[k] = peaks[k].isotope;
        w.net[k] = peaks[k].net;
        w.background[k] = peaks[k].bg;
        w.error[k] = peaks[k].err;
        w.fwhm[k] = peaks[k].fwhm;
    }
    for (int k = 4; k < 100; ++k) w.isotope[k] = -1;
    return w;
}

IsotopeTable table() {
    IsotopeTable t;
    for (const auto& [e, name] : kLines) t.lines.push_back({e, name});
    return t;
}

ReportInput input(const NumbraPeakWork& w, bool calibrationSwitch) {
    ReportInput in;
    in.work = &w;
    in.calibrationSwitch = calibrationSwitch;
    in.now = {2024, 3, 5, 7, 8, 9};
    return in;
}

TEST(Report, WholeTextWithCalibrationType2) {
    const NumbraPeakWork w = reportWork();
    const std::string expected =
        "[ AUTOMATIC PEAK SEARCH (Find) ]\tReport\t2024/3/5 7:8:9\n"
        "Data File:\t/spectra/csco.dat\n"
        "Comment:\tNubo:test\n"
        "Measure:\tDate\t2024/03/05 07:08:09\t          Live\t100     \tReal\t102     \n"
        "\n"
        "\n"
        "Parameter:\t\tCh Size          =\t4096\t          Start Ch    =\t20  \n"
        "\tStop Ch         =\t4090\t          Sensitive    =\t3.0 \n"
        "\tEst. FWHM      =\t5   \t           Filter Width  =\t3   \n"
        "\tRecognize Ch   =\t2   \t          Max Peak    =\t100 \n"
        "\tIsotope Table File Name        =\t/tables/mca.iso\n"
        "\tDiff Eng from Iso Table (Pkf)   =\t0.5\n"
        "              Energy Table File Name         =\t/tables/std_mix.eng\n"
        "              Diff Eng from Eng Table (Ecal) =\t2.0\n"
        "              Energy Calib Type               =\t2 \n"
        "\n"
        "              Known Peak Ch                  =\t1988.00 \n"
        "              Known Standard Energy         =\t1460.80 \n"
        "\n"
        "\n"
        "Energy[keV]   =\t[0.000000e+00]\t*Ch^2 +\t[5.000000e-01]\t*Ch +\t[0.000000e+00]\n"
        "FWHM  [keV] =\t[5.000000e-02]\t*sqrt(Eng) +\t[5.000000e-01]\n"
        "\n"
        "\n"
        "  No.\tPk[ch]\tPk[KeV]\tNet[cts]\tBg.[cts]\tErr[s/net]\tFWHM[ch]\n"
        "   1\t 1325.11\t  662.56\t   5000.0\t    200.0\t   1.50\t    3.60\t\tCs-137\n"
        "   2\t 2348.86\t 1174.43\t   4000.0\t    150.0\t   1.80\t    3.90\t\t\n"
        "   3\t 2664.38\t 1332.19\t   3000.0\t    100.0\t   0.00\t    4.00\t*DB*\tCo-60\n"
        "   4\t 2926.64\t 1463.32\t      8.0\t     90.0\t  50.00\t    4.10\tWeak\t\n"
        "";
    EXPECT_EQ(clipboardReportBytes(input(w, true), table()), expected);
}

// A search that stopped at its limit of 99 located peaks gets one line after the table; the lines
// before it stay as they are.
TEST(Report, SearchAtItsPeakLimitEndsWithANote) {
    const std::string whole = clipboardReportBytes(input(reportWork(), true), table());
    NumbraPeakWork w = reportWork();
    w.left[0] = 99;
    w.right[99] = 2950; // the scan ended at channel 2947: 2947 + 2947 / 1000 + 1
    EXPECT_EQ(clipboardReportBytes(input(w, true), table()),
              whole +
                  "Note:\tThe search stopped at its limit of 99 peaks at channel 2947 (1473.50 "
                  "keV); channels 2948 to 4090 (High Ch) were not searched. Search again from Low "
                  "Ch 2948 for the peaks above, or with a higher Sensitivity for fewer peaks.\n");
    // A limit reached at the stop limit leaves nothing unsearched.
    w.param.stopLimit = 2947;
    const std::string atStop = clipboardReportBytes(input(w, true), table());
    EXPECT_EQ(atStop.find("Note:"), std::string::npos);
}

// 0.9 keV from a line truncates to 0 and matches the tolerance 0.5; 1.2 keV does not; a
// tolerance of 2 takes differences below 2.0 only.
TEST(Report, IsotopeToleranceTruncatesTheDifference) {
    struct {
        float tolerance;
        std::vector<std::string> names;
    } cases[] = {{0.5f, {"Cs-137", "", "Co-60", ""}},
                 {2.0f, {"Cs-137", "Co-60", "Co-60", ""}},
                 {3.0f, {"Cs-137", "Co-60", "Co-60", "K-40"}}};
    const IsotopeTable t = table();
    const NumbraPeakWork w = reportWork();
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(matchingNuclide(t, w.isotope[k], 0.5 * w.channel[k], c.tolerance), c.names[k])
                << c.tolerance << " peak " << k;
    // An index outside the table names nothing.
    EXPECT_EQ(matchingNuclide(t, 4, 661.0, 5.0f), "");
    EXPECT_EQ(matchingNuclide(t, -1, 661.0, 5.0f), "");
}

TEST(Report, CalibrationLinesFollowTheSwitchAndTheType) {
    NumbraPeakWork w = reportWork();
    const std::string off = clipboardReportBytes(input(w, false), table());
    EXPECT_EQ(off.find("Energy Table File Name"), std::string::npos);
    EXPECT_EQ(off.find("Known Peak Ch"), std::string::npos);
    EXPECT_NE(off.find("\tDiff Eng from Iso Table (Pkf)   =\t0.5\n\nEnergy[keV]"),
              std::string::npos);
    w.param.calibrationType = 1;
    const std::string type1 = clipboardReportBytes(input(w, true), table());
    EXPECT_NE(type1.find("Energy Calib Type               =\t1 \n\nEnergy[keV]"),
              std::string::npos);
    EXPECT_EQ(type1.find("Known"), std::string::npos);
}

TEST(Report, ZeroPeaksStillHaveTheTableHeader) {
    NumbraPeakWork w = reportWork();
    w.peakCount = 0;
    const std::string text = clipboardReportBytes(input(w, false), table());
    const std::string header = "  No.\tPk[ch]\tPk[KeV]\tNet[cts]\tBg.[cts]\tErr[s/net]\tFWHM[ch]\n";
    ASSERT_GE(text.size(), header.size());
    EXPECT_EQ(text.substr(text.size() - header.size()), header);
}

// The comment travels as code page 932 bytes; the clipboard text is its Unicode form.
TEST(Report, CommentInCodePage932) {
    NumbraPeakWork w = reportWork();
    const std::string comment = mca::toCp932(QString::fromUtf8("Nubo:測定ﾃｽﾄ"));
    std::memset(w.comment, 0, sizeof w.comment);
    std::memcpy(w.comment, comment.data(), comment.size());
    EXPECT_NE(clipboardReportBytes(input(w, false), table()).find("Comment:\t" + comment + "\n"),
              std::string::npos);
    EXPECT_TRUE(clipboardReportText(input(w, false), table())
                    .contains(QString::fromUtf8("Comment:\tNubo:測定ﾃｽﾄ\n")));
}

struct IsoCase {
    const char* name;
    std::size_t keep; // bytes of a valid two-line file
    const char* message;
    const char* title;
};

class IsoRead : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoRead, ShortFilesGiveTheirMessage) {
    const IsoCase& c = GetParam();
    testutil::TempDir dir;
    std::vector<uint8_t> bytes = isoFile({{661.657f, "Cs-137"}, {1460.822f, "K-40"}});
    bytes.resize(std::min(bytes.size(), c.keep));
    testutil::writeAll(dir.file("t.iso"), bytes);
    const IsotopeTableRead r = readIsotopeTable(dir.file("t.iso"));
    if (!c.message) {
        ASSERT_TRUE(r.table);
        ASSERT_EQ(r.table->lines.size(), 2u);
        EXPECT_EQ(r.table->lines[1].name, "K-40");
        EXPECT_EQ(r.table->lines[0].energy, 661.657f);
        EXPECT_EQ(r.table->comment, "test lines");
        return;
    }
    EXPECT_FALSE(r.table);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text, c.message);
    EXPECT_EQ(r.error->title, c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IsoRead,
    ::testing::Values(
        IsoCase{"whole", 1000, nullptr, nullptr},
        IsoCase{"empty", 0, "Can't read ISO FIle of number.", "  ** Read ISO File **"},
        IsoCase{"no_comment", 30, "Can't read ISO FIle comment.", "  ** Read ISO File **"},
        IsoCase{"short_records", 66 + 30, "Can't read ISO table.", "  ** Read ISO table **"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Report, MissingIsotopeTable) {
    const IsotopeTableRead r = readIsotopeTable("/nonexistent/mca.iso");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text, "Can't read ISO FIle.");
}

} // namespace
