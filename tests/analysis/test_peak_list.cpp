// SPDX-License-Identifier: Apache-2.0
// The peak list beyond one search: net areas judged (with the multiplet split that gives areas
// larger than the spectrum), where a search stopped at its peak limit, and the search of the
// whole spectrum in passes.
#include "analysis/calc_module.h"
#include "analysis/numeric_text.h"
#include "analysis/peak_list.h"
#include "analysis/report.h"
#include "numbra/synthetic_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace analysis;

namespace {

const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;
const std::string kIso = kDataDir + "/mca.iso";

// A caesium-iodide-like spectrum: 1024 channels of 3 keV, a steep continuum and five lines of
// 7 % FWHM at 662 keV (about 15 channels), 36,614 counts in all with seed 7.
std::vector<int32_t> scintillator(uint32_t seed) {
    const std::vector<double> mean = synth::scintillatorMean();
    std::mt19937 rng(seed);
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    for (int ch = 10; ch < 1024; ++ch) {
        std::poisson_distribution<int32_t> poisson(mean[ch]);
        counts[ch] = poisson(rng);
    }
    return counts;
}

NumbraPeakParam searchParams(int channels, float sensitivity, int fwhm) {
    NumbraPeakParam p{};
    p.channelCount = channels;
    p.startChannel = 20;
    p.stopLimit = channels - 6;
    p.sensitivity = sensitivity;
    p.estimatedFwhm = fwhm;
    p.filterWidth = 3;
    p.recognizedChannels = 2;
    p.maxPeaks = NUMBRA_MAX_PEAKS;
    return p;
}

// With an estimated FWHM of 15 channels the search groups noise bumps on the steep continuum
// into multiplets whose heights above the background nearly cancel: the library shares the
// group's net area out as tens of millions of counts of either sign in a spectrum of 36,614.
// Those shares are not measured; every area that is measured lies within the spectrum.
TEST(PeakAreas, MultipletSharesBeyondTheGroupAreNotMeasured) {
    const std::vector<int32_t> counts = scintillator(7);
    double total = 0.0;
    for (int32_t c : counts) total += c;
    const NumbraPeakParam p = searchParams(1024, 3.0f, 15);
    int32_t left[NUMBRA_MAX_PEAKS] = {}, right[NUMBRA_MAX_PEAKS] = {}, kind[NUMBRA_MAX_PEAKS] = {};
    float ch[NUMBRA_MAX_PEAKS] = {}, net[NUMBRA_MAX_PEAKS] = {}, bg[NUMBRA_MAX_PEAKS] = {},
          err[NUMBRA_MAX_PEAKS] = {}, fwhm[NUMBRA_MAX_PEAKS] = {};
    const int32_t n = CalcPeakFind(counts.data(), &p, left, right, ch, net, bg, err, fwhm, kind);
    ASSERT_GT(n, 0);
    int beyond = 0;
    for (int32_t k = 0; k < n; ++k) beyond += std::fabs(net[k]) > total;
    ASSERT_GE(beyond, 2) << "the library no longer splits beyond the spectrum here";

    const std::vector<PeakArea> areas = peakAreas(counts, n, left, right, net, kind);
    ASSERT_EQ(areas.size(), std::size_t(n));
    int notMeasured = 0;
    for (int32_t k = 0; k < n; ++k) {
        SCOPED_TRACE(ch[k]);
        const PeakArea& a = areas[std::size_t(k)];
        if (std::fabs(net[k]) > total) {
            EXPECT_EQ(a.status, AreaStatus::NotMeasured);
            EXPECT_TRUE(a.multiplet);
            EXPECT_NE(a.reason.find("nearly cancel"), std::string::npos) << a.reason;
        }
        if (a.status == AreaStatus::NotMeasured) {
            ++notMeasured;
            continue;
        }
        EXPECT_LE(std::fabs(a.net), total);
        EXPECT_GT(a.uncertainty, 0.0);
        EXPECT_EQ(a.status == AreaStatus::Peak, a.net >= 3.0 * a.uncertainty);
        EXPECT_EQ(a.status == AreaStatus::Negative, a.net < 0.0);
    }
    EXPECT_GE(notMeasured, beyond);
}

// Single peaks on a flat continuum of 100 counts a channel: a peak at least 3 standard
// uncertainties above 0, one below that, and a dip.
TEST(PeakAreas, SinglePeaksBySignificance) {
    struct Case {
        const char* name;
        double area; // counts added (removed) over the middle channels
        AreaStatus status;
    } cases[] = {
        {"peak", 600.0, AreaStatus::Peak},
        {"within the noise", 100.0, AreaStatus::NotSignificant},
        {"dip", -150.0, AreaStatus::Negative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> counts(mca::kMaxChannels, 0);
        std::fill(counts.begin(), counts.begin() + 1024, 100);
        for (int ch = 500; ch < 510; ++ch) counts[std::size_t(ch)] += int32_t(c.area / 10.0);
        const int32_t left[2] = {1, 498}, right[2] = {0, 511}, kind[1] = {0};
        float gross = 0.0f, net = 0.0f, bg = 0.0f;
        CalcAreaNet(counts.data(), 498, 511, &gross, &net, &bg);
        const float nets[1] = {net};
        const std::vector<PeakArea> a = peakAreas(counts, 1, left, right, nets, kind);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].status, c.status) << areaStatusText(a[0].status);
        EXPECT_NEAR(a[0].net, c.area, 1.0);
        // Gross 1400 + area, background 1400 from 2 x 3 channels: u^2 = G + B * 14 / 6.
        EXPECT_NEAR(a[0].uncertainty, std::sqrt(1400.0 + c.area + 1400.0 * 14.0 / 6.0), 0.5);
    }
}

