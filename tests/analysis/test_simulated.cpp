// SPDX-License-Identifier: Apache-2.0
// Spectra of the simulated module through the peak-search and automatic-calibration commands
// with the default tables: the report names the lines of the source, and the calibration from
// std_mix.eng recovers the module's energy scale.
#include "analysis/calc_module.h"
#include "analysis/report.h"
#include "spektola/sim_env.h"
#include "tessmux/tessmux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

using namespace analysis;

namespace {

const std::string kDataDir = ANALYSIS_TEST_DATA_DIR;

// The module's scale: a channel of M covers 0.5 keV * 4096 / M, so E(ch) = g * (ch + 0.5) at the
// centre of a channel.
double keVPerChannel(int memory) {
    return 0.5 * 4096.0 / memory;
}

// A PHA spectrum of the simulated module: `liveSeconds` of live time with the given source.
std::vector<int32_t> acquire(const std::string& detector, const std::string& source, int memory,
                             uint32_t liveSeconds) {
    std::ostringstream config;
    config << "[module 0000]\nsource = " << source << "\nrate = 40000\nbackground = 200\n"
           << "detector = " << detector << "\ndead_time_us = 0\nseed = 11\n";
    testutil::SimModules sim(config.str(), "2000");
    const int16_t h = Mca_Open_Dll("0000");
    EXPECT_GE(h, 0);
    if (h < 0) return {};
    Adc_Lld_Dll(h, 100); // 50 keV: the 122 keV line of the standard source stays
    Adc_Uld_Dll(h, 4000);
    Adc_Zero_Dll(h, 2770);
    EXPECT_EQ(Mca_Preset_Dll(h, static_cast<int16_t>(memory), liveSeconds, 6, 1), 0);
    Mca_Clr_Dll(h);
    EXPECT_EQ(Mca_Start_Dll(h), 0);
    int32_t live = 0, real = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Mca_Sts_Dll(h, &live, &real) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint32_t> raw(mca::kMaxChannels, 0);
    EXPECT_EQ(Mca_Read_Dll(h, static_cast<int16_t>(memory), raw.data()), 0);
    Mca_Close_Dll(h);
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    for (int ch = 0; ch < memory; ++ch)
        counts[ch] = static_cast<int32_t>(std::min<uint32_t>(raw[ch], 2147483647u));
    return counts;
}

mca::McaStatus slotRecord(int memory) {
    mca::McaStatus r = mca::defaultStatus();
    r.phaMemorySize = static_cast<int16_t>(memory);
    r.peakSearch.stopLimit = static_cast<int16_t>(memory - 6);
    r.energyA = 0.0f;
    r.energyB = static_cast<float>(keVPerChannel(memory));
    r.energyC = 0.0f;
    return r;
}

struct DetectorCase {
    const char* name;
    const char* detector;
    int memory;
    int estimatedFwhm; // channels
    int filterWidth;   // channels
    float sensitivity; // above the counting noise of 10^6-count spectra
    float tolerance;   // keV, isotope tolerance of the report
    double fwhmAt(double keV) const {
        return std::string(detector) == "hpge" ? std::sqrt(0.64 + 0.00195 * keV)
                                               : 0.07 * std::sqrt(661.657 * keV);
    }
};

class SimulatedSearch : public ::testing::TestWithParam<DetectorCase> {};

// Cs-137 + Co-60 + K-40: the report names each line, at an energy within one FWHM of it.
TEST_P(SimulatedSearch, ReportNamesTheSourceLines) {
    const DetectorCase& c = GetParam();
    const std::vector<int32_t> counts =
        acquire(c.detector, "Cs-137:1, Co-60:1, K-40:8", c.memory, 120);
    const long long total = std::accumulate(counts.begin(), counts.end(), 0LL);
    ASSERT_GE(total, 1000000);

    const CalcModule m(slotRecord(c.memory), counts, "/spectra/sim.dat", kDataDir);
    PeakFindParams params = m.params();
    params.estimatedFwhm = c.estimatedFwhm;
    params.filterWidth = c.filterWidth;
    params.sensitivity = c.sensitivity;
    params.isotopeTolerance = c.tolerance;
    params.printSwitch = kPrintClipboard;
    const PeakSearchResult r = m.peakSearch(params, std::nullopt);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.rangeViolation);
    const IsotopeTableRead iso = readIsotopeTable(params.isoFileName);
    ASSERT_TRUE(iso.table);
    ReportInput in;
    in.work = r.work.get();
    in.now = {2024, 1, 2, 3, 4, 5};
    const std::string report = clipboardReportBytes(in, *iso.table);

    struct Line {
        double keV;
        const char* nuclide;
    } lines[] = {{661.657, "Cs-137"}, {1173.228, "Co-60"}, {1332.492, "Co-60"}, {1460.822, "K-40"}};
    for (const Line& l : lines) {
        bool named = false;
        std::istringstream rows(report);
        for (std::string row; std::getline(rows, row);) {
            double no, ch, keV;
            if (std::sscanf(row.c_str(), "%lf\t%lf\t%lf", &no, &ch, &keV) != 3) continue;
            if (row.size() < std::strlen(l.nuclide) ||
                row.compare(row.size() - std::strlen(l.nuclide), std::string::npos, l.nuclide) != 0)
                continue;
            if (std::fabs(keV - l.keV) < c.fwhmAt(l.keV)) named = true;
        }
        EXPECT_TRUE(named) << c.name << ": " << l.keV << " keV " << l.nuclide << "\n" << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Detectors, SimulatedSearch,
                         ::testing::Values(DetectorCase{"hpge", "hpge", 4096, 5, 3, 10.0f, 1.0f},
                                           DetectorCase{"nai", "nai", 1024, 25, 10, 10.0f, 40.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The standard mixed source (Co-57, Cs-137, Y-88, Co-60: 7 of the 8 table lines): the
// automatic calibration from std_mix.eng puts 1332.49 keV within 1 keV of the module's scale.
TEST(SimulatedCalibration, RecoversTheModuleScaleAt1332keV) {
    const int memory = 4096;
    const std::vector<int32_t> counts =
        acquire("hpge", "Co-57:1, Cs-137:1, Y-88:1, Co-60:1", memory, 120);
    ASSERT_GE(std::accumulate(counts.begin(), counts.end(), 0LL), 1000000);
    mca::McaStatus record = slotRecord(memory);
    record.energyB = 0.3f; // a wrong calibration to be replaced
    const CalcModule m(record, counts, "/spectra/mix.dat", kDataDir);
    PeakFindParams params = m.params();
    params.calibrate = true;
    params.sensitivity = 10.0f;
    for (int type : {1, 2}) {
        params.calibrationType = type;
        params.knownPeakChannel = 0.0f;
        const AutoCalibrationResult r = m.autoCalibrate(params);
        ASSERT_TRUE(r.calibration.ok) << "type " << type;
        const double ch1332 = 1332.492 / keVPerChannel(memory) - 0.5;
        EXPECT_NEAR(r.calibration.coef.a() * ch1332 * ch1332 + r.calibration.coef.b() * ch1332 +
                        r.calibration.coef.c(),
                    1332.492, 1.0)
            << "type " << type;
        EXPECT_TRUE(r.calibration.check.pairsExact);
        EXPECT_LT(r.calibration.check.maxAbsResidual(), 1.0);
        mca::McaStatus slot = record, setup = record;
        applyAutoCalibration(r, slot, setup, true);
        EXPECT_EQ(slot.energyB, r.calibration.coef.b());
    }
}

} // namespace
