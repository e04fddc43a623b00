// SPDX-License-Identifier: Apache-2.0
// The text printouts as printed: pages drawn on a 600 dpi PDF and read back with pdftotext.
#include "plotwerk/pdf_tools.h"
#include "print/text_pages.h"

#include "common/cp932.h"

#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using spektola::print::SlotPrint;
using spektola::print::TextPages;

struct Slot {
    std::unique_ptr<mca::McaStatus> record = std::make_unique<mca::McaStatus>();
    std::vector<int32_t> counts = std::vector<int32_t>(mca::kMaxChannels);
    SlotPrint print(int slot = 1) {
        SlotPrint s;
        s.slot = slot;
        s.record = record.get();
        s.counts = counts;
        s.lastFile = QStringLiteral("/data/run7.dat");
        s.setupPreset = 600;
        s.roiArea = [](int lower, int upper) {
            // Gross is the width x 100 and net a third of it: distinct numbers per ROI.
            const float gross = float(upper - lower + 1) * 100.0f;
            return std::pair<float, float>(gross, gross / 3.0f);
        };
        return s;
    }
};

// Prints with `body` into a PDF and returns its text.
template <typename Body> QString printed(Body body, int* pageCount = nullptr) {
    testutil::widgetApp();
    testutil::TempDir dir;
    const QString path = QString::fromStdString(dir.file("out.pdf"));

    {
        QPdfWriter writer(path);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        TextPages pages(writer, painter);
        body(pages);
    }
    if (pageCount) *pageCount = testutil::pdfPageCount(path);
    // The monospace font's pitch: 0.6 of its 8 points.
    return testutil::pdfText(path, 4.8);
}

QStringList linesStartingWith(const QString& text, const QString& start) {
    QStringList out;
    for (const QString& line : text.split(u'\n'))
        if (line.trimmed().startsWith(start)) out << line.trimmed();
    return out;
}