// 150 lines, evenly spread, on a germanium-like scale: one search stops at its limit of 99
// peaks and says where; the search in passes finds every line once.
const synth::Calibration kScale{0.0, 0.75, 0.0};

std::vector<synth::Line> manyLines() {
    std::vector<synth::Line> lines;
    for (int k = 0; k < 150; ++k) lines.push_back({60.0 + k * 19.5, 20000.0});
    return lines;
}

TEST(PeakLimit, OneSearchSaysWhereItStopped) {
    const std::vector<int32_t> counts = synth::spectrum(4096, kScale, manyLines(), 5);
    mca::McaStatus record = mca::defaultStatus();
    record.phaMemorySize = 4096;
    record.peakSearch.stopLimit = 4090;
    record.energyA = 0.0f;
    record.energyB = 0.75f;
    record.energyC = 0.0f;
    const CalcModule m(record, counts, "many.dat", kDataDir);
    PeakFindParams params = m.params();
    params.sensitivity = 10.0f;
    params.isoFileName = kIso;
    const PeakSearchResult r = m.peakSearch(params, std::nullopt);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.work->peakCount, 99);
    const std::optional<PeakLimitStop> stop = peakLimitStop(*r.work);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->located, 99);
    EXPECT_EQ(stop->stopLimit, 4090);
    EXPECT_EQ(stop->nextChannel, stop->lastChannel + 1);
    // The scan stood just past the last peak's region.
    EXPECT_GE(stop->lastChannel, r.work->right[99] - 6);
    EXPECT_LT(stop->lastChannel, r.work->right[99]);
    // Nothing above it was reported: the lines there are missing.
    int above = 0;
    for (const synth::Line& line : manyLines()) above += 0.75 * stop->lastChannel < line.keV;
    EXPECT_GE(above, 30);
    for (int k = 0; k < r.work->peakCount; ++k) EXPECT_LT(r.work->channel[k], stop->lastChannel);

    const std::string note = format(
        "The search stopped at its limit of 99 peaks at channel %d (%.2f keV); channels %d to "
        "4090 (High Ch) were not searched. Search again from Low Ch %d for the peaks above, or "
        "with a higher Sensitivity for fewer peaks.",
        stop->lastChannel, 0.75 * stop->lastChannel, stop->nextChannel, stop->nextChannel);
    EXPECT_EQ(
        peakLimitNote(*stop, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.75f, 0.0f)),
        note);
    ASSERT_TRUE(r.limitNotice.has_value());
    EXPECT_EQ(r.limitNotice->text.toStdString(), note);
    EXPECT_EQ(r.limitNotice->title, "  ** Peak Find **");
    EXPECT_EQ(r.limitNotice->icon, NoticeIcon::Information);

    // The report ends with the note, after the last peak's line.
    const IsotopeTableRead iso = readIsotopeTable(kIso);
    ASSERT_TRUE(iso.table.has_value());
    ReportInput in;
    in.work = r.work.get();
    const std::string report = clipboardReportBytes(in, *iso.table);
    EXPECT_TRUE(report.ends_with("\nNote:\t" + note + "\n")) << report;
    const std::size_t last = report.rfind("\n", report.rfind("\nNote:\t") - 1);
    EXPECT_EQ(report.substr(last + 1, 5), "  99\t");
}

