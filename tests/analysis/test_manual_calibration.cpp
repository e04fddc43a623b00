// SPDX-License-Identifier: Apache-2.0
// Two-point and multi-point calibration, the grid's text files, the energy-table editor and the
// unit text.
#include "analysis/manual_calibration.h"
#include "numbra/numbra.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace analysis;

namespace {

const mca::EnergyCalibration kOld =
    mca::EnergyCalibration::fromRecordCoefficients(1e-6f, 0.7f, 3.0f);

TEST(TwoPoint, HundredAtTwoHundredAndElevenHundredAtTwentyTwoHundred) {
    const ManualCalibration m = twoPointCalibration({"100", "200", "1100", "2200"}, kOld);
    EXPECT_TRUE(m.changed);
    EXPECT_EQ(m.coef, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.5f, 0.0f));
    ASSERT_EQ(m.check.pairs.size(), 2u);
    EXPECT_EQ(m.check.oldCoef, kOld);
    EXPECT_NEAR(m.check.maxAbsResidual(), 0.0, 1e-4);
}

// Equal channels only clear the quadratic term; unreadable fields count as 0.
TEST(TwoPoint, EqualChannelsOnlyClearA) {
    const ManualCalibration same = twoPointCalibration({"100", "500", "1100", "500"}, kOld);
    EXPECT_EQ(same.coef, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.7f, 3.0f));
    const ManualCalibration empty = twoPointCalibration({"", "", "x", ""}, kOld);
    EXPECT_EQ(empty.coef, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.7f, 3.0f));
    const ManualCalibration zeroLow = twoPointCalibration({"", "", "1000", "2000"}, kOld);
    EXPECT_EQ(zeroLow.coef, mca::EnergyCalibration::fromRecordCoefficients(0.0f, 0.5f, 0.0f));
}

TEST(TwoPoint, MarkerProposals) {
    struct {
        std::vector<Marker> markers;
        std::optional<std::string> low, high;
    } cases[] = {
        {{{true, 2000}, {true, 500}, {true, 1200}}, " 500", "1200"},
        {{{true, 2000}}, "2000", std::nullopt},
        {{{false, 100}, {true, 900}, {false, 50}, {true, 30}}, "  30", " 900"},
        {{}, std::nullopt, std::nullopt},
        // Only the first 14 markers count.
        {std::vector<Marker>(14, Marker{false, 0}), std::nullopt, std::nullopt},
    };
    cases[4].markers.push_back({true, 10});
    for (const auto& c : cases) {
        const TwoPointProposal p = twoPointProposal(c.markers);
        EXPECT_EQ(p.lowChannel, c.low);
        EXPECT_EQ(p.highChannel, c.high);
    }
}

CalibrationGrid grid(std::initializer_list<GridRow> rows) {
    CalibrationGrid g{};
    std::size_t k = 0;
    for (const GridRow& r : rows) g[k++] = r;
    return g;
}

struct GridCase {
    const char* name;
    CalibrationGrid grid;
    int used;
    bool changed;
};

class MultiPoint : public ::testing::TestWithParam<GridCase> {};