TEST(PrintedDataCounts, RowsOfTenWithBlanksBelowTheLowerChannel) {
    Slot slot;
    for (int ch = 0; ch < 200; ++ch) slot.counts[ch] = 1000 + ch;
    slot.counts[0] = 900;  // live
    slot.counts[1] = 1000; // real
    std::memcpy(slot.record->comment, "Cs-137 check", 13);
    slot.record->presetTime = 300;
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString text = printed([&](TextPages& pages) {
        spektola::print::printDataCounts(pages, slot.print(), 95, 104, now);
    });
    EXPECT_TRUE(
        text.contains(QStringLiteral("[ SPECTRUM DATA ]    Report  2026/03/04 05:06:07  MCA# 1")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Data File : /data/run7.dat")));
    EXPECT_TRUE(text.contains(QStringLiteral("Comment   : Cs-137 check")));
    EXPECT_TRUE(text.contains(QStringLiteral("Dead Time= 10  (%)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Spectrum Data:    Lch = 95      Hch = 104")));
    // Two rows: 90 with channels 95..99 only, 100 with 100..104.
    const QStringList rows90 = linesStartingWith(text, QStringLiteral("90 "));
    ASSERT_EQ(rows90.size(), 1);
    EXPECT_EQ(rows90[0].split(u' ', Qt::SkipEmptyParts),
              (QStringList{"90", "1095", "1096", "1097", "1098", "1099"}));
    const QStringList rows100 = linesStartingWith(text, QStringLiteral("100 "));
    ASSERT_EQ(rows100.size(), 1);
    EXPECT_EQ(rows100[0].split(u' ', Qt::SkipEmptyParts),
              (QStringList{"100", "1100", "1101", "1102", "1103", "1104"}));
    EXPECT_TRUE(linesStartingWith(text, QStringLiteral("110 ")).isEmpty());
    // Nine blanks stand for each of channels 90..94.
    const QString row = text.split(u'\n').filter(QStringLiteral("1095")).value(0);
    EXPECT_TRUE(row.endsWith(
        QString::asprintf("%4d%45s %8d %8d %8d %8d %8d", 90, "", 1095, 1096, 1097, 1098, 1099)))
        << row.toStdString();
}

TEST(PrintedDataCounts, AFullPageRepeatsTheHeader) {
    Slot slot;
    int pages = 0;
    const QString text = printed(
        [&](TextPages& p) {
            spektola::print::printDataCounts(p, slot.print(0), 0, 4095,
                                             QDateTime::currentDateTime());
        },
        &pages);
    EXPECT_GE(pages, 2);
    EXPECT_EQ(text.count(QStringLiteral("[ SPECTRUM DATA ]")), pages);
    EXPECT_EQ(text.count(QStringLiteral("FDD")), pages);
    EXPECT_EQ(linesStartingWith(text, QStringLiteral("4090 ")).size(), 1);
}

TEST(PrintedRois, EveryDefinedRoiOnceWithItsRowsAndTotals) {
    Slot slot;
    for (int ch = 0; ch < 400; ++ch) slot.counts[ch] = ch;
    struct Roi {
        int n, lower, upper;
    };
    const Roi rois[] = {{1, 120, 135}, {7, 10, 14}, {9, 0, 50}, {99, 300, 304}};
    for (const Roi& r : rois) {
        slot.record->roiLower[r.n] = static_cast<int16_t>(r.lower);
        slot.record->roiUpper[r.n] = static_cast<int16_t>(r.upper);
    }
    const QString text = printed(
        [&](TextPages& p) { EXPECT_TRUE(spektola::print::printRois(p, slot.print(6), 1, 99)); });
    EXPECT_EQ(text.count(QStringLiteral("Mem ROI Data  Measure Start:")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Preset time:     600")));
    // 16 channels: gross 1600 and net 533.
    EXPECT_TRUE(text.contains(
        QStringLiteral("ROI No. 1    Lch: 120    Hch: 135    Gross:    1600    Net:     533")));
    EXPECT_TRUE(text.contains(QStringLiteral("ROI No. 7")));
    EXPECT_TRUE(text.contains(QStringLiteral("ROI No.99")));
    EXPECT_FALSE(text.contains(QStringLiteral("ROI No. 9"))); // lower channel 0
    EXPECT_EQ(linesStartingWith(text, QStringLiteral("120 ")).size(), 1);
    EXPECT_EQ(linesStartingWith(text, QStringLiteral("130 ")).size(), 1);
    EXPECT_TRUE(linesStartingWith(text, QStringLiteral("140 ")).isEmpty());
    EXPECT_EQ(linesStartingWith(text, QStringLiteral("130 "))
                  .value(0)
                  .split(u' ', Qt::SkipEmptyParts)
                  .size(),
              7); // 130..135
}

TEST(PrintedRois, GrossAndNetColumns) {
    Slot slot;
    slot.record->roiLower[3] = 200;
    slot.record->roiUpper[3] = 210;
    SlotPrint s = slot.print();
    s.roiArea = [](int, int) { return std::pair<float, float>(1500.9f, 500.2f); };
    const QString text = printed([&](TextPages& p) { spektola::print::printRois(p, s, 3, 3); });
    EXPECT_TRUE(text.contains(QStringLiteral("Gross:    1500    Net:     500")))
        << text.toStdString();
}

TEST(PrintedRois, LastNumberOfHundredOrMorePrintsNothing) {
    Slot slot;
    slot.record->roiLower[3] = 200;
    slot.record->roiUpper[3] = 210;
    const QString text = printed(
        [&](TextPages& p) { EXPECT_FALSE(spektola::print::printRois(p, slot.print(), 1, 100)); });
    EXPECT_FALSE(text.contains(QStringLiteral("ROI")));
}

TEST(PrintedMcaStatus, LinesByMode) {
    struct Case {
        int16_t mode;
        const char* serial;
        std::vector<const char*> lines;
    };
    const std::vector<Case> cases = {
        {1,
         "0x30",
         {"MCA No.               = # 1", "I/O Address          = 0x30", "MCA Mode            = PHA",
          "PHA Setup Mode    = Live Time", "PHA Memory Size  = 4096", "PHA Time Unit      = 1sec",
          "PHA Preset Time   = 600"}},
        {2,
         "192.168.0.5",
         {"IP Address           = 192.168.0.5", "MCA Mode          = MCA",
          "MCS Mode          = MCSR", "MCS Memory Size   = 1024", "MCS Time Unit     = 10ms",
          "MCS Dwell Time    = 25", "MCS Preset Sweep  = 12"}},
        {3, "", {"MCA Mode          = ROIMCS"}},
        {7, "", {"MCA Mode          = ???"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Slot slot;
        mca::McaStatus& r = *slot.record;
        r.mode = c.mode;
        std::strncpy(r.serial, c.serial, sizeof r.serial);
        r.phaStopMode = 1;
        r.phaMemorySize = 4096;
        r.phaTimeUnit = 6;
        r.presetTime = 600;
        r.mcsMode = '1';
        r.mcsMemorySize = 1024;
        r.mcsTimeUnit = 4;
        r.mcsDwellTime = 25;
        r.mcsPresetSweeps = 12;
        r.stopped = 1;
        const QString text = printed([&](TextPages& p) {
            spektola::print::printMcaStatus(p, slot.print(), QDateTime::currentDateTime());
        });
        EXPECT_TRUE(text.contains(QStringLiteral("[ MCA Setup Information ]")));
        EXPECT_TRUE(text.contains(QStringLiteral("MCA Acquire         =Stop")));
        for (const char* line : c.lines)
            EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n"
                                                                << text.toStdString();
    }
}

// The comment and the serial text are stored as code page 932 bytes, as the files store them;
// every printout shows them as the characters they are, whatever the local 8-bit codec.
TEST(PrintedStoredText, JapaneseTextPrintsAsItIsStored) {
    struct Case {
        const char* what;
        void (*store)(mca::McaStatus&, const std::string&);
        void (*print)(TextPages&, const SlotPrint&);
        QString stored;
        QString expected;
    };
    static const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const Case cases[] = {
        {"data counts comment",
         [](mca::McaStatus& r, const std::string& b) {
             std::memcpy(r.comment, b.data(), std::min(b.size(), sizeof r.comment - 1));
         },
         [](TextPages& p, const SlotPrint& s) {
             spektola::print::printDataCounts(p, s, 0, 9, when);
         },
         QStringLiteral("セシウム137 校正"), QStringLiteral("Comment   : セシウム137 校正")},
        {"status serial text",
         [](mca::McaStatus& r, const std::string& b) {
             std::memcpy(r.serial, b.data(), std::min(b.size(), sizeof r.serial - 1));
         },
         [](TextPages& p, const SlotPrint& s) { spektola::print::printMcaStatus(p, s, when); },
         QStringLiteral("検出器ＮａＩ"), QStringLiteral("IP Address           = 検出器ＮａＩ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slot slot;
        slot.record->mode = 1;
        c.store(*slot.record, mca::toCp932(c.stored));
        const QString text = printed([&](TextPages& p) { c.print(p, slot.print()); });
        // The wide characters take two columns of the fixed pitch: compare without blanks.
        QString squeezed = text;
        squeezed.remove(u' ');
        QString wanted = c.expected;
        wanted.remove(u' ');
        EXPECT_TRUE(squeezed.contains(wanted)) << text.toStdString();
        EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    }
}

TEST(PrintedDeadTime, ClampedToItsRange) {
    EXPECT_EQ(spektola::print::printedDeadTime(900, 1000), 10);
    EXPECT_EQ(spektola::print::printedDeadTime(5, 0), 0);
    EXPECT_EQ(spektola::print::printedDeadTime(1200, 1000), 0);
}

} // namespace
