// SPDX-License-Identifier: Apache-2.0
// The peak-search dialog as data: typing rules, reading the fields back, the .pfd file and the
// default tables in the program folder.
#include "analysis/numeric_text.h"
#include "analysis/peak_find_form.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace analysis;

namespace {

struct TypingCase {
    const char* lastValid;
    const char* typed;
    NumericField kind;
    const char* shown;
    int caretBack;
};

class Typing : public ::testing::TestWithParam<TypingCase> {};

TEST_P(Typing, KeepsValidTextAndRestoresTheLastValidOne) {
    const TypingCase& c = GetParam();
    const TypedChange r = typedChange(c.lastValid, c.typed, c.kind);
    EXPECT_EQ(r.text, c.shown) << c.typed;
    EXPECT_EQ(r.caretBack, c.caretBack) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Typing,
    ::testing::Values(
        // Sensitivity: 12.5 typed character by character, then a second "." or a "-".
        TypingCase{"12", "12.", NumericField::UnsignedDecimal, "12.", 0},
        TypingCase{"12.", "12.5", NumericField::UnsignedDecimal, "12.5", 0},
        TypingCase{"12.5", "12.5.", NumericField::UnsignedDecimal, "12.5", 1},
        TypingCase{"12.5", "1.2.5", NumericField::UnsignedDecimal, "12.5", 1},
        TypingCase{"12.5", "-12.5", NumericField::UnsignedDecimal, "12.5", 1},
        TypingCase{"3.00", " 3.50 ", NumericField::UnsignedDecimal, "3.50", 0},
        TypingCase{"3", "", NumericField::UnsignedDecimal, "", 0},
        // Energy fields: a leading "-" is taken, one in the middle is not.
        TypingCase{"100", "-100", NumericField::SignedDecimal, "-100", 0},
        TypingCase{"100", "10-0", NumericField::SignedDecimal, "100", 1},
        TypingCase{"-", "--", NumericField::SignedDecimal, "-", 1},
        // Channel fields: digits only.
        TypingCase{"20", "2.0", NumericField::Digits, "20", 1},
        TypingCase{"20", "200", NumericField::Digits, "200", 0}));

TEST(NumericText, KeysOfTheFields) {
    EXPECT_TRUE(acceptsKey('7', NumericField::Digits));
    EXPECT_FALSE(acceptsKey('.', NumericField::Digits));
    EXPECT_FALSE(acceptsKey('-', NumericField::Digits));
    EXPECT_TRUE(acceptsKey('.', NumericField::UnsignedDecimal));
    EXPECT_TRUE(acceptsKey('-', NumericField::SignedDecimal));
    EXPECT_FALSE(acceptsKey('e', NumericField::SignedDecimal));
    EXPECT_FALSE(acceptsKey(',', NumericField::SignedDecimal));
}

TEST(NumericText, ScanfLikeReading) {
    EXPECT_EQ(scanInt(" 12abc"), 12);
    EXPECT_EQ(scanInt("-7"), -7);
    EXPECT_EQ(scanInt("2.9"), 2);
    EXPECT_EQ(scanInt(""), std::nullopt);
    EXPECT_EQ(scanInt("x1"), std::nullopt);
    EXPECT_EQ(scanInt("99999999999"), 2147483647);
    EXPECT_EQ(scanFloat("12.5"), 12.5f);
    EXPECT_EQ(scanFloat(" .5x"), 0.5f);
    EXPECT_EQ(scanFloat("1e3"), 1000.0f);
    // No NaN or infinity reaches a calculation from a typed or loaded text.
    EXPECT_EQ(scanFloat("nan"), std::nullopt);
    EXPECT_EQ(scanFloat("inf"), std::nullopt);
    EXPECT_EQ(scanFloat("1e99"), std::nullopt);
    EXPECT_EQ(scanFloat("-"), std::nullopt);
}

PeakFindParams recordParams() {
    mca::McaStatus r = mca::defaultStatus();
    return paramsFromRecord(r, {"/data/mca.iso", "/data/std_mix.eng"});
}

TEST(PeakFindForm, InitialTextsFollowTheRecordAndTheFixedExtras) {
    const PeakFindForm f = initialForm(recordParams());
    EXPECT_EQ(f.lowCh, "20");
    EXPECT_EQ(f.highCh, "4090");
    EXPECT_EQ(f.sensitivity, "3.00");
    EXPECT_EQ(f.estimateFwhm, "5");
    EXPECT_EQ(f.filterWidth, "3");
    EXPECT_EQ(f.recognizedCh, "2");
    EXPECT_EQ(f.calibSwitch, 0);
    EXPECT_EQ(f.engFileName, "/data/std_mix.eng");
    EXPECT_EQ(f.engTolerance, "2.0");
    EXPECT_EQ(f.calibTypeIndex, 0);
    EXPECT_EQ(f.knownPeakCh, "1988.00");
    EXPECT_EQ(f.knownEnergy, "1460.80");
    EXPECT_EQ(f.printSwitch, kPrintNone);
    EXPECT_EQ(f.isoFileName, "/data/mca.iso");
    EXPECT_EQ(f.isoTolerance, "0.50");
}

// With the switch off the calibration fields are not read; in calibration mode they always are.
TEST(PeakFindForm, CalibrationFieldsAreReadOnlyWhenUsed) {
    const PeakFindParams base = recordParams();
    PeakFindForm f = initialForm(base);
    f.sensitivity = "12.5";
    f.engTolerance = "4.0";
    f.calibTypeIndex = 1;
    f.engFileName = "/other.eng";
    f.lowCh = "abc"; // not a number: keeps the record's value
    f.isoTolerance = "1.5";
    f.printSwitch = kPrintClipboard;

    PeakFindParams off = readForm(f, PeakFindMode::PeakSearch, base);
    EXPECT_FALSE(off.calibrate);
    EXPECT_EQ(off.sensitivity, 12.5f);
    EXPECT_EQ(off.startChannel, 20);
    EXPECT_EQ(off.energyTolerance, 2.0f);
    EXPECT_EQ(off.calibrationType, 1);
    EXPECT_EQ(off.engFileName, "/data/std_mix.eng");
    EXPECT_EQ(off.isotopeTolerance, 1.5f);
    EXPECT_EQ(off.printSwitch, kPrintClipboard);

    f.calibSwitch = 1;
    PeakFindParams on = readForm(f, PeakFindMode::PeakSearch, base);
    EXPECT_TRUE(on.calibrate);
    EXPECT_EQ(on.energyTolerance, 4.0f);
    EXPECT_EQ(on.calibrationType, 2);
    EXPECT_EQ(on.engFileName, "/other.eng");

    f.calibSwitch = 0;
    PeakFindParams calib = readForm(f, PeakFindMode::AutoCalibration, base);
    EXPECT_TRUE(calib.calibrate);
    EXPECT_EQ(calib.calibrationType, 2);
    EXPECT_EQ(calib.printSwitch, kPrintNone);
    EXPECT_EQ(calib.isotopeTolerance, 0.5f);
}

TEST(PfdFile, FifteenLinesWithTheSensitivityFormatted) {
    PeakFindForm f = initialForm(recordParams());
    f.sensitivity = "12.5";
    f.calibSwitch = 1;
    f.calibTypeIndex = 1;
    f.printSwitch = 2;
    EXPECT_EQ(pfdText(f), "20\n4090\n12.50\n5\n3\n2\n1\n/data/std_mix.eng\n2.0\n2\n1988.00\n"
                          "1460.80\n2\n/data/mca.iso\n0.50\n");
    PeakFindForm back;
    EXPECT_EQ(applyPfdText(pfdText(f), back), 15);
    f.sensitivity = "12.50";
    EXPECT_EQ(back, f);
}

struct PfdLineCase {
    const char* text;
    const char* lowCh;
    const char* highCh;
    int calibSwitch;
};

class PfdLines : public ::testing::TestWithParam<PfdLineCase> {};

// Each line is cut at its first double quote and loses its last character.
TEST_P(PfdLines, CutAtTheQuoteAndDropTheLastCharacter) {
    PeakFindForm f = initialForm(recordParams());
    applyPfdText(GetParam().text, f);
    EXPECT_EQ(f.lowCh, GetParam().lowCh);
    EXPECT_EQ(f.highCh, GetParam().highCh);
    EXPECT_EQ(f.calibSwitch, GetParam().calibSwitch);
}

INSTANTIATE_TEST_SUITE_P(
    Pfd, PfdLines,
    ::testing::Values(PfdLineCase{"12\"comment\n100\n", "1", "100", 0},
                      // An empty remainder stays empty (nothing before the quote to drop).
                      PfdLineCase{"\"comment\n100\n", "", "100", 0}, PfdLineCase{"\n\n", "", "", 0},
                      // Missing lines leave their controls; a line without its end loses its
                      // last digit all the same.
                      PfdLineCase{"30\n400", "30", "40", 0},
                      // A list index outside the list leaves the list as it was.
                      PfdLineCase{"1\n2\n3\n4\n5\n6\n7\n", "1", "2", 0},
                      PfdLineCase{"1\n2\n3\n4\n5\n6\n1\n", "1", "2", 1}));

TEST(PfdFile, LinesPastTheFifteenthAndLongLines) {
    PeakFindForm f = initialForm(recordParams());
    // A line of 200 characters is read as two: 126 characters, then the rest.
    std::string text = std::string(200, '7') + "\n" + "9\n";
    EXPECT_EQ(applyPfdText(text, f), 3);
    EXPECT_EQ(f.lowCh, std::string(125, '7'));
    EXPECT_EQ(f.highCh, std::string(74, '7'));
    EXPECT_EQ(f.sensitivity, "9");

    PeakFindForm g;
    std::string many;
    for (int i = 1; i <= 20; ++i) many += std::to_string(i) + "0\n";
    EXPECT_EQ(applyPfdText(many, g), 15);
    EXPECT_EQ(g.isoTolerance, "150");
}

// ".pfd" is appended when the file-name part has no "."; dots in folders do not count.
TEST(PfdFile, SaveNamesAndRoundTrip) {
    testutil::TempDir dir;
    std::filesystem::create_directory(dir.path() / "p.f");
    const PeakFindForm f = initialForm(recordParams());
    struct {
        std::string name, written;
    } cases[] = {{dir.file("run"), dir.file("run.pfd")},
                 {dir.file("p.f/run"), dir.file("p.f/run.pfd")},
                 {dir.file("run.txt"), dir.file("run.txt")}};
    for (const auto& c : cases) {
        const PfdSave s = savePfdFile(c.name, f);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.path, c.written);
        PeakFindForm back;
        ASSERT_TRUE(loadPfdFile(s.path, back));
        EXPECT_EQ(back, f);
    }
    PeakFindForm untouched = f;
    EXPECT_FALSE(loadPfdFile(dir.file("missing.pfd"), untouched));
    EXPECT_EQ(untouched, f);
    EXPECT_FALSE(savePfdFile(dir.file("no/such/folder/run"), f).ok);
}