// A search with room to spare says nothing more.
TEST(PeakLimit, NoNoteBelowTheLimit) {
    const std::vector<int32_t> counts =
        synth::spectrum(4096, {2e-7, 0.47, 1.0}, synth::standardMix(), 99);
    mca::McaStatus record = mca::defaultStatus();
    record.phaMemorySize = 4096;
    record.peakSearch.stopLimit = 4090;
    const CalcModule m(record, counts, "mix.dat", kDataDir);
    PeakFindParams params = m.params();
    params.sensitivity = 10.0f;
    params.isoFileName = kIso;
    const PeakSearchResult r = m.peakSearch(params, std::nullopt);
    ASSERT_TRUE(r.ok);
    EXPECT_LT(r.work->peakCount, 99);
    EXPECT_FALSE(peakLimitStop(*r.work).has_value());
    EXPECT_FALSE(r.limitNotice.has_value());
    const IsotopeTableRead iso = readIsotopeTable(kIso);
    ASSERT_TRUE(iso.table.has_value());
    ReportInput in;
    in.work = r.work.get();
    EXPECT_EQ(clipboardReportBytes(in, *iso.table).find("Note:"), std::string::npos);
}

// The passes find every one of the 150 lines once, as peaks, with the isotope lines and the
// FWHM fit over all of them; the first pass gives way to the second where its last group began.
TEST(WholeSpectrum, PassesReachEveryLine) {
    const std::vector<int32_t> counts = synth::spectrum(4096, kScale, manyLines(), 5);
    const NumbraPeakParam p = searchParams(4096, 10.0f, 5);
    const PeakList list = searchWholeSpectrum(
        counts, p, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.75f, 0.0f), kIso);
    ASSERT_GE(list.passes.size(), 2u);
    EXPECT_TRUE(list.passes[0].limitReached);
    EXPECT_EQ(list.passes[0].located, 99);
    EXPECT_LT(list.passes[0].kept, 99);
    EXPECT_FALSE(list.passes.back().limitReached);
    EXPECT_TRUE(list.isotopesRead);
    EXPECT_TRUE(list.fwhmFitted);
    EXPECT_GT(list.fwhmA, 0.0f);
    int kept = 0;
    for (const SearchPass& s : list.passes) kept += s.kept;
    EXPECT_EQ(std::size_t(kept), list.peaks.size());
    for (std::size_t k = 1; k < list.peaks.size(); ++k)
        EXPECT_GT(list.peaks[k].channel, list.peaks[k - 1].channel + 5.0f) << k;
    for (const synth::Line& line : manyLines()) {
        SCOPED_TRACE(line.keV);
        int found = 0;
        for (const ListedPeak& pk : list.peaks)
            if (std::fabs(pk.energy - line.keV) < 1.0) {
                ++found;
                EXPECT_EQ(pk.area.status, AreaStatus::Peak);
                // (the search's region is narrower than the peak)
                EXPECT_GT(pk.area.net, 0.5 * line.area);
                EXPECT_LT(pk.left, pk.channel);
                EXPECT_GT(pk.right, pk.channel);
            }
        EXPECT_EQ(found, 1);
    }
}

} // namespace
