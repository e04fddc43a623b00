// SPDX-License-Identifier: Apache-2.0
// spektola-cli as scripts run it.
#include "common/spectrum_file.h"
#include "common/status_record.h"
#include "formats/spectrum_io.h"
#include "numbra/synthetic_spectrum.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include "progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("SPEKTOLA_DATA"), QStringLiteral(CLI_TEST_DATA_DIR));
        env_.insert(QStringLiteral("TESSMUX_STATE_DIR"),
                    QString::fromStdString(dir_.file("state")));
        env_.insert(QStringLiteral("TESSMUX_SEED"), QStringLiteral("7"));
        env_.insert(QStringLiteral("TESSMUX_TIME_SCALE"), QStringLiteral("1000"));
        env_.remove(QStringLiteral("TESSMUX_CONFIG"));
    }

    CliRun run(const QStringList& args, int timeoutMs = 60000) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(SPEKTOLA_CLI), args);
        CliRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    QString file(const std::string& name) const { return QString::fromStdString(dir_.file(name)); }

    // A small SPE file with two peaks (the peak search wants two at the least); `calibration` the
    // $MCA_CAL block after its header line (a straight 2048 keV over the channels by default).
    QString writeSpe(const std::string& name, int channels = 1024,
                     const std::string& calibration = {}) {
        std::ofstream out(dir_.file(name));
        out << "$SPEC_ID:\nCLI test\n$DATE_MEA:\n01/02/2024 03:04:05\n$MEAS_TIM:\n100.5 101\n"
               "$DATA:\n0 "
            << channels - 1 << "\n";
        for (int ch = 0; ch < channels; ++ch) {
            const double x = (ch - channels * 0.65) / 6.0, y = (ch - channels * 0.35) / 5.0;
            out << int(20 + 5000 * std::exp(-x * x / 2) + 3000 * std::exp(-y * y / 2)) << "\n";
        }
        if (calibration == "none") return file(name); // no calibration in the file
        out << "$MCA_CAL:\n";
        if (calibration.empty())
            out << "3\n0 " << 0.5 * 4096 / channels << " 0 keV\n";
        else
            out << calibration << "\n";
        return file(name);
    }

    QProcessEnvironment env_;
    testutil::TempDir dir_;
};

TEST_F(Cli, ExitStatusesAndMessages) {
    const QString spe = writeSpe("a.spe", 64);
    struct Case {
        QStringList args;
        int status;
        const char* stderrHas; // "" = stderr empty
    };
    const Case cases[] = {
        {{}, 2, "usage"},
        {{QStringLiteral("frobnicate")}, 2, "unknown command \"frobnicate\""},
        {{QStringLiteral("--help")}, 0, ""},
        {{QStringLiteral("info"), QStringLiteral("--help")}, 0, ""},
        {{QStringLiteral("info"), file("missing.spe")}, 1, "missing.spe: No such file"},
        {{QStringLiteral("info"), spe, QStringLiteral("--bogus")}, 2, "unknown option --bogus"},
        {{QStringLiteral("info"), spe, QStringLiteral("--spectrum"), QStringLiteral("2")},
         1,
         "spectrum 2 asked for"},
        {{QStringLiteral("convert"), spe, file("x.unknown")}, 2, "give --to"},
        {{QStringLiteral("convert"), spe, file("no/such/dir/x.spe")}, 1, "x.spe: No such file"},
        {{QStringLiteral("convert"), spe, file("x.xml"), QStringLiteral("--to"),
          QStringLiteral("pocket-xml")},
         2,
         "--to pocket-xml"},
        {{QStringLiteral("calibrate"), spe}, 2, "--eng TABLE is required"},
        {{QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("12"),
          file("x.spe")},
         2,
         "--preset SECONDS is required"},
        {{QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("12"),
          QStringLiteral("--preset"), QStringLiteral("1"), QStringLiteral("--channels"),
          QStringLiteral("1000"), file("x.spe")},
         2,
         "64, 128, ..., 8192"},
        {{QStringLiteral("plot"), spe, file("x.gif")}, 2, "OUT.png, OUT.pdf or OUT.svg"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        if (*c.stderrHas)
            EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << what << "\n" << r.err;
        else
            EXPECT_EQ(r.err, "") << what;
    }
}

// A portal file: four detectors of one measurement (two calibrations) and a background.
std::string portalFile(bool oneCalibration) {
    std::string out = "<N42InstrumentData><Measurement><DetectorData>"
                      "<StartTime>2010-04-17T17:33:19</StartTime>";
    const char* const names[] = {"A1", "A2", "B1", "B2"};
    for (int d = 0; d < 4; ++d) {
        const bool second = !oneCalibration && d >= 2;
        out += std::string("<DetectorMeasurement Detector=\"") + names[d] +
               "\"><SpectrumMeasurement><Spectrum ID=\"s" + std::to_string(d) +
               "\"><RealTime>PT640S</RealTime><LiveTime>PT" + std::to_string(620 + d) +
               "S</LiveTime><Calibration Type=\"Energy\"><Equation><Coefficients>" +
               (second ? "0 0.5" : "0 0.25") +
               "</Coefficients></Equation></Calibration><ChannelData>\n " + std::to_string(d + 1) +
               " 0\n 7\n 1</ChannelData></Spectrum>"
               "</SpectrumMeasurement></DetectorMeasurement>";
    }
    out += "</DetectorData></Measurement><Measurement><Spectrum ID=\"bg\" Type=\"Background\">"
           "<LiveTime>PT60S</LiveTime><RealTime>PT60S</RealTime><ChannelData>9 9 9 9"
           "</ChannelData></Spectrum></Measurement></N42InstrumentData>";
    return out;
}

TEST_F(Cli, InfoListsEverySpectrumPicksOneAndSumsOnlyOneCalibration) {
    const QString mixed = file("mixed.n42"), same = file("same.n42");
    { std::ofstream(mixed.toStdString()) << portalFile(false); }
    { std::ofstream(same.toStdString()) << portalFile(true); }
    const CliRun list = run({QStringLiteral("info"), mixed});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("spectra:      5 (showing 1)"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  * 1: s0, detector A1, live 620 s, real 640 s"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("    4: s3, detector B2, live 623 s, real 640 s"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("start:        2010-04-17T17:33:19"), std::string::npos);
    const CliRun third = run({QStringLiteral("info"), mixed, QStringLiteral("--spectrum"),
                              QStringLiteral("3"), QStringLiteral("--json")});
    ASSERT_EQ(third.status, 0) << third.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(third.out)).object();
    EXPECT_EQ(o.value(QStringLiteral("spectrum")).toInt(), 3);
    EXPECT_EQ(o.value(QStringLiteral("counts")).toArray().at(0).toInt(), 3);
    EXPECT_EQ(o.value(QStringLiteral("entries"))
                  .toArray()
                  .at(2)
                  .toObject()
                  .value(QStringLiteral("detector")),
              QStringLiteral("B1"));
    // Different calibrations are not added.
    const CliRun refused = run({QStringLiteral("info"), mixed, QStringLiteral("--sum")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("spectra of different calibrations are not added: spectrum 1 "
                               "(A1) has E = 0.25*ch + 0 keV, spectrum 3 (B1) E = 0.5*ch + "
                               "0 keV"),
              std::string::npos)
        << refused.err;
    // One calibration: the four detectors added, the background left out; the time is the
    // measurement's.
    const CliRun sum =
        run({QStringLiteral("info"), same, QStringLiteral("--sum"), QStringLiteral("--json")});
    ASSERT_EQ(sum.status, 0) << sum.err;
    const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(sum.out)).object();
    const QJsonArray counts = s.value(QStringLiteral("counts")).toArray();
    ASSERT_EQ(counts.size(), 4);
    EXPECT_EQ(counts.at(0).toInt(), 1 + 2 + 3 + 4);
    EXPECT_EQ(counts.at(2).toInt(), 28);
    EXPECT_EQ(s.value(QStringLiteral("live_time_s")).toDouble(), 621.5);
    EXPECT_EQ(s.value(QStringLiteral("real_time_s")).toDouble(), 640);
    EXPECT_EQ(s.value(QStringLiteral("summed")).toArray().size(), 4);
    EXPECT_NE(sum.err.find("4 spectra of one measurement added"), std::string::npos) << sum.err;
    const CliRun converted =
        run({QStringLiteral("convert"), same, file("sum.spe"), QStringLiteral("--sum")});
    EXPECT_EQ(converted.status, 0) << converted.err;
    const CliRun both = run({QStringLiteral("info"), same, QStringLiteral("--sum"),
                             QStringLiteral("--spectrum"), QStringLiteral("1")});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("exclude each other"), std::string::npos) << both.err;
}

