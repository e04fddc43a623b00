// SPDX-License-Identifier: Apache-2.0
// The peak search and automatic calibration on a slot copy: which sensitivity each step uses,
// the ROI table and its range rule, what is stored, and the pairs the operator is shown.
#include "analysis/calc_module.h"
#include "numbra/synthetic_spectrum.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

using namespace analysis;

namespace {

const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;
const std::string kEng = kDataDir + "/std_mix.eng";
const std::string kIso = kDataDir + "/mca.iso";

mca::McaStatus slotRecord(int channels) {
    mca::McaStatus r = mca::defaultStatus();
    r.phaMemorySize = static_cast<int16_t>(channels);
    r.peakSearch.stopLimit = static_cast<int16_t>(channels - 6);
    return r;
}

PeakFindParams withCalibration(const CalcModule& m, float sensitivity) {
    PeakFindParams p = m.params();
    p.sensitivity = sensitivity;
    p.calibrate = true;
    p.engFileName = kEng;
    return p;
}

// The standard mixed source on a nearly linear scale.
const synth::Calibration kTruth{2e-7, 0.47, 1.0};

// A set of random lines that lets a chance assignment pass (found by trying seeds).
constexpr unsigned kChanceSeed = 1;

TEST(CalcModule, DefaultTablesComeFromTheProgramFolder) {
    const std::vector<int32_t> counts(4096, 0);
    const CalcModule m(slotRecord(4096), counts, "a.dat", kDataDir);
    EXPECT_EQ(m.params().isoFileName, kIso);
    EXPECT_EQ(m.params().engFileName, kEng);
    EXPECT_EQ(m.channelCount(), 4096);
}

// The search's calibration runs at sensitivity 10.0, the search itself at the dialog's value.
TEST(CalcModule, CalibrationSwitchUsesSensitivityTenThenTheDialogs) {
    const std::vector<int32_t> counts = synth::spectrum(4096, kTruth, synth::standardMix(), 99);
    const CalcModule m(slotRecord(4096), counts, "mix.dat", kDataDir);
    // At 2.0 the noise adds peaks and the calibration differs from the one at 10.0.
    const PeakFindParams params = withCalibration(m, 2.0f);

    const CalibrationResult cal = m.calibrateForSearch(params);
    ASSERT_TRUE(cal.ok);
    NumbraPeakParam p = m.peakParam(params);
    for (float sensitivity : {10.0f, 2.0f}) {
        p.sensitivity = sensitivity;
        float coef[3] = {0, 0, 0};
        const int32_t pairs = CalcEngCalib(counts.data(), &p, kEng.c_str(), coef);
        const bool same = pairs == cal.pairsUsed && coef[0] == cal.coef.a() &&
                          coef[1] == cal.coef.b() && coef[2] == cal.coef.c();
        EXPECT_EQ(same, sensitivity == 10.0f) << sensitivity;
    }
    // The pairs shown are those of the fit, and they fit well.
    EXPECT_TRUE(cal.check.pairsExact);
    EXPECT_EQ(static_cast<int>(cal.check.pairs.size()), cal.pairsUsed);
    EXPECT_LT(cal.check.maxAbsResidual(), 0.5);
    EXPECT_EQ(cal.check.oldCoef, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.5f, 0.0f));
    EXPECT_NEAR(cal.check.newEnergy(2000), kTruth.energy(2000), 1.0);

    const PeakSearchResult search = m.peakSearch(params, cal.coef, cal.pairsUsed);
    ASSERT_TRUE(search.ok);
    EXPECT_EQ(search.work->param.sensitivity, 2.0f);
    EXPECT_EQ(search.work->calibPairs, cal.pairsUsed);
    EXPECT_EQ(search.work->energyCoef[1], cal.coef.b());
    EXPECT_EQ(search.energy, cal.coef);

    mca::McaStatus slot = m.record();
    applyPeakSearch(search, slot, nullptr);
    EXPECT_EQ(slot.energyB, cal.coef.b());
    EXPECT_EQ(slot.peakSearch.sensitivity, 2.0f);
    EXPECT_EQ(slot.roiDisplay, 1);
}

