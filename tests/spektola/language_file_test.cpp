// SPDX-License-Identifier: Apache-2.0
#include "acquisition/language_file.h"

#include "common/cp932.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace spektola;

namespace {

// A file of `lines` lines: the tag, then "C<n>;H<n>" control lines and "M<n>;h<n>" messages.
std::string makeFile(int lines, const std::string& eol = "\r\n") {
    std::string text = "SPEKTOLALNG" + eol;
    for (int i = 2; i <= lines; ++i) {
        if (i <= 118) {
            text += "C" + std::to_string(i) + ";H" + std::to_string(i);
        } else if (i <= 260) {
            text += "M" + std::to_string(i - 119) + ";h" + std::to_string(i - 119);
        } else {
            text += "Vertical;scroll";
        }
        text += eol;
    }
    return text;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LanguageFile, TargetsCoverEveryControlLineOnce) {
    std::set<std::string> names;
    for (const LanguageTarget& t : languageTargets()) {
        ASSERT_NE(t.name, nullptr);
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        if (t.twin) {
            EXPECT_TRUE(names.insert(t.twin).second) << t.twin;
        }
    }
    EXPECT_STREQ(languageTargets().front().name, "FIleF1");
    EXPECT_STREQ(languageTargets().back().name, "Button6");
}

TEST(LanguageFile, LineCountsDecideWhatComesFromTheFile) {
    struct Case {
        int lines;
        int controls;
        int fileMessages;
        bool verticalScroll;
        int listSize;
    } cases[] = {
        {150, 117, 32, false, 150}, // 149 lines after the tag: 267 - 149 fallbacks
        {261, 117, 142, true, 149},   {262, 117, 142, true, 149}, // a line beyond is ignored
        {50, 49, 0, false, 267 - 49},                             // fewer control lines
        {1, 0, 0, false, 267},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const LanguageTexts t = parseLanguageFile(makeFile(c.lines));
        EXPECT_EQ(t.status, LanguageTexts::Status::Loaded);
        EXPECT_EQ(int(t.controls.size()), c.controls);
        EXPECT_EQ(t.verticalScroll.has_value(), c.verticalScroll);
        EXPECT_EQ(t.messages.size(), c.listSize);
        EXPECT_EQ(t.hints.size(), c.listSize);
        for (int i = 0; i < c.fileMessages; ++i) {
            EXPECT_EQ(t.message(i), QString("M%1").arg(i));
            EXPECT_EQ(t.hints[i], QString("h%1").arg(i));
        }
        // Every later index, even past the lists, gives the fallback text.
        for (int i : {c.fileMessages, 266, 300, -1}) {
            EXPECT_EQ(t.message(i), languageFallbackText()) << i;
        }
    }
}

TEST(LanguageFile, TagAndLineEnds) {
    // CR LF after the tag is accepted; LF only as well; CR and LF never reach the texts.
    for (const std::string eol : {"\r\n", "\n"}) {
        const LanguageTexts t = parseLanguageFile(makeFile(261, eol));
        ASSERT_EQ(t.status, LanguageTexts::Status::Loaded);
        EXPECT_EQ(t.controls[0].caption, "C2");
        EXPECT_EQ(t.controls[0].hint, "H2");
        EXPECT_EQ(t.messages[141], "M141");
        EXPECT_EQ(t.verticalScroll->hint, "scroll");
    }
    for (const std::string bad :
         {"", "SPEKTOLALN\r\nC;H\r\n", "spektolalng\r\n", " SPEKTOLALNG\r\n", "SPEKTOLALNGX\r\n"}) {
        const LanguageTexts t = parseLanguageFile(bad);
        EXPECT_EQ(t.status, LanguageTexts::Status::WrongTag) << bad;
        EXPECT_TRUE(t.controls.empty());
        EXPECT_EQ(t.messages.size(), 267);
        EXPECT_EQ(t.messages[0], languageFallbackText());
    }
}

TEST(LanguageFile, FieldsAndLongLines) {
    // Missing ";" gives the whole line as caption and no hint; a third field is dropped.
    std::string text = "SPEKTOLALNG\r\nNoSeparator\r\nCap;Hint;Extra\r\n";
    // 63 two-byte characters and one more: the cut at 126 bytes keeps 63 whole characters.
    const QString longCaption = QString(64, QChar(0x3042));
    text += mca::toCp932(longCaption) + ";hint\r\n";
    // Invalid code page 932 bytes decode without harm.
    text += std::string("\xFF\xFD\x81;\x80") + "\r\n";
    const LanguageTexts t = parseLanguageFile(text);
    ASSERT_EQ(t.controls.size(), 4u);
    EXPECT_EQ(t.controls[0].caption, "NoSeparator");
    EXPECT_TRUE(t.controls[0].hint.isEmpty());
    EXPECT_EQ(t.controls[1].caption, "Cap");
    EXPECT_EQ(t.controls[1].hint, "Hint");
    EXPECT_EQ(t.controls[2].caption, QString(63, QChar(0x3042)));
    EXPECT_TRUE(t.controls[2].hint.isEmpty());
}

TEST(LanguageFile, ImageWriteRuleLooksAtLineFour) {
    std::string text = "SPEKTOLALNG\r\nA;a\r\nB;b\r\nFile &Write;w\r\n";
    EXPECT_TRUE(parseLanguageFile(text).imageWriteEnglish);
    text = "SPEKTOLALNG\r\nF;a\r\nF;b\r\nWrite;w\r\n";
    EXPECT_FALSE(parseLanguageFile(text).imageWriteEnglish);
}

TEST(LanguageFile, SearchOrderAndMissingFile) {
    testutil::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    LanguageTexts t = loadLanguageFile(folder);
    EXPECT_EQ(t.status, LanguageTexts::Status::Missing);
    EXPECT_EQ(t.messages.size(), 267);
    EXPECT_EQ(t.hints.size(), 267);

    writeFile(dir.file("SPKTJPN.LNG"), "SPEKTOLALNG\r\nJ;j\r\n");
    writeFile(dir.file("spktusa.lng"), "SPEKTOLALNG\r\nU;u\r\n");
    t = loadLanguageFile(folder);
    EXPECT_EQ(t.controls.at(0).caption, "U");
    writeFile(dir.file("SpktLng.Lng"), "SPEKTOLALNG\r\nL;l\r\n");
    t = loadLanguageFile(folder);
    EXPECT_EQ(t.controls.at(0).caption, "L");
    writeFile(dir.file("SpktLng.Lng"), "WRONG\r\n");
    EXPECT_EQ(loadLanguageFile(folder).status, LanguageTexts::Status::WrongTag);
}

// With the installed shared folder after the start-up folder: every name is looked for in the
// start-up folder before the shared folder is tried, so a user's file of any of the three names
// wins over the installed ones.
TEST(LanguageFile, StartupFolderBeforeTheSharedFolder) {
    testutil::TempDir startup, shared;
    writeFile(shared.file("SPKTUSA.LNG"), "SPEKTOLALNG\r\nShared;s\r\n");
    const QStringList folders{QString::fromStdString(startup.path().string()),
                              QString::fromStdString(shared.path().string())};
    LanguageTexts t = loadLanguageFile(folders);
    ASSERT_EQ(t.status, LanguageTexts::Status::Loaded);
    EXPECT_EQ(t.controls.at(0).caption, "Shared");
    EXPECT_EQ(t.path, QString::fromStdString(shared.file("SPKTUSA.LNG")));
    writeFile(startup.file("spktjpn.lng"), "SPEKTOLALNG\r\nOwn;o\r\n");
    EXPECT_EQ(loadLanguageFile(folders).controls.at(0).caption, "Own");
    writeFile(startup.file("spktjpn.lng"), "WRONG\r\n"); // the user's broken file is reported
    EXPECT_EQ(loadLanguageFile(folders).status, LanguageTexts::Status::WrongTag);
}

// A FIFO or folder named like a language file: never waited on, skipped as not found, so that
// the next name is tried. A FIFO that nobody writes would block a plain open for good; the test
// opens it for writing itself after a while, so that a program that does wait ends the test.
TEST(LanguageFile, AFifoOrFolderNamedLikeALanguageFileIsSkippedWithoutWaiting) {
    struct Case {
        const char* odd;  // the name taken by a FIFO or folder
        bool folder;      // a folder instead of a FIFO
        const char* real; // a language file beside it, or nullptr
        LanguageTexts::Status status;
        const char* caption;
    } cases[] = {
        {"SPKTLNG.LNG", false, "SPKTUSA.LNG", LanguageTexts::Status::Loaded, "U"},
        {"spktlng.lng", false, "SPKTJPN.LNG", LanguageTexts::Status::Loaded, "U"},
        {"SPKTLNG.LNG", true, "SPKTUSA.LNG", LanguageTexts::Status::Loaded, "U"},
        {"SpktUsa.lng", true, "SPKTJPN.LNG", LanguageTexts::Status::Loaded, "U"},
        {"SPKTUSA.LNG", false, nullptr, LanguageTexts::Status::Missing, nullptr},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        const std::string odd = dir.file(c.odd);
        ASSERT_EQ(c.folder ? ::mkdir(odd.c_str(), 0700) : ::mkfifo(odd.c_str(), 0600), 0);
        if (c.real) writeFile(dir.file(c.real), "SPEKTOLALNG\r\nU;u\r\n");
        const QString folder = QString::fromStdString(dir.path().string());
        auto load = std::async(std::launch::async, [&] { return loadLanguageFile(folder); });
        if (load.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << c.odd << ": the load waits on the FIFO";
            const int w = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK); // lets it go on
            if (w >= 0) ::close(w);
        }
        const LanguageTexts t = load.get();
        EXPECT_EQ(t.status, c.status) << c.odd;
        if (c.caption) {
            ASSERT_FALSE(t.controls.empty()) << c.odd;
            EXPECT_EQ(t.controls.at(0).caption, c.caption) << c.odd;
        }
    }
}

TEST(LanguageFile, ShippedFilesAreComplete) {
    for (const char* name : {"SPKTJPN.LNG", "SPKTUSA.LNG"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(SUITE_BINARY_DIR) + "/lang/" + name, std::ios::binary);
        ASSERT_TRUE(in) << "language file not built";
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const LanguageTexts t = parseLanguageFile(bytes);
        EXPECT_EQ(t.status, LanguageTexts::Status::Loaded);
        EXPECT_EQ(t.controls.size(), 117u);
        EXPECT_TRUE(t.verticalScroll.has_value());
        for (int i = 0; i < kLanguageMessageLines; ++i) {
            EXPECT_NE(t.message(i), languageFallbackText()) << i;
            EXPECT_FALSE(t.message(i).isEmpty()) << i;
        }
        EXPECT_EQ(t.imageWriteEnglish, std::string(name) == "SPKTUSA.LNG");
    }
}

} // namespace
