// SPDX-License-Identifier: Apache-2.0
// Files written by other programs and instruments (tests/data/real-files), read with the formats
// layer and compared with an independent reading of each (expected.json, written by
// read_independent.py there): every spectrum of every file, channel by channel, with its live and
// real time, start and energy calibration; or the file is refused with the reason expected.

#include "formats/spectrum_io.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = std::string(SUITE_SOURCE_DIR) + "/tests/data/real-files/";

QJsonObject expectedFiles() {
    QFile f(QString::fromStdString(kDir + "expected.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("files").toObject();
}

std::vector<std::string> fileNames() {
    std::vector<std::string> names;
    for (const QString& k : expectedFiles().keys()) names.push_back(k.toStdString());
    return names;
}

std::string countsHash(const std::vector<uint64_t>& counts) {
    std::string text;
    text.reserve(counts.size() * 4);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(counts[i]);
    }
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

double polynomial(const QJsonArray& k, double ch) {
    double e = 0.0;
    for (int i = k.size() - 1; i >= 0; --i) e = e * ch + k[i].toDouble();
    return e;
}

// Every field of one spectrum that differs from the independent reading, one line each.
std::vector<std::string> differences(const QJsonObject& want, const formats::Spectrum& got,
                                     const std::vector<std::string>& notes) {
    std::vector<std::string> out;
    const auto n = std::size_t(want.value("channels").toInteger());
    if (got.counts.size() != n)
        out.push_back("channels: " + std::to_string(got.counts.size()) + ", expected " +
                      std::to_string(n));
    else if (countsHash(got.counts) != want.value("sha256").toString().toStdString())
        out.push_back("counts differ from the independent reading");
    if (got.total() != uint64_t(want.value("sum").toInteger()))
        out.push_back("sum " + std::to_string(got.total()) + ", expected " +
                      std::to_string(want.value("sum").toInteger()));

    const auto time = [&](const char* key, double actual) {
        const QJsonValue v = want.value(key);
        const double expected = v.isNull() ? 0.0 : v.toDouble();
        if (std::abs(actual - expected) > 1e-6 + 1e-9 * std::abs(expected)) {
            std::ostringstream s;
            s.precision(12);
            s << key << ": " << actual << " s, expected "
              << (v.isNull() ? std::string("none (0)") : std::to_string(expected));
            out.push_back(s.str());
        }
    };
    time("live_time", got.liveTime);
    time("real_time", got.realTime);

    const QJsonValue start = want.value("start");
    const std::string gotStart = got.start ? formats::isoText(*got.start) : "none";
    const std::string wantStart = start.isNull() ? "none" : start.toString().toStdString();
    if (gotStart != wantStart) out.push_back("start: " + gotStart + ", expected " + wantStart);

    const QJsonValue cal = want.value("calibration");
    if (cal.isNull()) {
        if (got.calibration) out.push_back("calibration read where the file has none");
    } else if (!got.calibration) {
        out.push_back("no calibration read; expected " +
                      QJsonDocument(cal.toArray()).toJson(QJsonDocument::Compact).toStdString());
    } else {
        // Deviation pairs (energy, deviation) add to the polynomial's energy, linearly between
        // pairs and the end pair's value beyond them. The formats carry polynomials, so the
        // reader fits one and must say how far off it is: its stated figure is the tolerance.
        const QJsonArray pairs = want.value("deviation_pairs").toArray();
        const auto truth = [&](double ch) {
            const double e = polynomial(cal.toArray(), ch);
            if (pairs.isEmpty()) return e;
            const auto pe = [&](int i) { return pairs[i].toArray()[0].toDouble(); };
            const auto pd = [&](int i) { return pairs[i].toArray()[1].toDouble(); };
            if (e <= pe(0)) return e + pd(0);
            for (int i = 1; i < pairs.size(); ++i)
                if (e < pe(i))
                    return e + pd(i - 1) +
                           (pd(i) - pd(i - 1)) * (e - pe(i - 1)) / (pe(i) - pe(i - 1));
            return e + pd(pairs.size() - 1);
        };
        double tolerance = 1e-3;
        if (!pairs.isEmpty()) {
            tolerance = -1.0;
            for (const std::string& note : notes) {
                const auto at = note.find("at most ");
                if (note.find("deviation pairs") != std::string::npos && at != std::string::npos)
                    tolerance = std::stod(note.substr(at + 8)) + 1e-3;
            }
            if (tolerance < 0)
                out.push_back("deviation pairs folded in without a stated deviation");
        }
        double worst = 0.0;
        double at = 0.0;
        for (std::size_t ch = 0; ch < std::max<std::size_t>(n, 1); ++ch) {
            const double d = std::abs(got.calibration->energy(double(ch)) - truth(double(ch)));
            if (d > worst) {
                worst = d;
                at = double(ch);
            }
        }
        if (worst > tolerance) {
            std::ostringstream s;
            s << "calibration off by " << worst << " keV at channel " << at << "; expected "
              << QJsonDocument(cal.toArray()).toJson(QJsonDocument::Compact).toStdString()
              << (pairs.isEmpty() ? "" : " with deviation pairs");
            out.push_back(s.str());
        }
    }
    return out;
}

class RealFile : public testing::TestWithParam<std::string> {};

TEST_P(RealFile, ReadsAsTheIndependentReadingOrIsRefusedForItsReason) {
    const std::string name = GetParam();
    const QJsonObject want = expectedFiles().value(QString::fromStdString(name)).toObject();
    ASSERT_FALSE(want.isEmpty()) << name << " is not in expected.json";
    const std::string path = kDir + name;

    if (want.contains("refused")) {
        const formats::ReadResult r = formats::readSpectrumFile(path);
        EXPECT_FALSE(r.ok) << name << ": read, expected refused ("
                           << want.value("refused").toString().toStdString() << ")";
        EXPECT_FALSE(r.error.empty()) << name << ": refused without a reason";
        return;
    }

    const QJsonArray spectra = want.value("spectra").toArray();
    // A plain read gives the first gamma spectrum that is not a background and lists them all.
    const formats::ReadResult plain = formats::readSpectrumFile(path);
    ASSERT_TRUE(plain.ok) << name << ": refused: " << plain.error;
    EXPECT_EQ(plain.entries.size(), std::size_t(spectra.size()))
        << name << ": spectra listed in the file";
    EXPECT_EQ(plain.index + 1, std::size_t(want.value("default").toInt()))
        << name << ": the spectrum a plain read gives";

    for (int k = 0; k < spectra.size(); ++k) {
        const QJsonObject s = spectra[k].toObject();
        const formats::ReadResult r =
            spectra.size() == 1 ? plain : formats::readSpectrumFile(path, std::nullopt, k + 1);
        const std::string which =
            name + (spectra.size() > 1 ? " spectrum " + std::to_string(k + 1) + " (" +
                                             s.value("id").toString().toStdString() + ")"
                                       : std::string());
        if (!r.ok) {
            ADD_FAILURE() << which << ": refused: " << r.error;
            continue;
        }
        for (const std::string& d : differences(s, r.spectrum, r.notes))
            ADD_FAILURE() << which << ": " << d;
    }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string s = info.param;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Collected, RealFile, testing::ValuesIn(fileNames()), testName);

// The collection itself: at least 20 files, and the expected readings are there for each.
TEST(RealFiles, CollectionHasItsExpectedReadings) {
    const QJsonObject files = expectedFiles();
    EXPECT_GE(files.size(), 20);
    for (const QString& name : files.keys())
        EXPECT_TRUE(QFile::exists(QString::fromStdString(kDir) + name)) << name.toStdString();
}

} // namespace
