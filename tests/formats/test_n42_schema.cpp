// SPDX-License-Identifier: Apache-2.0
// N42 2011 files the suite writes validate against the published N42.42-2011 schema
// (tests/formats/data/n42-2011.xsd, see its README), checked with xmllint.
#include "formats/spectrum_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kSchema = SUITE_SOURCE_DIR "/tests/formats/data/n42-2011.xsd";

// xmllint's verdict and messages on `file`; nothing when xmllint cannot be run.
std::optional<std::pair<int, std::string>> validate(const std::string& file) {
    const std::string command =
        std::string("xmllint --noout --schema '") + kSchema + "' '" + file + "' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
    return std::pair{WEXITSTATUS(status), out};
}

formats::Spectrum spectrum(std::size_t channels) {
    formats::Spectrum s;
    for (std::size_t i = 0; i < channels; ++i) s.counts.push_back(i % 7 == 3 ? 0 : i * 31 % 1000);
    s.liveTime = 598.25;
    s.realTime = 600;
    s.start = formats::DateTime{2024, 5, 1, 13, 45, 10};
    return s;
}

TEST(N42Schema, WrittenFilesValidate) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
    struct Case {
        const char* name;
        formats::Spectrum s;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", spectrum(1024)});
    {
        formats::Spectrum s = spectrum(16);
        s.calibration = formats::Calibration::quadratic(1e-6, 0.5, -2.25);
        s.title = "Soil <sample> & \"core\" 7";
        s.remarks = "first line\nsecond line";
        cases.push_back({"calibration, title and remarks", s});
    }
    {
        formats::Spectrum s = spectrum(65536);
        s.counts.assign(s.counts.size(), 0);
        s.counts[100] = 18446744073709551615ull;
        cases.push_back({"zeros and the largest count", s});
    }
    testutil::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("out.n42");
        const formats::WriteResult w =
            formats::writeSpectrumFile(path, c.s, formats::Format::N42_2011);
        ASSERT_TRUE(w.ok) << c.name << ": " << w.error;
        EXPECT_TRUE(w.prepared.notes.empty()) << c.name << ": " << w.prepared.notes.front();
        const auto verdict = validate(path);
        ASSERT_TRUE(verdict.has_value()) << "xmllint could not be run";
        EXPECT_EQ(verdict->first, 0) << c.name << ":\n" << verdict->second;
    }
}

// The schema requires a start: a spectrum without one is written without one, and the writer
// says that the file will not validate.
TEST(N42Schema, AFileWithoutAStartIsNamedAsNotValidating) {
    formats::Spectrum s = spectrum(16);
    s.start.reset();
    const formats::Prepared p = formats::prepareForFormat(s, formats::Format::N42_2011);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_NE(p.notes[0].find("does not validate"), std::string::npos) << p.notes[0];
    EXPECT_TRUE(formats::prepareForFormat(s, formats::Format::N42_2006).notes.empty());
}

} // namespace