TEST_F(Cli, InfoJsonHasTheDocumentedShape) {
    const CliRun r = run({QStringLiteral("info"), writeSpe("a.spe", 64), QStringLiteral("--json")});
    ASSERT_EQ(r.status, 0) << r.err;
    QJsonParseError error;
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(o.value(QStringLiteral("format")).toString(), QStringLiteral("spe"));
    EXPECT_EQ(o.value(QStringLiteral("channels")).toInt(), 64);
    EXPECT_EQ(o.value(QStringLiteral("live_time_s")).toDouble(), 100.5);
    EXPECT_EQ(o.value(QStringLiteral("real_time_s")).toDouble(), 101.0);
    EXPECT_EQ(o.value(QStringLiteral("start")).toString(), QStringLiteral("2024-01-02T03:04:05"));
    const QJsonArray cal = o.value(QStringLiteral("calibration")).toArray();
    ASSERT_EQ(cal.size(), 3);
    EXPECT_EQ(cal[1].toDouble(), 32.0);
    EXPECT_EQ(o.value(QStringLiteral("counts")).toArray().size(), 64);
}

// A hostile .dat with calibration coefficients that are not finite: every JSON output stays JSON.
TEST_F(Cli, JsonStaysJsonForNumbersThatAreNotFinite) {
    const float kNotFinite[] = {std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
    for (float v : kNotFinite) {
        mca::McaStatus r = mca::defaultStatus();
        r.mode = mca::kModePha;
        r.phaMemorySize = 64;
        r.energyB = v;
        std::vector<int32_t> counts(mca::kMaxChannels, 1);
        const std::vector<uint8_t> bytes = mca::encodeSpectrumFile(r, counts, 64);
        std::ofstream(dir_.file("hostile.dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const CliRun info =
            run({QStringLiteral("info"), file("hostile.dat"), QStringLiteral("--json")});
        ASSERT_EQ(info.status, 0) << info.err;
        QJsonParseError error;
        QJsonDocument::fromJson(QByteArray::fromStdString(info.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << v << ": " << info.out.substr(0, 300);
    }
}

TEST_F(Cli, ConvertReportsTheCheckedRoundTripAndWhatWasCombined) {
    const QString spe = writeSpe("big.spe", 16384);
    const CliRun r = run({QStringLiteral("convert"), spe, file("big.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("combined by 2 into 8192"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("round trip checked: 8192 channels equal"), std::string::npos) << r.out;
    const formats::ReadResult back = formats::readSpectrumFile(dir_.file("big.dat"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.spectrum.counts.size(), 8192u);
    EXPECT_NEAR(back.spectrum.liveTime, 100.5, 1e-9);

    const CliRun n42 = run({QStringLiteral("convert"), spe, file("big.xml"), QStringLiteral("--to"),
                            QStringLiteral("n42-2006")});
    ASSERT_EQ(n42.status, 0) << n42.err;
    EXPECT_EQ(formats::readSpectrumFile(dir_.file("big.xml")).format, formats::Format::N42_2006);
}

// A cubic calibration (a simulation tool's NaI files): info shows every term, a conversion to
// the .dat record fits A, B, C and says how far off that is; to N42 it stays whole.
TEST_F(Cli, CubicCalibrationIsShownWholeAndFittedForTheRecord) {
    {
        std::ofstream out(dir_.file("nai.spe"));
        out << "$MEAS_TIM:\n10 12\n$DATA:\n0 1023\n";
        for (int ch = 0; ch < 1024; ++ch) out << 10 + ch % 7 << "\n";
        out << "$MCA_CAL:\n4\n-3.5 2.9 1.5E-04 -4E-08 keV\n";
    }
    const CliRun info = run({QStringLiteral("info"), file("nai.spe"), QStringLiteral("--json")});
    ASSERT_EQ(info.status, 0) << info.err;
    const QJsonArray cal = QJsonDocument::fromJson(QByteArray::fromStdString(info.out))
                               .object()
                               .value(QStringLiteral("calibration"))
                               .toArray();
    ASSERT_EQ(cal.size(), 4) << info.out; // from the highest power down
    EXPECT_EQ(cal[0].toDouble(), -4e-8);
    EXPECT_EQ(cal[3].toDouble(), -3.5);

    const CliRun dat = run({QStringLiteral("convert"), file("nai.spe"), file("nai.dat")});
    ASSERT_EQ(dat.status, 0) << dat.err;
    EXPECT_NE(dat.out.find("the calibration of degree 3 is kept as E = A ch^2 + B ch + C fitted "
                           "over channels 0..1023: at most "),
              std::string::npos)
        << dat.out;
    const CliRun n42 = run({QStringLiteral("convert"), file("nai.spe"), file("nai.n42")});
    ASSERT_EQ(n42.status, 0) << n42.err;
    EXPECT_EQ(n42.out.find("degree 3"), std::string::npos) << n42.out;
    const formats::ReadResult back = formats::readSpectrumFile(dir_.file("nai.n42"));
    ASSERT_TRUE(back.ok && back.spectrum.calibration) << back.error;
    EXPECT_EQ(back.spectrum.calibration->coefficient(3), -4e-8);
}

TEST_F(Cli, PeaksPrintsTheReportOrJson) {
    const QString spe = writeSpe("peak.spe", 4096);
    const CliRun text = run({QStringLiteral("peaks"), spe});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("[ AUTOMATIC PEAK SEARCH (Find) ]"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  No.\tPk[ch]\tPk[KeV]"), std::string::npos);

    const CliRun json = run({QStringLiteral("peaks"), spe, QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonArray peaks = QJsonDocument::fromJson(QByteArray::fromStdString(json.out))
                                 .object()
                                 .value(QStringLiteral("peaks"))
                                 .toArray();
    ASSERT_GE(peaks.size(), 1) << json.out;
    bool found = false;
    for (const QJsonValue& v : peaks) {
        const QJsonObject p = v.toObject();
        for (const char* key :
             {"centroid", "left", "right", "fwhm", "net", "error", "energy_keV", "nuclide"})
            EXPECT_TRUE(p.contains(QLatin1String(key))) << key;
        if (std::abs(p.value(QStringLiteral("centroid")).toDouble() - 4096 * 0.65) < 2)
            found = true;
    }
    EXPECT_TRUE(found) << json.out;

    const CliRun noTable =
        run({QStringLiteral("peaks"), spe, QStringLiteral("--iso"), file("none.iso")});
    EXPECT_EQ(noTable.status, 1);
    EXPECT_NE(noTable.err.find("none.iso"), std::string::npos) << noTable.err;
}

// fit reports the fitted peaks with their uncertainties and the FWHM calibration; identify names
// no nuclide of the library in a spectrum of two lines at energies no nuclide has; bad options
// and files are usage errors and failures.
TEST_F(Cli, FitAndIdentifyReportPeaksAndNuclides) {
    const QString spe = writeSpe("fit.spe", 4096);
    const CliRun json = run({QStringLiteral("fit"), spe, QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_TRUE(doc.value(QStringLiteral("fwhm_calibration"))
                    .toObject()
                    .value(QStringLiteral("fitted"))
                    .toBool())
        << json.out;
    const QJsonArray peaks = doc.value(QStringLiteral("peaks")).toArray();
    int found = 0;
    for (const QJsonValue& v : peaks) {
        const QJsonObject p = v.toObject();
        for (const char* key : {"centroid", "u_centroid", "energy_keV", "u_energy_keV", "fwhm_keV",
                                "u_fwhm_keV", "net", "u_net", "chi2_ndf", "poor_fit", "label"})
            EXPECT_TRUE(p.contains(QLatin1String(key))) << key;
        const double c = p.value(QStringLiteral("centroid")).toDouble();
        // The file's Gaussians: 5000 high with sigma 6 channels, 3000 high with sigma 5.
        for (const auto& [at, area] :
             {std::pair{4096 * 0.65, 5000 * 6 * 2.5066}, std::pair{4096 * 0.35, 3000 * 5 * 2.5066}})
            if (std::abs(c - at) < 1) {
                ++found;
                EXPECT_NEAR(p.value(QStringLiteral("net")).toDouble(), area, 0.02 * area);
                EXPECT_GT(p.value(QStringLiteral("u_net")).toDouble(), 0.0);
            }
    }
    EXPECT_EQ(found, 2) << json.out;

    const CliRun text = run({QStringLiteral("fit"), spe});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("FWHM calibration: FWHM = sqrt("), std::string::npos) << text.out;

    const CliRun id = run({QStringLiteral("identify"), spe});
    ASSERT_EQ(id.status, 0) << id.err;
    EXPECT_NE(id.out.find("(no nuclide of the library identified)"), std::string::npos) << id.out;

    // A file's cubic calibration, which the suite's record keeps as the quadratic closest to it
    // (some 4 keV off here): the peak energies come from the file's own.
    const QString cubic = writeSpe("cubic.spe", 4096, "4\n0 0.5 0 2e-9 keV");
    const CliRun cj = run({QStringLiteral("fit"), cubic, QStringLiteral("--json")});
    ASSERT_EQ(cj.status, 0) << cj.err;
    EXPECT_NE(cj.err.find("the peak fit takes the file's calibration of degree 3"),
              std::string::npos)
        << cj.err;
    const QJsonObject cdoc = QJsonDocument::fromJson(QByteArray::fromStdString(cj.out)).object();
    EXPECT_EQ(cdoc.value(QStringLiteral("energy_calibration")).toArray().size(), 4) << cj.out;
    const QJsonArray cpeaks = cdoc.value(QStringLiteral("peaks")).toArray();
    ASSERT_EQ(cpeaks.size(), 2) << cj.out;
    for (const QJsonValue& v : cpeaks) {
        const double c = v.toObject().value(QStringLiteral("centroid")).toDouble();
        EXPECT_NEAR(v.toObject().value(QStringLiteral("energy_keV")).toDouble(),
                    0.5 * c + 2e-9 * c * c * c, 0.01)
            << cj.out;
    }
    const CliRun ct = run({QStringLiteral("fit"), cubic});
    EXPECT_NE(ct.out.find("E = 2e-09 ch^3 + 0 ch^2 + 0.5 ch + 0 keV"), std::string::npos) << ct.out;

    // A file without a calibration: the suite's record would lend its default 0.5 keV a channel
    // (and the fit named nuclides at those energies); the peaks are fitted in channels, nothing
    // is named, and a note says so.
    const QString bare = writeSpe("bare.spe", 4096, "none");
    for (const char* command : {"fit", "identify"}) {
        const CliRun u = run({QLatin1String(command), bare, QStringLiteral("--json")});
        ASSERT_EQ(u.status, 0) << u.err;
        EXPECT_NE(u.err.find("no energy calibration"), std::string::npos) << u.err;
        const QJsonObject udoc = QJsonDocument::fromJson(QByteArray::fromStdString(u.out)).object();
        EXPECT_TRUE(udoc.value(QStringLiteral("nuclides")).toArray().isEmpty()) << u.out;
        if (std::string(command) != "fit") continue;
        EXPECT_FALSE(udoc.value(QStringLiteral("energy_calibrated")).toBool(true)) << u.out;
        const QJsonArray upeaks = udoc.value(QStringLiteral("peaks")).toArray();
        ASSERT_EQ(upeaks.size(), 2) << u.out;
        for (const QJsonValue& v : upeaks)
            EXPECT_DOUBLE_EQ(v.toObject().value(QStringLiteral("energy_keV")).toDouble(),
                             v.toObject().value(QStringLiteral("centroid")).toDouble());
    }

    struct Case {
        QStringList args;
        int status;
        const char* text;
    } cases[] = {
        {{QStringLiteral("fit")}, 2, "usage"},
        {{QStringLiteral("fit"), spe, QStringLiteral("--threshold"), QStringLiteral("x")},
         2,
         "--threshold"},
        {{QStringLiteral("identify"), spe, QStringLiteral("--threshold"), QStringLiteral("0")},
         2,
         "--threshold"},
        {{QStringLiteral("fit"), file("missing.spe")}, 1, "missing.spe"},
        {{QStringLiteral("identify"), spe, QStringLiteral("--eff"), file("none.csv")},
         1,
         "none.csv"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

// A germanium spectrum of the thorium and radium chains with potassium, acquired from the
// simulated module: one search at sensitivity 2 stops at its limit of 99 peaks below 1764 keV
// and its report says where (the last peak's run ends there, so its centroid may sit on that
// channel); peaks covers the whole spectrum and lists K-40 and Bi-214 there.
TEST_F(Cli, PeaksCoverTheWholeSpectrumPastThePeakLimit) {
    {
        std::ofstream config(dir_.file("chains.ini"));
        config << "[module 0c1]\nsource = Th-232:1, Ra-226:1, K-40:1\nrate = 20000\n"
                  "background = 300\ndetector = hpge\ndead_time_us = 0\nseed = 5\n";
    }
    env_.insert(QStringLiteral("TESSMUX_CONFIG"), file("chains.ini"));
    env_.insert(QStringLiteral("TESSMUX_TIME_SCALE"), QStringLiteral("10000"));
    const CliRun acquired =
        run({QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("0c1"),
             QStringLiteral("--preset"), QStringLiteral("3600"), QStringLiteral("--channels"),
             QStringLiteral("4096"), file("chains.spe")});
    ASSERT_EQ(acquired.status, 0) << acquired.err;

    const QString sensitivity[] = {QStringLiteral("--sensitivity"), QStringLiteral("2")};
    const CliRun report = run({QStringLiteral("peaks"), file("chains.spe"), sensitivity[0],
                               sensitivity[1], QStringLiteral("--report")});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::size_t note = report.out.find("\nNote:\tThe search stopped at its limit of 99 peaks "
                                             "at channel ");
    ASSERT_NE(note, std::string::npos) << report.out;
    EXPECT_NE(report.out.find("Search again from Low Ch ", note), std::string::npos);
    // Below the line at 1764.5 keV (channel 3529), and no peak of the report past it.
    const std::string noteStart =
        "\nNote:\tThe search stopped at its limit of 99 peaks at channel ";
    const int stopped = std::stoi(report.out.substr(note + noteStart.size()));
    EXPECT_LT(stopped, 3500);
    const std::size_t table = report.out.find("FWHM[ch]\n") + 9;
    std::istringstream rows(report.out.substr(table, note + 1 - table));
    std::string row;
    int listed = 0;
    while (std::getline(rows, row) && row.starts_with(" ")) {
        ++listed;
        EXPECT_LE(std::stod(row.substr(row.find('\t') + 1)), stopped) << row;
    }
    EXPECT_EQ(listed, 99);

    const CliRun json = run({QStringLiteral("peaks"), file("chains.spe"), sensitivity[0],
                             sensitivity[1], QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err;
    QJsonParseError error;
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonObject search = o.value(QStringLiteral("search")).toObject();
    EXPECT_EQ(search.value(QStringLiteral("stop_limit")).toInt(), 4090);
    const QJsonArray passes = search.value(QStringLiteral("passes")).toArray();
    ASSERT_GE(passes.size(), 2);
    EXPECT_TRUE(passes[0].toObject().value(QStringLiteral("limit_reached")).toBool());
    const QJsonArray peaks = o.value(QStringLiteral("peaks")).toArray();
    EXPECT_GT(peaks.size(), 99);
    for (const double line : {1460.82, 1764.49}) {
        bool found = false;
        for (const QJsonValue& v : peaks) {
            const QJsonObject p = v.toObject();
            if (std::abs(p.value(QStringLiteral("energy_keV")).toDouble() - line) < 1.0 &&
                p.value(QStringLiteral("status")).toString() == "peak")
                found = true;
        }
        EXPECT_TRUE(found) << line;
    }
    const CliRun text =
        run({QStringLiteral("peaks"), file("chains.spe"), sensitivity[0], sensitivity[1]});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nSearch:\tthe whole spectrum, channels 20 to 4090 (High Ch), in "),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\tK-40\n"), std::string::npos);
}

// A scintillator spectrum searched with an estimated FWHM of 15 channels: the search groups
// noise on the steep continuum into multiplets and shares their net areas out as tens of
// millions of counts of either sign. No area beyond the spectrum's counts is printed; those
// peaks are "not measured" with the reason, and the JSON stays valid.
TEST_F(Cli, PeaksNeverPrintAnAreaLargerThanTheSpectrum) {
    const std::vector<double> mean = synth::scintillatorMean();
    std::mt19937 rng(7);
    double total = 0.0;
    {
        std::ofstream out(dir_.file("csi.spe"));
        out << "$MEAS_TIM:\n600 610\n$DATA:\n0 1023\n";
        for (int ch = 0; ch < 1024; ++ch) {
            std::poisson_distribution<int> poisson(mean[ch]);
            const int c = poisson(rng);
            out << (ch < 10 ? 0 : c) << "\n";
            total += ch < 10 ? 0 : c;
        }
        out << "$MCA_CAL:\n2\n0 3\n";
        std::ofstream pfd(dir_.file("csi.pfd"));
        pfd << "20\n1018\n3.00\n15\n3\n2\n0\n*\n2.0\n1\n1988.00\n1460.80\n0\n"
            << CLI_TEST_DATA_DIR << "/mca.iso\n0.50\n";
    }
    const CliRun json = run({QStringLiteral("peaks"), file("csi.spe"), QStringLiteral("--pfd"),
                             file("csi.pfd"), QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err;
    QJsonParseError error;
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    EXPECT_EQ(o.value(QStringLiteral("search")).toObject().value("estimated_fwhm").toInt(), 15);
    int notMeasured = 0;
    for (const QJsonValue& v : o.value(QStringLiteral("peaks")).toArray()) {
        const QJsonObject p = v.toObject();
        const QString status = p.value(QStringLiteral("status")).toString();
        EXPECT_TRUE(
            QStringList({"peak", "not significant", "negative", "not measured"}).contains(status))
            << status.toStdString();
        if (status == "not measured") {
            ++notMeasured;
            EXPECT_TRUE(p.value(QStringLiteral("net")).isNull());
            EXPECT_FALSE(p.value(QStringLiteral("reason")).toString().isEmpty());
            continue;
        }
        const double net = p.value(QStringLiteral("net")).toDouble();
        EXPECT_LE(std::abs(net), total);
        EXPECT_GT(p.value(QStringLiteral("u_net")).toDouble(), 0.0);
        EXPECT_EQ(status == "negative", net < 0);
    }
    EXPECT_GE(notMeasured, 2);

    // The text: every net area printed lies within the spectrum, and the notes say why the
    // others are missing.
    const CliRun text =
        run({QStringLiteral("peaks"), file("csi.spe"), QStringLiteral("--pfd"), file("csi.pfd")});
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream rows(text.out.substr(text.out.find("FWHM[ch]\n") + 9));
    std::string row;
    int listed = 0, marked = 0;
    while (std::getline(rows, row) && row.starts_with(" ")) {
        ++listed;
        QStringList cells = QString::fromStdString(row).split(QLatin1Char('\t'));
        ASSERT_GE(cells.size(), 8) << row;
        bool number = false;
        const double net = cells[3].trimmed().toDouble(&number);
        if (cells[7] == "not measured") {
            ++marked;
            EXPECT_EQ(cells[3].trimmed(), "-");
        } else {
            EXPECT_TRUE(number) << row;
            EXPECT_LE(std::abs(net), total) << row;
        }
    }
    EXPECT_GT(listed, 0);
    EXPECT_EQ(marked, notMeasured);
    EXPECT_NE(text.out.find("is not measured: the multiplet at channels "), std::string::npos)
        << text.out;
}

// Numbers that are not finite never reach the JSON (a linear coefficient of 1e38 keV per
// channel overflows a float energy).
TEST_F(Cli, PeaksJsonStaysValidWithExtremeCalibrations) {
    const QString spe = writeSpe("extreme.spe", 1024);
    {
        std::string text;
        {
            std::ifstream in(dir_.file("extreme.spe"));
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        text = text.substr(0, text.find("$MCA_CAL:")) + "$MCA_CAL:\n2\n0 1e38\n";
        std::ofstream(dir_.file("extreme.spe")) << text;
    }
    const CliRun json = run({QStringLiteral("peaks"), spe, QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.out;
    EXPECT_GE(doc.object().value(QStringLiteral("peaks")).toArray().size(), 2);
}

TEST_F(Cli, PlotWritesPngPdfAndSvg) {
    const QString spe = writeSpe("p.spe", 2048);
    for (const char* name : {"p.png", "p.pdf", "p.svg"}) {
        const CliRun r = run({QStringLiteral("plot"), spe, file(name), QStringLiteral("--log"),
                              QStringLiteral("--from"), QStringLiteral("100"),
                              QStringLiteral("--to"), QStringLiteral("1800")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream in(dir_.file(name), std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        const std::string_view kind(name);
        EXPECT_EQ(head, kind.ends_with("png")   ? "\x89PNG"
                        : kind.ends_with("pdf") ? "%PDF"
                                                : "<?xm")
            << name;
    }
}

// The words of `text` (blanks and line ends between them).
QStringList wordsOf(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The plot is drawn as vectors with text: the spectrum as steps, a channel axis with labelled
// ticks below, an energy axis in keV above, the times in seconds (the suite's record counts them
// in 10 ms units: 100.5 s is 10050 there). The PDF holds no raster image and its text reads back.
TEST_F(Cli, PlotIsVectorsWithLabelledAxesAndSeconds) {
    // 4096 channels at 0.5 keV: channels 100..1800 are 49.75..900.25 keV.
    const QString spe = writeSpe("v.spe", 4096);
    const QStringList range = {QStringLiteral("--from"), QStringLiteral("100"),
                               QStringLiteral("--to"), QStringLiteral("1800")};
    // Channel ticks every 200; energy ticks every 100 keV, of which 300, 500, 700, 900 are no
    // channel tick.
    const QStringList labels = {"200", "1000", "1800", "300", "700", "900", "channel", "(keV)"};

    const CliRun pdf = run(QStringList{QStringLiteral("plot"), spe, file("v.pdf")} + range);
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file("v.pdf")});
    ASSERT_TRUE(images.waitForFinished(60000));
    const QStringList rows =
        QString::fromUtf8(images.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(rows.size(), 2) << rows.join(u'\n').toStdString(); // the list's header only
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {file("v.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains(QStringLiteral("live 100.5 s, real 101 s")))
        << pdfText.toStdString();
    EXPECT_FALSE(pdfText.contains(QStringLiteral("10050")));
    const QStringList pdfWords = wordsOf(pdfText);
    for (const QString& label : labels)
        EXPECT_TRUE(pdfWords.contains(label)) << "PDF: " << label.toStdString();

    const CliRun svgRun = run(QStringList{QStringLiteral("plot"), spe, file("v.svg")} + range);
    ASSERT_EQ(svgRun.status, 0) << svgRun.err;
    QFile svgFile(file("v.svg"));
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(svgFile.readAll());
    EXPECT_FALSE(svg.contains(QStringLiteral("<image")));
    QStringList svgWords;
    const QRegularExpression textElement(QStringLiteral("<text[^>]*>([^<]*)</text>"));
    for (auto m = textElement.globalMatch(svg); m.hasNext();)
        svgWords << wordsOf(m.next().captured(1));
    for (const QString& label : labels)
        EXPECT_TRUE(svgWords.contains(label)) << "SVG: " << label.toStdString();
    EXPECT_TRUE(svg.contains(QStringLiteral("live 100.5 s, real 101 s")));

    // The longest path is the spectrum: 1701 channels as steps.
    QString longest;
    const QRegularExpression pathData(QStringLiteral(" d=\"(M[^\"]*)\""));
    for (auto m = pathData.globalMatch(svg); m.hasNext();) {
        const QString d = m.next().captured(1);
        if (d.size() > longest.size()) longest = d;
    }
    std::vector<QPointF> points;
    for (const QString& point :
         longest.split(QRegularExpression(QStringLiteral("[ML ]+")), Qt::SkipEmptyParts)) {
        const QStringList xy = point.split(u',');
        ASSERT_EQ(xy.size(), 2) << point.toStdString();
        points.emplace_back(xy[0].toDouble(), xy[1].toDouble());
    }
    // One line through all channels, each piece level or upright (a riser of zero height between
    // equal counts is left out), from left to right across the plot.
    ASSERT_GT(points.size(), 1701u);
    int risers = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF a = points[i], b = points[i + 1];
        const bool level = a.y() == b.y() && b.x() > a.x();
        const bool riser = a.x() == b.x() && a.y() != b.y();
        ASSERT_TRUE(level || riser)
            << i << ": " << a.x() << "," << a.y() << " to " << b.x() << "," << b.y();
        risers += riser ? 1 : 0;
    }
    EXPECT_GT(risers, 20); // the flanks of the peak at channel 1434
    const double width = points.back().x() - points.front().x();
    EXPECT_GT(width, 900.0); // the whole plot area
}

// Lines of the standard mixed source at `keVPerChannel`, on a flat background, with a wrong
// calibration for the automatic calibration to replace.
QString writeMixedSource(const testutil::TempDir& dir, const std::string& name, int channels,
                         double keVPerChannel) {
    const double lines[] = {122.06, 136.47, 661.66, 898.04, 1173.23, 1332.49, 1836.06};
    std::ofstream out(dir.file(name));
    out << "$MEAS_TIM:\n100 100\n$DATA:\n0 " << channels - 1 << "\n";
    for (int ch = 0; ch < channels; ++ch) {
        double v = 50;
        for (double e : lines) {
            const double x = (ch - e / keVPerChannel) / (1.5 / keVPerChannel);
            v += 4000 * std::exp(-x * x / 2);
        }
        out << int(v) << "\n";
    }
    out << "$MCA_CAL:\n2\n0 " << keVPerChannel * 0.9 << "\n";
    return QString::fromStdString(dir.file(name));
}

// A link at the output name is replaced, as convert does; its target stays as it was.
TEST_F(Cli, PlotReplacesALinkAtItsOutputName) {
    const QString spe = writeSpe("l.spe", 256);
    for (const char* name : {"l.png", "l.pdf"}) {
        const std::string target = dir_.file(std::string(name) + ".target");
        std::ofstream(target) << "not to be overwritten";
        std::filesystem::create_symlink(target, dir_.file(name));
        const CliRun r = run({QStringLiteral("plot"), spe, file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(std::filesystem::is_symlink(dir_.file(name))) << name;
        std::ifstream in(target);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "not to be overwritten") << name;
    }
}

// Text from a file reaches the terminal with its control characters escaped.
TEST_F(Cli, InfoEscapesControlCharacters) {
    {
        std::ofstream out(dir_.file("ctl.spe"), std::ios::binary);
        out << "$SPEC_ID:\n\x1b]0;retitled\x07\x1b[2Jclear \xc2\x9b"
               "31m\n$MEAS_TIM:\n1 1\n"
               "$DATA:\n0 15\n";
        for (int ch = 0; ch < 16; ++ch) out << "1\n";
    }
    const CliRun r = run({QStringLiteral("info"), file("ctl.spe")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (char c : r.out)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
            << "control character " << int(c) << " in\n"
            << r.out;
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x1b]0;retitled\\x07\\x1b[2Jclear \\xc2\\x9b31m"), std::string::npos)
        << r.out;
}

TEST_F(Cli, CalibrateMatchesTheTableAndWritesTheNewCalibration) {
    const QString eng = QStringLiteral(CLI_TEST_DATA_DIR "/std_mix.eng");
    const CliRun json =
        run({QStringLiteral("calibrate"), writeMixedSource(dir_, "mix.spe", 4096, 0.5),
             QStringLiteral("--eng"), eng, QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_NEAR(o.value(QStringLiteral("calibration")).toArray()[1].toDouble(), 0.5, 1e-3);
    EXPECT_GE(o.value(QStringLiteral("pairs")).toArray().size(), 5);
    EXPECT_LT(o.value(QStringLiteral("max_abs_residual_keV")).toDouble(), 0.5);

    // 16384 channels are calibrated on their combination by two; the file written keeps its
    // 16384 channels with the calibration carried back to them.
    const CliRun big =
        run({QStringLiteral("calibrate"), writeMixedSource(dir_, "big.spe", 16384, 0.125),
             QStringLiteral("--eng"), eng, QStringLiteral("--write"), file("cal.spe")});
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_NE(big.err.find("combined by 2"), std::string::npos) << big.err;
    EXPECT_NE(big.out.find("round trip checked: 16384 channels equal"), std::string::npos)
        << big.out;
    const formats::ReadResult back = formats::readSpectrumFile(dir_.file("cal.spe"));
    ASSERT_TRUE(back.ok && back.spectrum.calibration) << back.error;
    EXPECT_NEAR(back.spectrum.calibration->energy(1332.49 / 0.125), 1332.49, 0.5);
    EXPECT_NEAR(back.spectrum.calibration->energy(661.66 / 0.125), 661.66, 0.5);
}

// A short acquisition against the simulated module: the preset's live time is reached and the
// file holds it; calibrate then works on the spectrum.
TEST_F(Cli, AcquireRunsAPresetAndWritesTheSpectrum) {
    const CliRun r =
        run({QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("C11"),
             QStringLiteral("--preset"), QStringLiteral("20"), QStringLiteral("--live"),
             QStringLiteral("--channels"), QStringLiteral("1024"), file("run.n42")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("round trip checked: 1024 channels equal"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("100.0 %"), std::string::npos) << r.err; // plain lines, no terminal
    const formats::ReadResult back = formats::readSpectrumFile(dir_.file("run.n42"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.spectrum.counts.size(), 1024u);
    EXPECT_DOUBLE_EQ(back.spectrum.liveTime, 20.0);
    EXPECT_GE(back.spectrum.realTime, 20.0);
    EXPECT_GT(back.spectrum.total(), 20u * 1000u);
    EXPECT_TRUE(back.spectrum.start.has_value());

    const CliRun busy =
        run({QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("zz-not-hex"),
             QStringLiteral("--preset"), QStringLiteral("1"), file("x.spe")});
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("module zz-not-hex: it could not be opened (the serial number is not "
                            "1 to 15 hexadecimal digits)"),
              std::string::npos)
        << busy.err;
}

// The centroid of the peak nearest `keV` by the file's calibration, in keV by that calibration;
// nothing when no peak stands there (the highest channel within 10 keV is not five times the
// counts 8 to 12 keV away on both sides).
std::optional<double> peakEnergy(const formats::Spectrum& s, double keV) {
    if (!s.calibration) return std::nullopt;
    const formats::Calibration& cal = *s.calibration;
    const int n = int(s.counts.size());
    const auto channelOf = [&](double e) { return int(std::lround((e - cal.c()) / cal.b())); };
    const auto count = [&](int ch) { return ch >= 0 && ch < n ? double(s.counts[ch]) : 0.0; };
    int top = -1;
    for (int ch = std::max(0, channelOf(keV - 10)); ch <= std::min(n - 1, channelOf(keV + 10));
         ++ch)
        if (top < 0 || count(ch) > count(top)) top = ch;
    if (top < 0) return std::nullopt;
    // A peak of the HPGe detector is below 2 keV wide: the region is 3 keV or 3 channels each
    // side, the continuum the mean of 4 channels beyond it.
    const int half = std::max(3, int(std::ceil(3.0 / cal.b())));
    double side = 0;
    for (int k = 1; k <= 4; ++k) side += count(top - half - k) + count(top + half + k);
    side /= 8;
    const double away =
        std::max(count(channelOf(cal.energy(top) - 10)), count(channelOf(cal.energy(top) + 10)));
    if (!(count(top) > 5 * std::max(away, 1.0))) return std::nullopt;
    double sum = 0, moment = 0;
    for (int ch = top - half; ch <= top + half; ++ch) {
        sum += count(ch) - side;
        moment += (count(ch) - side) * ch;
    }
    return cal.energy(moment / sum);
}

// The file's calibration follows the channel count and ZERO, so the lines sit at their energies
// whatever the memory size; --lld below the default lets low energies through.
TEST_F(Cli, AcquireCalibratesForTheChannelCountAndTakesTheDiscriminators) {
    const std::string config = dir_.file("hpge.ini");
    std::ofstream(config) << "[module C31]\nactivity = Cs-137:20000, Am-241:20000\n"
                             "background = 30\ndetector = hpge\nseed = 3\n";
    env_.insert(QStringLiteral("TESSMUX_CONFIG"), QString::fromStdString(config));
    struct Case {
        int channels;
        QStringList options;
        const char* out;
        bool lowEnergies; // Am-241 at 59.54 keV passes the lower level
    } cases[] = {
        {8192, {}, "c8192.spe", false},
        {1024, {QStringLiteral("--lld"), QStringLiteral("60")}, "c1024.dat", true},
        {4096,
         {QStringLiteral("--lld"), QStringLiteral("80"), QStringLiteral("--zero"),
          QStringLiteral("2970")},
         "c4096z.n42",
         true},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.channels) + " channels " +
                                 c.options.join(QLatin1Char(' ')).toStdString();
        const CliRun r = run(QStringList{QStringLiteral("acquire"), QStringLiteral("--serial"),
                                         QStringLiteral("C31"), QStringLiteral("--preset"),
                                         QStringLiteral("200"), QStringLiteral("--channels"),
                                         QString::number(c.channels)} +
                             c.options + QStringList{file(c.out)});
        ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
        const formats::ReadResult back = formats::readSpectrumFile(dir_.file(c.out));
        ASSERT_TRUE(back.ok && back.spectrum.calibration) << what << ": " << back.error;
        ASSERT_EQ(back.spectrum.counts.size(), std::size_t(c.channels)) << what;
        const double keVPerChannel = back.spectrum.calibration->b();
        EXPECT_NEAR(keVPerChannel, 0.5 * 4096 / c.channels, 1e-6) << what;
        const auto cs = peakEnergy(back.spectrum, 661.657);
        ASSERT_TRUE(cs) << what << ": no Cs-137 peak where the calibration puts 661.66 keV";
        EXPECT_NEAR(*cs, 661.657, keVPerChannel) << what;
        const auto am = peakEnergy(back.spectrum, 59.541);
        EXPECT_EQ(am.has_value(), c.lowEnergies) << what;
        if (am) {
            EXPECT_NEAR(*am, 59.541, keVPerChannel) << what;
        }
    }
    // The lower level above the upper one converts nothing: refused before the module is opened.
    const CliRun crossed = run(
        {QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("C31"),
         QStringLiteral("--preset"), QStringLiteral("1"), QStringLiteral("--lld"),
         QStringLiteral("2000"), QStringLiteral("--uld"), QStringLiteral("1000"), file("x.spe")});
    EXPECT_EQ(crossed.status, 2);
    EXPECT_NE(crossed.err.find("--lld 2000 is above --uld 1000"), std::string::npos) << crossed.err;
}

// Ctrl-C stops the module and the spectrum acquired so far is written.
TEST_F(Cli, InterruptStopsTheModuleAndWritesWhatWasAcquired) {
    env_.insert(QStringLiteral("TESSMUX_TIME_SCALE"), QStringLiteral("20"));
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(QStringLiteral(SPEKTOLA_CLI),
            {QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("C12"),
             QStringLiteral("--preset"), QStringLiteral("100000"), QStringLiteral("--real"),
             file("cut.spe")});
    ASSERT_TRUE(p.waitForStarted());
    // Wait for the first progress line: the module runs.
    for (int i = 0; i < 100 && !p.readAllStandardError().contains("elapsed"); ++i)
        p.waitForReadyRead(100);
    QThread::msleep(500);
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // Written, but not the preset's end: a script tells the two apart.
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    const formats::ReadResult back = formats::readSpectrumFile(dir_.file("cut.spe"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_GT(back.spectrum.realTime, 0.0);
    EXPECT_LT(back.spectrum.realTime, 1000.0);
    EXPECT_GT(back.spectrum.total(), 0u);
}

// The progress line fits the terminal: never wider than its columns less one (an 80-column
// terminal wrapped the old 100-character line twice a second), the bar shrinking first and then
// the least needed figures left out; the time left stays while there is room.
TEST(AcquireProgress, FitsTheTerminalsWidth) {
    cli::Progress p;
    p.percent = 42.5;
    p.elapsed = 1234.5;
    p.live = 1200.2;
    p.left = 1666.0;
    p.countsPerSecond = 48213;
    p.deadPercent = 12.3;
    for (int width : {200, 120, 80, 60, 40, 20}) {
        const std::string line = cli::progressLine(p, width);
        EXPECT_LT(int(line.size()), width) << width << ": " << line;
        EXPECT_NE(line.find("42.5 %"), std::string::npos) << line;
        if (width >= 40) {
            EXPECT_NE(line.find("left 1666 s"), std::string::npos) << line;
        }
        if (width >= 80 || width <= 20) {
            EXPECT_EQ(line.find('[') == 0, width >= 80) << line;
        }
    }
    const std::string log = cli::progressLine(p, 0);
    EXPECT_EQ(log.find('['), std::string::npos);
    EXPECT_NE(log.find("dead time 12.3 %"), std::string::npos);
}

// Started through PATH from another folder (argv[0] is then the bare name), the program finds
// the data beside its own file: the activity command reads its nuclide library (it looked for
// "/data/gamma_lines.csv" and failed).
TEST_F(Cli, FindsItsDataWhenStartedThroughPath) {
    env_.remove(QStringLiteral("SPEKTOLA_DATA"));
    env_.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(SPEKTOLA_CLI)).absolutePath() +
                                            QStringLiteral(":") +
                                            env_.value(QStringLiteral("PATH")));
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    // env finds the program in the PATH given and passes the bare name as argv[0], as a shell does.
    p.start(QStringLiteral("/usr/bin/env"),
            {QStringLiteral("spektola-cli"), QStringLiteral("activity"), writeSpe("s.spe"),
             QStringLiteral("--eff"), file("missing-eff.csv")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(err.find("gamma_lines.csv"), std::string::npos) << err;
    EXPECT_NE(err.find("missing-eff.csv"), std::string::npos) << err; // the next thing it reads
}

// Numbers in messages are the shortest text that reads back ("0.01", not "0.010000").
TEST_F(Cli, UsageMessagesShowNumbersWithoutNoise) {
    const CliRun r =
        run({QStringLiteral("acquire"), QStringLiteral("--serial"), QStringLiteral("C1"),
             QStringLiteral("--preset"), QStringLiteral("x"), file("x.spe")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--preset x: a number from 0.01 to 2e+09 expected"), std::string::npos)
        << r.err;
}

} // namespace
