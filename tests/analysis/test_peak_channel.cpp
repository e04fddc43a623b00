// SPDX-License-Identifier: Apache-2.0
// FWHM and peak channel of the selected ROI: the 11-channel listing and its "･･･" lines.
#include "analysis/peak_channel.h"
#include "common/cp932.h"

#include <gtest/gtest.h>

#include <vector>

using namespace analysis;

namespace {

mca::McaStatus withRoi(int lower, int upper, int number = 3) {
    mca::McaStatus r = mca::defaultStatus();
    r.selectedRoi = static_cast<int16_t>(number);
    // A selected number outside the table (as a file may hold) still sets ROI 3.
    const int entry = number >= 1 && number < mca::kRoiTableSize ? number : 3;
    r.roiLower[entry] = static_cast<int16_t>(lower);
    r.roiUpper[entry] = static_cast<int16_t>(upper);
    return r;
}

std::vector<int32_t> spectrum(std::initializer_list<std::pair<int, int32_t>> at) {
    std::vector<int32_t> c(8192, 0);
    for (auto [ch, v] : at) c[ch] = v;
    return c;
}

QString lines(std::initializer_list<const char*> parts) {
    QString t;
    for (const char* p : parts) t += QString::fromUtf8(p);
    return t;
}

// Centroid 1005.4 in a ROI from 995 to 1014: channels 1000..1010 between the two "･･･" lines.
TEST(PeakChannel, ListingInsideALongRoi) {
    const std::vector<int32_t> c = spectrum({{1005, 60}, {1006, 40}});
    const PeakChannel p = peakChannel({3, 995, 1014}, c);
    EXPECT_DOUBLE_EQ(p.peak, 1005.4);
    const QString expected =
        lines({"Roi No. = 3\r\r", "995 [ch] ･･･\r", "1000 [ch] =        0 [cts]\r",
               "1001 [ch] =        0 [cts]\r", "1002 [ch] =        0 [cts]\r",
               "1003 [ch] =        0 [cts]\r", "1004 [ch] =        0 [cts]\r",
               "1005 [ch] =       60 [cts]\r", "1006 [ch] =       40 [cts]\r",
               "1007 [ch] =        0 [cts]\r", "1008 [ch] =        0 [cts]\r",
               "1009 [ch] =        0 [cts]\r", "1010 [ch] =        0 [cts]\r", "･･･ 1014 [ch]\r",
               "\r", "Calculated by G Method (995 - 1014 [ch])\r", "Peak [ch] = 1005.40 [ch]"});
    EXPECT_EQ(p.text, expected);
    EXPECT_EQ(mca::toCp932(QString::fromUtf8("･･･")), "\xA5\xA5\xA5");
}

struct ListingCase {
    const char* name;
    int lower, upper;
    std::vector<std::pair<int, int32_t>> counts;
    double peak;
    int first, last;
    bool leading, trailing;
};

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, RangeAndDotLines) {
    const ListingCase& c = GetParam();
    std::vector<int32_t> counts(8192, 0);
    for (auto [ch, v] : c.counts) counts[ch] = v;
    const PeakChannel p = peakChannel({1, c.lower, c.upper}, counts);
    EXPECT_NEAR(p.peak, c.peak, 1e-9);
    EXPECT_EQ(p.first, c.first);
    EXPECT_EQ(p.last, c.last);
    const QString dots = QString::fromUtf8("･･･");
    EXPECT_EQ(p.text.contains(QString::number(c.lower) + " [ch] " + dots), c.leading);
    EXPECT_EQ(p.text.contains(dots + " " + QString::number(c.upper) + " [ch]"), c.trailing);
    EXPECT_EQ(p.text.count(" [cts]"), c.last - c.first + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rois, Listing,
    ::testing::Values(
        ListingCase{"eleven_channels", 100, 110, {{105, 10}}, 105.0, 100, 110, false, false},
        ListingCase{"all_zero", 100, 130, {}, 0.0, 100, 110, false, true},
        ListingCase{"centroid_near_lower", 100, 130, {{102, 10}}, 102.0, 100, 110, false, true},
        // Centroid 1017.0 in 1000..1019: 1012..1022, three channels past the ROI.
        ListingCase{
            "past_the_upper_channel", 1000, 1019, {{1017, 10}}, 1017.0, 1012, 1022, true, false},
        // The listing stops at the last channel of the buffer.
        ListingCase{"end_of_buffer", 8170, 8191, {{8190, 10}}, 8190.0, 8185, 8191, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeakChannel, AllZeroReportsZero) {
    const std::vector<int32_t> c(8192, 0);
    const Notice peak = peakChannelNotice(withRoi(100, 130), c);
    EXPECT_TRUE(peak.text.endsWith("Peak [ch] =    0.00 [ch]"));
    EXPECT_EQ(peak.title, "  ** Peak Ch **");
    EXPECT_EQ(peak.icon, NoticeIcon::Information);
    EXPECT_FALSE(peak.text.contains(u'\r'));
    const Notice fwhm = fwhmNotice(withRoi(100, 130), c);
    EXPECT_EQ(fwhm.text, "ROI No.  = 3\nFWHM(ch) = 0.00    ");
    EXPECT_EQ(fwhm.title, "** FWHM **");
}

TEST(Fwhm, TriangularPeak) {
    const std::vector<int32_t> c = spectrum({{11, 20}, {12, 40}, {13, 20}});
    EXPECT_EQ(fwhmNotice(withRoi(9, 15, 2), c).text, "ROI No.  = 2\nFWHM(ch) = 2.00    ");
}

// Lower channel 0 (or a selected number outside 1..99) shows only entry 73 with Yes.
TEST(PeakChannel, NoRoiSelected) {
    const std::vector<int32_t> c(8192, 5);
    for (const mca::McaStatus& r : {withRoi(0, 50), withRoi(10, 50, 0), withRoi(10, 50, 120)}) {
        for (const Notice& n : {peakChannelNotice(r, c), fwhmNotice(r, c)}) {
            EXPECT_EQ(n.languageEntry, 73);
            EXPECT_EQ(n.buttons, NoticeButtons::Yes);
            EXPECT_EQ(n.icon, NoticeIcon::Warning);
            EXPECT_TRUE(n.text.isEmpty());
        }
    }
}

// Sums in 64 bits: large counts at high channels do not overflow the centroid.
TEST(PeakChannel, LargeCountsKeepTheCentroid) {
    const std::vector<int32_t> c = spectrum({{8000, 2000000000}, {8002, 2000000000}});
    EXPECT_DOUBLE_EQ(peakChannel({1, 7990, 8010}, c).peak, 8001.0);
}

} // namespace
