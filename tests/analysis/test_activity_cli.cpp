// SPDX-License-Identifier: Apache-2.0
// spektola-cli activity and efficiency run as programs on spectrum files of the simulated module:
// the report as text and JSON, background subtraction, per kg, the efficiency file of a certified
// mix as the efficiency window writes it, activities in one step from a calibration spectrum and
// its certificate, and the exit statuses of bad arguments.
#include "activity_sim.h"
#include "analysis/efficiency_report.h"
#include "common/spectrum_file.h"
#include "module_efficiency.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

using namespace activitysim;

namespace {

struct CliRun {
    int status = -1;
    std::string output; // stdout and stderr
};

CliRun cli(const std::string& args, const std::string& command = "activity") {
    setenv("SPEKTOLA_DATA", kDataDir.c_str(), 1);
    CliRun r;
    FILE* p =
        popen((std::string(SPEKTOLA_CLI) + " " + command + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.output.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The JSON document of a run's output (the notes on stderr come before it).
QJsonObject jsonOf(const CliRun& r) {
    const std::size_t at = r.output.find('{');
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(at == std::string::npos ? "" : r.output.substr(at)))
        .object();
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

    // --fitted: the net areas of the peak fit, flagged as such.
    const CliRun fitted = cli(sample + " --eff " + eff + " --fitted");
    ASSERT_EQ(fitted.status, 0) << fitted.output;
    EXPECT_NE(fitted.output.find("fitted"), std::string::npos) << fitted.output;
    EXPECT_EQ(text.output.find("fitted"), std::string::npos) << text.output;

    struct Bad {
        std::string args;
        int status;
        const char* message;
    } bad[] = {
        {sample, 2, "--eff EFF is required"},
        {sample + " --eff " + eff + " --fitted --background " + background, 2, "--fitted"},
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

// The efficiency command fits what the efficiency window fits on the same spectrum and writes
// the same file; the one-step activity run gives the activities of a known source.
TEST(EfficiencyCli, WritesTheWindowsFileAndFeedsActivities) {
    testutil::TempDir dir;
    const std::vector<std::pair<std::string, double>> mix = {
        {"Eu-152", 30000.0}, {"Am-241", 20000.0}, {"Cs-137", 8000.0}, {"Co-60", 8000.0}};
    const Measured calibration = measureSlot(activityText(mix), 2000, 31);
    const std::string cal = write(dir, "mix.dat", calibration);
    const std::string cert = dir.file("mix_certificate.csv");
    std::ofstream(cert) << certificateText(certificateFor(mix));
    const std::string eff = dir.file("eff.csv");

    const CliRun text = cli(cal + " --certificate " + cert + " -o " + eff +
                                " --detector 'HPGe (simulated)' --geometry 'point source'",
                            "efficiency");
    ASSERT_EQ(text.status, 0) << text.output;
    std::stringstream written;
    written << std::ifstream(eff).rdbuf();
    const EfficiencyRead back = parseEfficiencyFile(written.str());
    ASSERT_TRUE(back.curve) << back.error;
    // The window's steps on the slot it shows: the certificate as it reads it, the calibration
    // dated when it runs (here: the date the command wrote), the file it saves.
    const CertificateRead certificate = readCertificate(cert);
    ASSERT_TRUE(certificate.error.empty()) << certificate.error;
    const EfficiencyCalibration window = calibrateEfficiency(
        calibration.spectrum, certificate.entries, library(), kDefaultEfficiencyOrder,
        "HPGe (simulated)", "point source", back.curve->date);
    ASSERT_TRUE(window.fit.curve) << window.error;
    EXPECT_EQ(written.str(), efficiencyFileText(*window.fit.curve));
    // The printed lines and fit are the window's table and summary.
    for (const std::string& row : efficiencyCalibrationTable(window))
        EXPECT_NE(text.output.find(row + "\n"), std::string::npos) << row << "\n" << text.output;
    EXPECT_NE(text.output.find("Fit\t" + efficiencyFitSummary(window) + "\n"), std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("\na3\t"), std::string::npos) << text.output;

    // JSON: every line, the fit and its coefficients; lines without a point have nulls.
    const CliRun json =
        cli(cal + " --certificate " + cert + " -o " + dir.file("eff2.csv") + " --order 2 --json",
            "efficiency");
    ASSERT_EQ(json.status, 0) << json.output;
    QJsonParseError parse;
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.output), &parse).object();
    ASSERT_EQ(parse.error, QJsonParseError::NoError) << json.output;
    const QJsonArray lines = o.value("lines").toArray();
    ASSERT_EQ(lines.size(), qsizetype(window.lines.size()));
    int used = 0, withoutPoint = 0;
    for (const QJsonValue& v : lines) {
        used += v.toObject().value("used").toBool();
        withoutPoint += v.toObject().value("efficiency").isNull();
    }
    EXPECT_GE(used, 10);
    EXPECT_GE(withoutPoint, 1); // lines outside the spectrum or never found
    const QJsonObject fit = o.value("fit").toObject();
    EXPECT_EQ(fit.value("order").toInt(), 2);
    EXPECT_EQ(fit.value("points").toInt(), used);
    EXPECT_EQ(fit.value("coefficients").toArray().size(), 3);
    EXPECT_EQ(fit.value("covariance").toArray().size(), 3);
    EXPECT_TRUE(o.value("error").isNull());
    EXPECT_EQ(o.value("efficiency_file").toString().toStdString(), dir.file("eff2.csv"));

    // A known source: with the file written and in one step from the calibration spectrum and
    // certificate, the same activities, each within 2 u of the truth.
    const std::string sample =
        write(dir, "sample.dat", measureSlot("Cs-137:1500, Co-60:900", 1000, 32));
    const CliRun fromFile = cli(sample + " --eff " + eff + " --json");
    const CliRun oneStep =
        cli(sample + " --calibration " + cal + " --certificate " + cert + " --json");
    ASSERT_EQ(fromFile.status, 0) << fromFile.output;
    ASSERT_EQ(oneStep.status, 0) << oneStep.output;
    EXPECT_NE(
        oneStep.output.find("note: efficiency from " + cal + " and " + cert + ": Order 3 fit of"),
        std::string::npos)
        << oneStep.output;
    const auto nuclides = [](const std::string& output) {
        const std::string body = output.substr(std::min(output.find('{'), output.size()));
        std::map<std::string, std::pair<double, double>> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(body))
                                       .object()
                                       .value("nuclides")
                                       .toArray())
            if (v.toObject().value("detected").toBool())
                out[v.toObject().value("nuclide").toString().toStdString()] = {
                    v.toObject().value("activity").toDouble(), v.toObject().value("u").toDouble()};
        return out;
    };
    const auto a = nuclides(oneStep.output);
    EXPECT_EQ(a, nuclides(fromFile.output));
    const std::pair<std::string, double> truths[] = {{"Cs-137", 1500.0}, {"Co-60", 900.0}};
    for (const auto& [name, truth] : truths) {
        ASSERT_TRUE(a.count(name)) << name << "\n" << oneStep.output;
        EXPECT_LT(std::abs(a.at(name).first - truth), 2 * a.at(name).second)
            << name << " " << a.at(name).first << " ± " << a.at(name).second;
    }

    // Too few points for the order: the lines are shown, nothing is written, exit 1.
    const std::string csOnly = dir.file("cs_certificate.csv");
    std::ofstream(csOnly) << certificateText(certificateFor({{"Cs-137", 8000.0}}));
    const CliRun noCurve = cli(
        cal + " --certificate " + csOnly + " -o " + dir.file("none.csv") + " --json", "efficiency");
    EXPECT_EQ(noCurve.status, 1) << noCurve.output;
    EXPECT_NE(noCurve.output.find("\"fit\": null"), std::string::npos) << noCurve.output;
    EXPECT_NE(noCurve.output.find("none.csv not written: An order-3 fit needs"), std::string::npos)
        << noCurve.output;
    EXPECT_FALSE(std::ifstream(dir.file("none.csv")).good());

    struct Bad {
        std::string command, args;
        int status;
        std::string message;
    } bad[] = {
        {"efficiency", cal + " -o " + eff, 2, "--certificate CERT is required"},
        {"efficiency", cal + " --certificate " + cert, 2, "-o EFF is required"},
        {"efficiency", cal + " --certificate " + cert + " -o " + eff + " --order 6", 2,
         "--order 6"},
        {"efficiency", cal + " --certificate " + dir.file("no.csv") + " -o " + eff, 1,
         "no.csv: Cannot read"},
        {"efficiency", cal + " --certificate " + cal + " -o " + eff, 1, "mix.dat: line 1"},
        {"efficiency", cal + " --certificate " + cert + " -o " + dir.file("no/dir/eff.csv"), 1,
         "Cannot write " + dir.file("no/dir/eff.csv")},
        {"activity", sample + " --eff " + eff + " --certificate " + cert, 2, "not both"},
        {"activity", sample + " --certificate " + cert, 2, "go together"},
        {"activity", sample + " --eff " + eff + " --order 2", 2, "--order N belongs to"},
        {"activity", sample + " --calibration " + sample + " --certificate " + csOnly, 1,
         "sample.dat: no efficiency curve"},
    };
    for (const Bad& b : bad) {
        const CliRun r = cli(b.args, b.command);
        EXPECT_EQ(r.status, b.status) << b.command << " " << b.args << "\n" << r.output;
        EXPECT_NE(r.output.find(b.message), std::string::npos) << b.command << " " << b.args << "\n"
                                                               << r.output;
    }
}

// An hour of a certified mix on the simulated HPGe module as spektola-cli acquire wrote it
// (tests/data/simulated): the search's widths of this spectrum fit a FWHM that falls with the
// energy (A = -0.056 keV per sqrt(keV)); the regions took 1.1 keV at 1408 keV, where the lines are
// 1.84 keV wide, their areas read 3 % low at 1173 keV and 13 % at 1408 keV, and so did the
// efficiency (Co-60 measured with it read 8 % high). The widths come from the peak fit instead,
// and the efficiency is the module's (tessmux/README.md) within 2 % and its u.
TEST(EfficiencyCli, AMixsEfficiencyIsTheModulesWhereTheSearchsWidthsFall) {
    testutil::TempDir dir;
    const std::string data = std::string(SUITE_SOURCE_DIR) + "/tests/data/simulated/";
    const CliRun r = cli(data + "hpge_mix_3600s.spe --certificate " + data +
                             "hpge_mix_certificate.csv -o " + dir.file("eff.csv") + " --json",
                         "efficiency");
    ASSERT_EQ(r.status, 0) << r.output;
    const QJsonObject doc = jsonOf(r);
    int checked = 0;
    for (const QJsonValue& v : doc.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject l = v.toObject();
        const double e = l.value(QStringLiteral("energy_keV")).toDouble();
        if (!l.value(QStringLiteral("used")).toBool() || e < 600.0) continue;
        const double truth = modulesim::peakEfficiency(true, e);
        const double eff = l.value(QStringLiteral("efficiency")).toDouble();
        const double u = l.value(QStringLiteral("u_efficiency")).toDouble();
        EXPECT_LT(std::abs(eff - truth), 0.02 * truth + 2 * u) << e << " keV: " << eff;
        ++checked;
    }
    EXPECT_GE(checked, 8) << r.output;
}

// Fitted areas on the real Canberra Lynx Eu-152 spectrum: a line takes a fitted peak only when
// no line of another nuclide is clearly nearer it, as the identification does. Mn-54's 834.8
// keV line took the peak at 835.76 keV (Ac-228's 835.7 keV line, 6.8 u away) and Cs-134's 563.2
// keV line one at 564.04 keV (3.7 u), whose "no peak" flag then stood beside "fitted".
TEST(ActivityCli, AFittedPeakGoesToTheNearestLine) {
    const std::string file = std::string(SUITE_SOURCE_DIR) +
                             "/tests/data/real-files/"
                             "interspec_lynx_AEGIS_Eu152_surface_contamination.n42";
    const CliRun r = cli(file + " --eff " + std::string(SUITE_SOURCE_DIR) +
                         "/docs/examples/efficiency.csv --fitted --json");
    ASSERT_EQ(r.status, 0) << r.output;
    const QJsonObject doc = jsonOf(r);
    int fitted = 0;
    for (const QJsonValue& nv : doc.value(QStringLiteral("nuclides")).toArray()) {
        const QJsonObject n = nv.toObject();
        const std::string name = n.value(QStringLiteral("nuclide")).toString().toStdString();
        for (const QJsonValue& lv : n.value(QStringLiteral("lines")).toArray()) {
            const QJsonObject l = lv.toObject();
            const std::string flags = l.value(QStringLiteral("flags")).toString().toStdString();
            const double e = l.value(QStringLiteral("energy_keV")).toDouble();
            const bool isFitted = flags.find("fitted") != std::string::npos;
            fitted += isFitted;
            EXPECT_FALSE(isFitted && flags.find("no peak") != std::string::npos)
                << name << " " << e << ": " << flags;
            if ((name == "Mn-54" && std::abs(e - 834.838) < 0.01) ||
                (name == "Cs-134" && std::abs(e - 563.243) < 0.01)) {
                EXPECT_FALSE(isFitted) << name << " " << e << ": " << flags;
            }
        }
    }
    EXPECT_GT(fitted, 10) << r.output; // Eu-152's lines and the background's keep theirs
}

} // namespace