TEST_P(MultiPoint, UsedRowsAndFit) {
    const GridCase& c = GetParam();
    EXPECT_EQ(usedRows(c.grid), c.used);
    const MultiPointOutcome out = multiPointCalibration(c.grid, kOld);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.calibration.changed, c.changed);
    if (c.changed) {
        EXPECT_NEAR(out.calibration.coef.a(), 0.0, 1e-7);
        EXPECT_NEAR(out.calibration.coef.b(), 0.5, 1e-4);
        EXPECT_NEAR(out.calibration.coef.c(), 0.0, 0.05);
        EXPECT_EQ(static_cast<int>(out.calibration.check.pairs.size()), c.used);
        EXPECT_LT(out.calibration.check.maxAbsResidual(), 0.05);
    } else {
        EXPECT_EQ(out.calibration.coef, kOld);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MultiPoint,
    ::testing::Values(
        GridCase{"three_rows", grid({{"100", "200"}, {"600", "1200"}, {"1100", "2200"}}), 3, true},
        GridCase{"two_rows", grid({{"100", "200"}, {"1100", "2200"}}), 2, false},
        // A row with an energy but no channel ends the list there.
        GridCase{"empty_channel_ends",
                 grid({{"100", "200"}, {"600", "1200"}, {"900", ""}, {"1100", "2200"}}), 2, false},
        GridCase{"rows_after_the_gap_unused",
                 grid({{"100", "200"},
                       {"600", "1200"},
                       {"1100", "2200"},
                       {"", "3000"},
                       {"junk", "junk"}}),
                 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed points check the fit only with more points than the curve has coefficients: two points
// fix a line, three a quadratic, whatever they are. The check view says so; the points have no
// peak behind them, and each shows its energy under the old calibration.
TEST(ManualCheck, TooFewPointsAreNotACheck) {
    const ManualCalibration two = twoPointCalibration({"100", "200", "1100", "2200"}, kOld);
    const MultiPointOutcome three =
        multiPointCalibration(grid({{"100", "200"}, {"600", "1200"}, {"1100", "2200"}}), kOld);
    const MultiPointOutcome four = multiPointCalibration(
        grid({{"100", "200"}, {"600", "1200"}, {"850", "1700"}, {"1100", "2200"}}), kOld);
    struct {
        const char* name;
        const CalibrationCheck& check;
        const char* warning; // nullptr: none
    } cases[] = {
        {"two points", two.check, "The fit is not checked: 2 pairs for 2 coefficients."},
        {"three rows", three.calibration.check,
         "The fit is not checked: 3 pairs for 3 coefficients."},
        {"four rows", four.calibration.check, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> w = c.check.warnings();
        EXPECT_EQ(c.check.trustworthy(), c.warning == nullptr);
        ASSERT_EQ(w.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_TRUE(w[0].starts_with(c.warning)) << w[0];
            // No peak to judge the typed points by.
            EXPECT_EQ(w[0].find("peak"), std::string::npos) << w[0];
        }
        for (const CalibrationPair& p : c.check.pairs) {
            EXPECT_FALSE(p.fromPeak);
            EXPECT_DOUBLE_EQ(p.oldEnergy, kOld.energy(p.channel));
        }
    }
}

TEST(MultiPoint, UnreadableCellStopsTheOk) {
    const MultiPointOutcome out =
        multiPointCalibration(grid({{"100", "200"}, {"6o0", "1200"}, {"1100", "2200"}}), kOld);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text, "'6o0' is not a valid floating point value");
    EXPECT_FALSE(out.calibration.changed);
}

TEST(MultiPoint, MarkersFillTheGridSortedAsTexts) {
    CalibrationGrid g{};
    const Marker markers[] = {{true, 2000}, {true, 500}, {false, 7}, {true, 1200}};
    fillGridFromMarkers(markers, kDefaultRecordCalibration, g);
    EXPECT_EQ(g[0], (GridRow{"  250.00", " 500"}));
    EXPECT_EQ(g[1], (GridRow{"  600.00", "1200"}));
    EXPECT_EQ(g[2], (GridRow{" 1000.00", "2000"}));
    EXPECT_EQ(g[3], GridRow{});
}

TEST(GridText, WriteAndReadBack) {
    const CalibrationGrid g = grid({{"100", "200"}, {"600", "1200"}, {"1100", "2200"}});
    EXPECT_EQ(gridText(g), "100,200\n600,1200\n1100,2200");
    EXPECT_EQ(gridText(CalibrationGrid{}), ",");
    testutil::TempDir dir;
    std::filesystem::create_directory(dir.path() / "cal.d");
    const TextSave s = saveGridFile(dir.file("cal.d/points"), g);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.path, dir.file("cal.d/points.txt"));
    CalibrationGrid back{};
    back[5] = {"keep", "me"};
    ASSERT_TRUE(loadGridFile(s.path, back));
    EXPECT_EQ(back[0], g[0]);
    EXPECT_EQ(back[2], g[2]);
    EXPECT_EQ(back[3], GridRow{});
    EXPECT_EQ(back[5], (GridRow{"keep", "me"}));

    CalibrationGrid missing = g;
    EXPECT_FALSE(loadGridFile(dir.file("none.txt"), missing));
    EXPECT_EQ(missing[0], GridRow{});
    EXPECT_EQ(missing[1], g[1]);
}

TEST(GridText, LinesOfTheFile) {
    CalibrationGrid g{};
    EXPECT_EQ(applyGridText("1,2\r\n3\n,4\n", g), 3);
    EXPECT_EQ(g[0], (GridRow{"1", "2"}));
    EXPECT_EQ(g[1], (GridRow{"3", ""}));
    EXPECT_EQ(g[2], (GridRow{"", "4"}));
    std::string many;
    for (int k = 1; k <= 25; ++k) many += std::to_string(k) + "," + std::to_string(2 * k) + "\n";
    EXPECT_EQ(applyGridText(many, g), 25);
    EXPECT_EQ(g[19], (GridRow{"20", "40"}));
    EXPECT_EQ(applyGridText(std::string(300, '9') + ",1\n", g), 1);
    EXPECT_EQ(g[0].energy.size(), 255u);
    EXPECT_EQ(g[0].channel, "");
    clearGrid(g);
    EXPECT_EQ(usedRows(g), 0);
}

TEST(EnergyTable, PresetShownAndSavedWithOneDecimal) {
    mca::McaStatus slot = mca::defaultStatus();
    const EnergyTableEditor e = openEnergyTableEditor(slot);
    EXPECT_EQ(e.path, "*.eng");
    EXPECT_EQ(e.dateText, "0000/00/00 00:00:00");
    EXPECT_EQ(e.coefText, "A=0.0000e+00 B=5.0000e-01 C=0.0000e+00");
    EXPECT_EQ(e.fields[0], "112.1");
    EXPECT_EQ(e.fields[6], "1332.5");
    EXPECT_EQ(e.fields[19], "0.0");

    testutil::TempDir dir;
    const std::string path = energyTableSavePath(dir.file("mix"));
    EXPECT_EQ(path, dir.file("mix.eng"));
    ASSERT_FALSE(saveEnergyTableFile(path, readEnergyFields(e)));
    EnergyTable stored{};
    ASSERT_EQ(FileEngRead(path.c_str(), stored.data(), 20), 0);
    EXPECT_EQ(stored[0], 112.1f);
    EXPECT_EQ(stored[7], 1836.1f);
    EXPECT_EQ(stored[8], 0.0f);

    slot.startYear = 2023;
    slot.startMonth = 11;
    slot.startDay = 2;
    slot.startHour = 8;
    slot.startMinute = 5;
    EnergyTableEditor loaded = e;
    ASSERT_FALSE(loadEnergyTableFile(path, slot, loaded));
    EXPECT_EQ(loaded.dateText, "2023/11/02 08:05:00");
    EXPECT_EQ(loaded.path, path);
    EXPECT_EQ(loaded.fields[0], "112.1");
}

TEST(EnergyTable, FileErrors) {
    testutil::TempDir dir;
    EnergyTableEditor e = openEnergyTableEditor(mca::defaultStatus());
    const EnergyTableEditor before = e;
    const std::optional<Notice> missing =
        loadEnergyTableFile(dir.file("none.eng"), mca::defaultStatus(), e);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text, "Can't open file !!");
    EXPECT_EQ(missing->title, "Energy table File load");
    testutil::writeAll(dir.file("short.eng"), std::vector<uint8_t>(40, 0));
    const std::optional<Notice> shortFile =
        loadEnergyTableFile(dir.file("short.eng"), mca::defaultStatus(), e);
    ASSERT_TRUE(shortFile);
    EXPECT_EQ(shortFile->text, "Can't read data !!");
    EXPECT_EQ(e.fields, before.fields);
    const std::optional<Notice> save =
        saveEnergyTableFile(dir.file("no/folder/x.eng"), presetEnergyTable());
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text, "Can't save file !!");
    EXPECT_EQ(save->title, "Energy table File Save");
}

TEST(EnergyTable, ModuleSlotCalibrationGoesToTheSetupRecord) {
    mca::McaStatus slot = mca::defaultStatus(), setup = mca::defaultStatus();
    slot.energyB = 0.25f;
    slot.startYear = 2022;
    copyCalibrationToSetup(slot, setup);
    EXPECT_EQ(setup.energyB, 0.25f);
    EXPECT_EQ(setup.startYear, 2022);
}

TEST(Unit, ThreeLettersOnly) {
    struct {
        const char* text;
        bool valid;
    } cases[] = {{"MeV", true},  {"keV", true},   {"cps", true}, {"eV", false},
                 {"ke1", false}, {"keVV", false}, {"", false},   {"k V", false}};
    for (const auto& c : cases) {
        mca::McaStatus r = mca::defaultStatus();
        EXPECT_EQ(setUnitText(r, c.text), c.valid) << c.text;
        EXPECT_EQ(mca::fieldText(r.unit), c.valid ? c.text : "keV") << c.text;
    }
}

} // namespace
