// Activities against the simulated module, whose sources are given in Bq: an efficiency
// calibration from a certified mixed source, then sources of known activity measured at two
// count rates over several seeds; an absent nuclide stays below its detection limit, which falls
// as the live time grows.
#include "analysis/activity.h"
#include "spektola/sim_env.h"
#include "tessmux/tessmux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

using namespace analysis;

namespace {

const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;
constexpr int kMemory = 8192; // 0.25 keV a channel
const mca::LocalDateTime kStart{2026, 6, 1, 10, 0, 0};

const NuclideLibrary& library() {
    static const NuclideLibraryRead r = readNuclideLibrary(kDataDir);
    EXPECT_TRUE(r.library) << r.error;
    static const NuclideLibrary empty;
    return r.library ? *r.library : empty;
}

// A PHA spectrum of `liveSeconds` from an HPGe module holding `activity` (nuclide:Bq list).
SpectrumData measure(const std::string& activity, uint32_t liveSeconds, int seed,
                     double backgroundCps = 30.0) {
    std::ostringstream config;
    config << "[module 0000]\nactivity = " << activity << "\nbackground = " << backgroundCps
           << "\ndetector = hpge\ndead_time_us = 5\nseed = " << seed << "\n";
    testutil::SimModules sim(config.str(), "manual");
    setenv("TESSMUX_SEED", std::to_string(seed).c_str(), 1); // the seed of a new module state
    const int16_t h = Mca_Open_Dll("0000");
    EXPECT_GE(h, 0);
    if (h < 0) return {};
    Adc_Lld_Dll(h, 60); // 30 keV
    Adc_Uld_Dll(h, 4095);
    EXPECT_EQ(Mca_Preset_Dll(h, kMemory, liveSeconds, 6, 1), 0);
    Mca_Clr_Dll(h);
    EXPECT_EQ(Mca_Start_Dll(h), 0);
    // The manual clock: the same seed gives the same counts. The preset stops the module.
    EXPECT_EQ(std::system((TESSMUXCTL " advance " + std::to_string(2 * liveSeconds)).c_str()), 0);
    int32_t live = 0, real = 0;
    EXPECT_EQ(Mca_Sts_Dll(h, &live, &real), 1);
    std::vector<uint32_t> raw(mca::kMaxChannels, 0);
    EXPECT_EQ(Mca_Read_Dll(h, kMemory, raw.data()), 0);
    Mca_Close_Dll(h);

    mca::McaStatus r = mca::defaultStatus();
    r.mode = mca::kModePha;
    r.phaMemorySize = kMemory;
    r.phaTimeUnit = 6;
    r.liveTime = static_cast<uint32_t>(live);
    r.realTime = static_cast<uint32_t>(real);
    EXPECT_EQ(r.liveTime, liveSeconds);
    // Channel c holds 0.25 keV from 0.25 c: its centre is 0.25 c + 0.125.
    r.energyA = 0.0f;
    r.energyB = 0.25f;
    r.energyC = 0.125f;
    r.peakSearch.sensitivity = 10.0f;
    r.peakSearch.fwhm = 6;
    r.peakSearch.filterWidth = 3;
    r.peakSearch.startChannel = 150;
    r.peakSearch.stopLimit = kMemory - 6;
    mca::stampStartTime(r, kStart);
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    for (int c = 0; c < kMemory; ++c)
        counts[c] = static_cast<int32_t>(std::min<uint32_t>(raw[c], 2147483647u));
    SpectrumDataRead s = spectrumData(r, counts);
    EXPECT_TRUE(s.spectrum) << s.error;
    return s.spectrum.value_or(SpectrumData{});
}

// The certificate of a source that holds `bq` now: certified a year and a half before the
// measurement, so the activities on it are higher by the decay since.
std::vector<CertifiedActivity>
certificateFor(const std::vector<std::pair<std::string, double>>& bq) {
    const mca::LocalDateTime reference{2024, 12, 1, 10, 0, 0};
    const double since = secondsSinceEpoch(kStart) - secondsSinceEpoch(reference);
    std::vector<CertifiedActivity> out;
    for (const auto& [name, now] : bq) {
        const Nuclide* n = library().find(name);
        EXPECT_NE(n, nullptr) << name;
        out.push_back(
            {name, n ? now * std::exp(n->decayConstant() * since) : now, reference, 0.01});
    }
    return out;
}

std::string activityText(const std::vector<std::pair<std::string, double>>& bq) {
    std::string out;
    for (const auto& [name, a] : bq)
        out += (out.empty() ? "" : ", ") + name + ":" + std::to_string(a);
    return out;
}

EfficiencyCurve calibrate(int seed) {
    const std::vector<std::pair<std::string, double>> mix = {
        {"Eu-152", 30000.0}, {"Am-241", 20000.0}, {"Cs-137", 8000.0}, {"Co-60", 8000.0}};
    const SpectrumData s = measure(activityText(mix), 2000, seed);
    const EfficiencyCalibration cal =
        calibrateEfficiency(s, certificateFor(mix), library(), kDefaultEfficiencyOrder,
                            "HPGe (simulated)", "point source", kStart);
    EXPECT_TRUE(cal.fit.curve) << cal.error;
    int used = 0;
    for (const auto& l : cal.lines) used += l.used;
    EXPECT_GE(used, 10) << "calibration points";
    return cal.fit.curve.value_or(EfficiencyCurve{});
}

// Every nuclide mean within 2 u of the truth in about 95 % of the cases (4 seeds, three
// nuclides, two activities each: 24 results), and every result within 4 u.
TEST(ActivitySimulated, KnownActivitiesWithinTheirUncertainty) {
    struct Source {
        const char* nuclide;
        double bq;
    } sources[] = {{"Cs-137", 3000.0}, {"Cs-137", 400.0},  {"Co-60", 2500.0},
                   {"Co-60", 300.0},   {"Ba-133", 4000.0}, {"Ba-133", 500.0}};
    int inside = 0, total = 0;
    for (int seed = 1; seed <= 4; ++seed) {
        const EfficiencyCurve eff = calibrate(100 + seed);
        ASSERT_FALSE(eff.coefficients.empty());
        for (const Source& src : sources) {
            const SpectrumData s = measure(std::string(src.nuclide) + ":" + std::to_string(src.bq),
                                           1000, seed * 10 + total);
            ActivityOptions o;
            o.nuclides = {src.nuclide};
            const ActivityReport r = analyseActivity(s, eff, library(), o);
            ASSERT_TRUE(r.error.empty()) << r.error;
            const NuclideResult* n = r.find(src.nuclide);
            ASSERT_NE(n, nullptr);
            EXPECT_TRUE(n->detected) << src.nuclide << " " << src.bq;
            const double z = (n->activity - src.bq) / n->activityUnc;
            ++total;
            inside += std::abs(z) <= 2.0;
            EXPECT_LT(std::abs(z), 4.0) << src.nuclide << " " << src.bq << " Bq: " << n->activity
                                        << " ± " << n->activityUnc << "\n"
                                        << activityReportText(r, "sim", "eff");
            EXPECT_LT(n->activityUnc / n->activity, 0.05) << src.nuclide << " " << src.bq;
        }
    }
    EXPECT_GE(inside, total - 3) << inside << " of " << total << " within 2 u";
}

// Co-57 (122 keV) is absent from a Cs-137 source: below its decision threshold, reported with
// a detection limit that falls about as 1/sqrt(t) on the Cs-137 Compton continuum; a background
// spectrum subtracted by live time leaves Cs-137 where it was.
TEST(ActivitySimulated, AbsentNuclideBelowItsDetectionLimitFallingWithLiveTime) {
    const EfficiencyCurve eff = calibrate(7);
    ASSERT_FALSE(eff.coefficients.empty());
    double limits[2] = {0, 0};
    const uint32_t times[2] = {500, 4000};
    for (int i = 0; i < 2; ++i) {
        const SpectrumData s = measure("Cs-137:2000", times[i], 40 + i);
        ActivityOptions o;
        o.nuclides = {"Co-57", "Cs-137"};
        const ActivityReport r = analyseActivity(s, eff, library(), o);
        ASSERT_TRUE(r.error.empty()) << r.error;
        const NuclideResult* co = r.find("Co-57");
        ASSERT_NE(co, nullptr);
        EXPECT_FALSE(co->detected) << activityReportText(r, "sim", "eff");
        EXPECT_GT(co->limits.limit, co->limits.threshold);
        limits[i] = co->limits.limit;
        const std::string text = activityReportText(r, "sim", "eff");
        EXPECT_NE(text.find("Co-57\tmean\t\t\t\t\t< "), std::string::npos) << text;
    }
    const double ratio = limits[0] / limits[1]; // sqrt(8) = 2.83 for a pure background term
    EXPECT_GT(ratio, 2.2) << limits[0] << " " << limits[1];
    EXPECT_LT(ratio, 3.6) << limits[0] << " " << limits[1];

    // Background subtraction: a source spectrum with a strong natural background less a
    // background spectrum of twice the live time.
    const SpectrumData sample = measure("Cs-137:300", 1000, 50, 400.0);
    const SpectrumData background = measure("Cs-137:0.000001", 2000, 51, 400.0);
    ActivityOptions o;
    o.nuclides = {"Cs-137", "K-40"};
    const ActivityReport plain = analyseActivity(sample, eff, library(), o);
    o.background = &background;
    const ActivityReport subtracted = analyseActivity(sample, eff, library(), o);
    ASSERT_TRUE(subtracted.error.empty()) << subtracted.error;
    const NuclideResult* cs = subtracted.find("Cs-137");
    ASSERT_NE(cs, nullptr);
    EXPECT_LT(std::abs(cs->activity - 300.0), 3.0 * cs->activityUnc)
        << activityReportText(subtracted, "sim", "eff");
    EXPECT_GT(cs->activityUnc, plain.find("Cs-137")->activityUnc); // both spectra count
    // K-40 of the natural background is there without subtraction and gone with it.
    EXPECT_TRUE(plain.find("K-40")->detected);
    EXPECT_FALSE(subtracted.find("K-40")->detected) << activityReportText(subtracted, "s", "e");
}

} // namespace