// The tables are joined to the program folder with one "/"; a missing one becomes "*".
TEST(DefaultTables, FolderJoiningAndMissingFiles) {
    testutil::TempDir dir;
    std::ofstream(dir.file("mca.iso")) << "x";
    const std::string folder = dir.path().string();
    for (const std::string& f : {folder, folder + "/"}) {
        const DefaultTables t = defaultTables(f);
        EXPECT_EQ(t.isoFile, folder + "/mca.iso");
        EXPECT_EQ(t.engFile, "*");
        EXPECT_TRUE(asksForFile(t.engFile));
        EXPECT_FALSE(asksForFile(t.isoFile));
    }
    const DefaultTables built = defaultTables(ANALYSIS_TEST_DATA_DIR);
    EXPECT_EQ(built.isoFile, std::string(ANALYSIS_TEST_DATA_DIR) + "/mca.iso");
    EXPECT_EQ(built.engFile, std::string(ANALYSIS_TEST_DATA_DIR) + "/std_mix.eng");
}

// Each table from the first folder that has it: the program folder, then the shared folder.
TEST(DefaultTables, ProgramFolderBeforeTheSharedFolder) {
    testutil::TempDir own, shared;
    std::ofstream(own.file("std_mix.eng")) << "x";
    std::ofstream(shared.file("mca.iso")) << "x";
    std::ofstream(shared.file("std_mix.eng")) << "x";
    const DefaultTables t = defaultTables({own.path().string(), shared.path().string()});
    EXPECT_EQ(t.isoFile, shared.file("mca.iso"));
    EXPECT_EQ(t.engFile, own.file("std_mix.eng"));
}

} // namespace