// The automatic calibration command runs at the dialog's sensitivity.
TEST(CalcModule, AutoCalibrationUsesTheDialogsSensitivity) {
    const std::vector<int32_t> counts = synth::spectrum(4096, kTruth, synth::standardMix(), 99);
    const CalcModule m(slotRecord(4096), counts, "mix.dat", kDataDir);
    const PeakFindParams params = withCalibration(m, 6.0f);
    const AutoCalibrationResult r = m.autoCalibrate(params);
    ASSERT_TRUE(r.calibration.ok);
    NumbraPeakParam p = m.peakParam(params);
    float coef[3] = {0, 0, 0};
    ASSERT_EQ(CalcEngCalib(counts.data(), &p, kEng.c_str(), coef), r.calibration.pairsUsed);
    EXPECT_EQ(r.calibration.coef,
              mca::EnergyCalibration::fromRecordCoefficients(coef[0], coef[1], coef[2]));
    EXPECT_EQ(r.settings.sensitivity, 6.0f);
    EXPECT_EQ(r.settings.maxPeaks, 100);
}

// Cancel in the check view keeps the old calibration (nothing is applied); OK stores the new
// coefficients into the slot and the setup record, the settings into the setup record only
// for the module's slot; the FWHM fit stays.
TEST(CalcModule, AutoCalibrationStoresOnlyWhenApplied) {
    const std::vector<int32_t> counts = synth::spectrum(4096, kTruth, synth::standardMix(), 99);
    mca::McaStatus slot = slotRecord(4096);
    slot.fwhmA = 0.25f;
    const CalcModule m(slot, counts, "mix.dat", kDataDir);
    PeakFindParams params = withCalibration(m, 10.0f);
    params.startChannel = 30;
    const AutoCalibrationResult r = m.autoCalibrate(params);
    ASSERT_TRUE(r.calibration.ok);
    EXPECT_EQ(slot.energyB, 0.5f); // the command works on a copy

    for (bool isModule : {false, true}) {
        mca::McaStatus s = slot, setup = mca::defaultStatus();
        applyAutoCalibration(r, s, setup, isModule);
        EXPECT_EQ(s.energyB, r.calibration.coef.b());
        EXPECT_EQ(setup.energyB, r.calibration.coef.b());
        EXPECT_EQ(s.peakSearch.startChannel, 30);
        EXPECT_EQ(setup.peakSearch.startChannel, isModule ? 30 : 20);
        EXPECT_EQ(s.fwhmA, 0.25f);
    }
}

TEST(CalcModule, FailuresStoreNothing) {
    const std::vector<int32_t> flat(4096, 100);
    const CalcModule m(slotRecord(4096), flat, "flat.dat", kDataDir);
    const PeakFindParams params = withCalibration(m, 3.0f);
    const CalibrationResult cal = m.calibrateForSearch(params);
    ASSERT_FALSE(cal.ok);
    ASSERT_TRUE(cal.error);
    EXPECT_EQ(cal.error->text, "Auto Energy Calib Calculation Error!\nFit Position is not Found.\n"
                               "Or Patameter is Wrong. Or Others.");
    EXPECT_EQ(cal.error->title, "  ** Peak Find **");
    EXPECT_EQ(cal.error->icon, NoticeIcon::Warning);

    const PeakSearchResult search = m.peakSearch(params, std::nullopt);
    ASSERT_FALSE(search.ok);
    EXPECT_EQ(search.error->text,
              "Peak Find Calculation DLL Error!\nPatameter is Wrong. Or Others.");
    mca::McaStatus slot = m.record(), setup = m.record();
    slot.roiLower[1] = 77;
    applyPeakSearch(search, slot, &setup);
    AutoCalibrationResult failed;
    applyAutoCalibration(failed, slot, setup, true);
    EXPECT_EQ(slot.roiLower[1], 77);
    EXPECT_EQ(slot.energyB, 0.5f);
}

struct RoiCase {
    const char* name;
    int index; // entry given the bad value
    int lower, upper, colour;
    bool violation;
};

class RoiRange : public ::testing::TestWithParam<RoiCase> {};

