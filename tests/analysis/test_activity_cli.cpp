// spektola-cli activity run as a program on spectrum files of the simulated module: the report
// as text and JSON, background subtraction, per kg, and the exit statuses of bad arguments.
#include "activity_sim.h"
#include "common/spectrum_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

using namespace activitysim;

namespace {

struct CliRun {
    int status = -1;
    std::string output; // stdout and stderr
};

CliRun cli(const std::string& args) {
    setenv("SPEKTOLA_DATA", kDataDir.c_str(), 1);
    CliRun r;
    FILE* p = popen((std::string(SPEKTOLA_CLI) + " activity " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.output.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string write(const testutil::TempDir& dir, const std::string& name, Measured m) {
    const mca::SpectrumWrite w = mca::writeSpectrumFile(dir.file(name), m.record, m.counts, 0);
    EXPECT_EQ(w.result, mca::kSpectrumWritten);
    return w.path;
}

TEST(ActivityCli, ReportsTheSourceAndRefusesBadArguments) {
    testutil::TempDir dir;
    const std::string eff = dir.file("eff.csv");
    std::ofstream(eff) << efficiencyFileText(calibrate(21));
    const std::string sample = write(dir, "sample.dat", measureSlot("Cs-137:1500", 1000, 22, 300));
    const std::string background =
        write(dir, "background.dat", measureSlot("Cs-137:0.000001", 3000, 23, 300));

    const CliRun text = cli(sample + " --eff " + eff);
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Cs-137\t661.657\t"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Cs-137\tmean\t"), std::string::npos);
    EXPECT_EQ(text.output.find("Co-57"), std::string::npos); // only what is found, without --all
    EXPECT_NE(cli(sample + " --eff " + eff + " --all").output.find("Co-57\tmean\t\t\t\t\t< "),
              std::string::npos);

    // With the background subtracted, K-40 of the surroundings goes; Cs-137 stays.
    const CliRun json = cli(sample + " --eff " + eff + " --background " + background +
                            " --json --mass 0.25 --date \"2026-06-01 10:00:00\"");
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_NE(json.output.find("\"unit\": \"Bq/kg\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"background_live_time_s\": 3000"), std::string::npos);
    EXPECT_NE(json.output.find("{\"nuclide\": \"Cs-137\", \"detected\": true, \"activity\": 6"),
              std::string::npos)
        << json.output; // 1500 Bq / 0.25 kg = 6000 Bq/kg
    EXPECT_NE(json.output.find("{\"nuclide\": \"K-40\", \"detected\": false"), std::string::npos);

    struct Bad {
        std::string args;
        int status;
        const char* message;
    } bad[] = {
        {sample, 2, "--eff EFF is required"},
        {sample + " --eff " + eff + " --date yesterday", 2, "--date needs"},
        {sample + " --eff " + eff + " --mass 1 --volume 1", 2, "not both"},
        {sample + " --eff " + dir.file("none.csv"), 1, "none.csv: Cannot read"},
        {sample + " --eff " + sample, 1, "sample.dat: line 1: unknown key"},
        {dir.file("missing.dat") + " --eff " + eff, 1, "missing.dat"},
    };
    for (const Bad& b : bad) {
        const CliRun r = cli(b.args);
        EXPECT_EQ(r.status, b.status) << b.args << "\n" << r.output;
        EXPECT_NE(r.output.find(b.message), std::string::npos) << b.args << "\n" << r.output;
    }
}

} // namespace
