// SPDX-License-Identifier: Apache-2.0
#include "core/status_rows.h"

#include <gtest/gtest.h>

namespace polymon {
namespace {

TEST(StatusRows, NotConnectedShowsDashes) {
    const mca::McaStatus r = mca::defaultStatus();
    for (int n = 1; n <= 16; ++n) {
        const auto row = settingsRow(n, false, r);
        EXPECT_EQ(row[0], QStringLiteral("----"));
        for (int c = 1; c < 8; ++c) EXPECT_TRUE(row[static_cast<std::size_t>(c)].isEmpty());
        for (const QString& s : statusRow(false, r, 5)) EXPECT_TRUE(s.isEmpty());
    }
}

TEST(StatusRows, SettingsByMode) {
    struct Case {
        int16_t mode;
        int16_t stopMode;
        char mcsMode;
        std::array<const char*, 8> row;
    };
    const Case cases[] = {
        {1, 1, '0', {"   3", "PHA Live", "4096", "1sec", "1000", "300", "4000", "2770"}},
        {1, 0, '0', {"   3", "PHA Real", "4096", "1sec", "1000", "300", "4000", "2770"}},
        {2, 1, '1', {"   3", "MCS MCSR", "512", "1msec", "77", "100", "", ""}},
        {2, 1, '0', {"   3", "MCS MCSS", "512", "1msec", "77", "100", "", ""}},
        {3, 1, '0', {"   3", "RMCS ", "512", "1msec", "77", "100", "", ""}},
        {2, 1, '2', {"   3", "RMCS ", "512", "1msec", "77", "100", "", ""}},
    };
    for (const Case& c : cases) {
        mca::McaStatus r = mca::defaultStatus();
        r.mode = c.mode;
        r.phaStopMode = c.stopMode;
        r.mcsMode = c.mcsMode;
        r.mcsMemorySize = 512;
        r.mcsTimeUnit = 3;
        r.mcsPresetSweeps = 77;
        const auto row = settingsRow(3, true, r);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(row[static_cast<std::size_t>(i)],
                      QString::fromUtf8(c.row[static_cast<std::size_t>(i)]))
                << c.mode << c.mcsMode << " column " << i;
        }
    }
}

TEST(StatusRows, StatusColumns) {
    mca::McaStatus r = mca::defaultStatus();
    r.startYear = 2024;
    r.startMonth = 3;
    r.startDay = 9;
    r.startHour = 7;
    r.startMinute = 5;
    r.startSecond = 0;
    r.liveTime = 12;
    r.realTime = 13;
    r.stopped = 1;
    auto row = statusRow(true, r, 42);
    EXPECT_EQ(row[0], QStringLiteral("Busy"));
    EXPECT_EQ(row[1], QStringLiteral("2024/03/09 07:05:00"));
    EXPECT_EQ(row[2], QStringLiteral("12"));
    EXPECT_EQ(row[3], QStringLiteral("13"));
    EXPECT_EQ(row[4], QStringLiteral("42"));
    r.stopped = 0;
    EXPECT_EQ(statusRow(true, r, 0)[0], QStringLiteral("Done"));
    EXPECT_EQ(timeUnitName(0), QStringLiteral("1μsec"));
    EXPECT_EQ(timeUnitName(8), QStringLiteral("EXT"));
    EXPECT_TRUE(timeUnitName(9).isEmpty());
}

} // namespace
} // namespace polymon