// The table is copied entry by entry up to the first value out of range; the rest stays 0.
TEST_P(RoiRange, CopiesUpToTheFirstValueOutOfRange) {
    const RoiCase& c = GetParam();
    NumbraPeakWork w{};
    w.left[0] = 3;
    for (int k = 1; k <= 3; ++k) {
        w.left[k] = 100 * k;
        w.right[k] = 100 * k + 10;
    }
    for (int k = 1; k < 100; ++k) w.colour[k] = 1;
    w.left[c.index] = c.lower;
    w.right[c.index] = c.upper;
    w.colour[c.index] = c.colour;
    bool violation = false;
    const RoiTable t = roiTableFromWork(w, &violation);
    EXPECT_EQ(violation, c.violation) << c.name;
    EXPECT_EQ(t.lower[0], 3);
    EXPECT_EQ(t.lower[1], 100);
    EXPECT_EQ(t.colour[1], 1);
    if (c.violation) {
        EXPECT_EQ(t.lower[c.index], 0);
        EXPECT_EQ(t.colour[c.index], 0);
        EXPECT_EQ(t.colour[99], 0);
    } else {
        EXPECT_EQ(t.lower[c.index], c.lower);
        EXPECT_EQ(t.colour[99], c.index == 99 ? c.colour : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, RoiRange,
                         ::testing::Values(RoiCase{"upper_8192_kept", 2, 200, 8192, 1, false},
                                           RoiCase{"colour_7_kept", 2, 200, 210, 7, false},
                                           RoiCase{"colour_8_multiplet_of_seven", 2, 200, 210, 8,
                                                   true},
                                           RoiCase{"negative_colour", 3, 300, 310, -1, true},
                                           RoiCase{"lower_negative", 2, -1, 210, 1, true},
                                           RoiCase{"upper_8193", 3, 300, 8193, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven peaks closer than twice the estimated FWHM form one multiplet; its seventh member has
// colour code 8, so the ROI table stops there, the ROI display goes off and the settings stay.
TEST(CalcModule, SevenMemberMultipletTurnsTheRoiDisplayOff) {
    std::vector<int32_t> counts(4096, 20);
    const double sigma = 1.4;
    for (int k = 0; k < 7; ++k) {
        const double centre = 1000.0 + 8.0 * k;
        for (int ch = 980; ch < 1080; ++ch)
            counts[ch] += static_cast<int32_t>(
                std::lround(20000.0 * std::exp(-0.5 * std::pow((ch - centre) / sigma, 2))));
    }
    for (int k = 0; k < 3; ++k) // two single peaks so that the FWHM fit has its two points
        for (int ch = 0; ch < 40; ++ch)
            counts[2000 + 500 * k + ch - 20] += static_cast<int32_t>(
                std::lround(20000.0 * std::exp(-0.5 * std::pow((ch - 20) / sigma, 2))));
    mca::McaStatus record = slotRecord(4096);
    record.peakSearch.sensitivity = 2.5f;
    const CalcModule m(record, counts, "multiplet.dat", kDataDir);
    PeakFindParams params = m.params();
    params.startChannel = 100;
    const PeakSearchResult r = m.peakSearch(params, std::nullopt);
    ASSERT_TRUE(r.ok);
    int members = 0;
    for (int k = 0; k < r.work->peakCount; ++k) members = std::max(members, r.work->kind[k]);
    ASSERT_EQ(members, 7);
    EXPECT_TRUE(r.rangeViolation);
    ASSERT_TRUE(r.rangeNotice);
    EXPECT_EQ(r.rangeNotice->text, QString::fromUtf8("Calcデータが範囲外です!"));
    EXPECT_EQ(r.rangeNotice->title, QString::fromUtf8("Calcエラー"));
    EXPECT_EQ(r.roi.lower[0], r.work->peakCount);
    EXPECT_EQ(r.roi.colour[7], 0); // the seventh member's entry and all after it are zero
    EXPECT_EQ(r.roi.colour[6], 7);
    EXPECT_EQ(r.roi.lower[7], 0);

    mca::McaStatus slot = record;
    slot.roiDisplay = 1;
    applyPeakSearch(r, slot, nullptr);
    EXPECT_EQ(slot.roiDisplay, 0);
    EXPECT_EQ(slot.peakSearch.startChannel, 20); // settings not updated
    EXPECT_EQ(slot.peakSearch.maxPeaks, 100);
    EXPECT_EQ(slot.roiLower[1], r.roi.lower[1]);
}

// The module's slot passes settings, FWHM fit and calibration to the setup record, not the ROIs.
TEST(CalcModule, PeakSearchIntoTheModuleSlotUpdatesTheSetupRecord) {
    const synth::Calibration cal{0.0, 0.25, 0.5};
    const std::vector<int32_t> counts = synth::spectrum(8192, cal, synth::csCoK(), 1234);
    mca::McaStatus record = slotRecord(8192);
    record.energyB = 0.25f;
    record.energyC = 0.5f;
    const CalcModule m(record, counts, "csco.dat", kDataDir);
    PeakFindParams params = m.params();
    params.sensitivity = 10.0f;
    params.estimatedFwhm = 6;
    const PeakSearchResult r = m.peakSearch(params, std::nullopt);
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.rangeViolation);
    mca::McaStatus slot = record, setup = mca::defaultStatus();
    applyPeakSearch(r, slot, &setup);
    EXPECT_EQ(slot.roiLower[0], r.work->peakCount);
    EXPECT_EQ(setup.roiLower[0], 0);
    EXPECT_EQ(setup.peakSearch.sensitivity, 10.0f);
    EXPECT_EQ(setup.peakSearch.fwhm, 6);
    EXPECT_EQ(setup.fwhmA, r.work->fwhmCoef[0]);
    EXPECT_EQ(setup.energyB, 0.25f);
    for (int k = 1; k <= r.work->peakCount; ++k) {
        EXPECT_EQ(slot.roiLower[k], r.work->left[k]);
        EXPECT_EQ(slot.roiUpper[k], r.work->right[k]);
    }
}

// An isotope table in a folder with a long path (more than the 63 characters of the library's
// name field) is still the one read.
TEST(CalcModule, LongIsotopeTablePath) {
    testutil::TempDir dir;
    const std::filesystem::path folder =
        dir.path() / "a-rather-long-folder-name-for-spectra" / "and-one-more-level-below-it";
    std::filesystem::create_directories(folder);
    const std::string iso = (folder / "mca.iso").string();
    ASSERT_GT(iso.size(), 64u);
    std::filesystem::copy_file(kIso, iso);
    const synth::Calibration cal{0.0, 0.25, 0.5};
    const std::vector<int32_t> counts = synth::spectrum(8192, cal, synth::csCoK(), 1234);
    mca::McaStatus record = slotRecord(8192);
    record.energyB = 0.25f;
    record.energyC = 0.5f;
    const CalcModule m(record, counts, "csco.dat", folder.string());
    PeakFindParams params = m.params();
    params.sensitivity = 10.0f;
    EXPECT_EQ(params.isoFileName, iso);
    const PeakSearchResult r = m.peakSearch(params, std::nullopt);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.work->isoFileName, 63), iso.substr(0, 63));
}

// Many peaks at sensitivity 3 let a chance assignment explain 80 % of the table: the returned
// pairs are those of the fit and show residuals far beyond those of a true calibration.
TEST(CalcModule, ChanceCalibrationShowsLargeResiduals) {
    std::mt19937 rng(kChanceSeed);
    std::uniform_real_distribution<double> energy(60.0, 1950.0);
    std::vector<synth::Line> lines;
    for (int k = 0; k < 70; ++k) lines.push_back({energy(rng), 4000.0});
    const std::vector<int32_t> counts = synth::spectrum(4096, kTruth, lines, 7);
    mca::McaStatus record = slotRecord(4096);
    record.energyA = static_cast<float>(kTruth.a);
    record.energyB = static_cast<float>(kTruth.b);
    record.energyC = static_cast<float>(kTruth.c);
    const CalcModule m(record, counts, "chance.dat", kDataDir);
    const AutoCalibrationResult r = m.autoCalibrate(withCalibration(m, 3.0f));
    ASSERT_TRUE(r.calibration.ok);
    const CalibrationCheck& check = r.calibration.check;
    EXPECT_TRUE(check.pairsExact);
    EXPECT_GE(check.pairs.size(), 7u);
    EXPECT_GT(check.maxAbsResidual(), 0.8);
    // The cursor channel's energy moves far from the true scale under the new coefficients.
    EXPECT_NEAR(check.oldEnergy(2000), kTruth.energy(2000), 0.01);
    EXPECT_GT(std::fabs(check.newEnergy(2000) - kTruth.energy(2000)), 20.0);
}

// A spectrum behind a lower-level cut at channel 300 (nothing below, the full continuum above):
// Cs-137 and Co-60 with a few weak background lines, 0.5 keV per channel.
std::vector<int32_t> behindLowerLevel(uint32_t seed) {
    const synth::Calibration scale{0.0, 0.5, 0.0};
    std::vector<synth::Line> lines = {{661.657, 60000}, {1173.228, 40000}, {1332.492, 36000}};
    for (double keV : {186.2, 238.6, 295.2, 351.9, 583.2, 609.3, 911.2, 1460.8, 1764.5})
        lines.push_back({keV, 900.0});
    std::vector<int32_t> counts = synth::spectrum(4096, scale, lines, seed);
    std::fill(counts.begin(), counts.begin() + 300, 0);
    return counts;
}

std::string writeTable(const testutil::TempDir& dir, std::vector<float> energies) {
    energies.resize(NUMBRA_ENG_TABLE_SIZE, 0.0f);
    const std::string path = dir.file("table.eng");
    EXPECT_EQ(FileEngWrite(path.c_str(), energies.data(), NUMBRA_ENG_TABLE_SIZE), 0);
    return path;
}

// The check names what the residuals cannot show. A three-line table behind a lower-level cut:
// the search matches the step at the cut, and with as many pairs as coefficients the new curve
// passes through every pair. The standard mixed source on its eight lines is a true
// calibration: more pairs than coefficients, every pair on a significant peak.
TEST(CalibrationCheck, NamesPairsThatCannotVouchForTheFit) {
    testutil::TempDir dir;
    const std::vector<int32_t> cut = behindLowerLevel(3);
    const std::string three = writeTable(dir, {661.66f, 1173.23f, 1332.49f});
    const std::vector<int32_t> mix = synth::spectrum(4096, kTruth, synth::standardMix(), 99);
    struct Case {
        const char* name;
        const std::vector<int32_t>& counts;
        std::string table;
        float sensitivity;
        bool trustworthy;
        bool edge; // the first pair is the step at the cut
    } cases[] = {
        {"cut, three lines, sensitivity 10", cut, three, 10.0f, false, false},
        {"cut, three lines, sensitivity 3", cut, three, 3.0f, false, true},
        {"standard mix", mix, kEng, 10.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalcModule m(slotRecord(4096), c.counts, "cut.dat", kDataDir);
        PeakFindParams params = withCalibration(m, c.sensitivity);
        params.engFileName = c.table;
        const AutoCalibrationResult r = m.autoCalibrate(params);
        ASSERT_TRUE(r.calibration.ok);
        const CalibrationCheck& check = r.calibration.check;
        ASSERT_TRUE(check.pairsExact);
        EXPECT_EQ(check.trustworthy(), c.trustworthy);
        EXPECT_EQ(check.residualsCheckFit(), c.trustworthy);
        const std::vector<std::string> warnings = check.warnings();
        EXPECT_EQ(warnings.empty(), c.trustworthy);
        for (const CalibrationPair& p : check.pairs) {
            SCOPED_TRACE(p.channel);
            EXPECT_TRUE(p.fromPeak);
            // Each pair shows its peak's energy under the calibration the slot had.
            EXPECT_NEAR(p.oldEnergy, 0.5 * p.channel, 1e-3);
            EXPECT_GT(p.netUncertainty, 0.0);
            EXPECT_EQ(p.weak, p.netArea < 3.0 * p.netUncertainty);
            EXPECT_EQ(p.atLowerEdge, p.channel < check.firstCountedChannel + 10.0f);
        }
        if (c.trustworthy) continue;
        EXPECT_EQ(check.pairs.size(), 3u);
        EXPECT_EQ(check.firstCountedChannel, 300);
        // A chance match that fits "perfectly".
        EXPECT_LT(check.maxAbsResidual(), 0.1);
        EXPECT_GT(std::fabs(check.newEnergy(1323.3) - 661.66), 50.0);
        EXPECT_NE(warnings[0].find("The fit is not checked: 3 pairs for 3 coefficients."),
                  std::string::npos)
            << warnings[0];
        // The step at the cut became the 661.66 keV line, and the view says so.
        ASSERT_FALSE(check.pairs.empty());
        EXPECT_EQ(check.pairs[0].atLowerEdge, c.edge);
        EXPECT_EQ(check.pairs[0].tableEnergy, 661.66f);
        bool edge = false;
        for (const std::string& w : warnings)
            edge = edge || w.find("is at the lower-level edge: the counts begin at channel 300") !=
                               std::string::npos;
        EXPECT_EQ(edge, c.edge);
    }
}

} // namespace
