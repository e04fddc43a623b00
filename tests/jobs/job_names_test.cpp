// SPDX-License-Identifier: Apache-2.0
// WRITE and READ names, parameter numbers and wake-up times.
#include "jobs/job_names.h"

#include <gtest/gtest.h>

namespace {

struct SingleNameCase {
    const char* parameter;
    bool insideLoop;
    int counter;
    const char* data;
    const char* image;
};

TEST(JobNames, SingleModuleNames) {
    const SingleNameCase cases[] = {
        {"/run/spec.dat", true, 0, "/run/spec0001.dat", "/run/spec0001.bmp"},
        {"/run/spec.dat", true, 1, "/run/spec0002.dat", "/run/spec0002.bmp"},
        {"spec.dat", false, 5, "spec.dat", "spec.img"},
        {"s", true, 0, "s0001", "s0001.bmp"},
        {"s.tar.dat", true, 9, "s0010.tar.dat", "s0010.bmp"},
        // A dot in a folder name never cuts the name.
        {"day.1/s.dat", true, 0, "day.1/s0001.dat", "day.1/s0001.bmp"},
        {"day.1/s", false, 0, "day.1/s", "day.1/s.img"},
        {"C:\\data\\100%.dat", true, 0, "C:\\data\\100%0001.dat", "C:\\data\\100%0001.bmp"},
    };
    for (const auto& c : cases) {
        const jobs::SpectrumFileNames names =
            jobs::singleModuleFileNames(c.parameter, c.insideLoop, c.counter);
        EXPECT_EQ(names.data, c.data) << c.parameter;
        EXPECT_EQ(names.image, c.image) << c.parameter;
    }
}

struct ControllerNameCase {
    const char* parameter;
    bool insideLoop;
    long long counter;
    int module;
    const char* name;
};

TEST(JobNames, ControllerNamesWithDollarNumbering) {
    const ControllerNameCase cases[] = {
        {"/run/s$$$", true, 0, 3, "/run/s001.#03"},
        {"d$$$", true, 2, 2, "d003.#02"},
        {"s", false, 0, 12, "s.#12"},
        {"run", true, 0, 2, "run1.#02"},
        {"run", true, 1, 2, "run2.#02"},
        {"run$$", false, 4, 1, "run$$.#01"},
        {"x$$.dat", true, 0, 4, "x01.dat.#04"},
        // A number wider than the "$" run takes the room it needs.
        {"s$", true, 9, 1, "s10.#01"},
        {"a$$$$$$$$$$$$", true, 0, 1, "a0000000001.#01"},
        {"run.1/p$$", true, 0, 16, "run.1/p01.#16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jobs::controllerFileName(c.parameter, c.insideLoop, c.counter, c.module), c.name)
            << c.parameter;
}

TEST(JobNames, AsciiExtensionAndStartupFolder) {
    EXPECT_TRUE(jobs::hasAsciiExtension("/x/s0001.ASC"));
    EXPECT_TRUE(jobs::hasAsciiExtension("s.asc"));
    EXPECT_FALSE(jobs::hasAsciiExtension("s.ascx"));
    EXPECT_FALSE(jobs::hasAsciiExtension("a.asc/s"));
    EXPECT_EQ(jobs::inStartupFolder("/home/u", "s.dat"), "/home/u/s.dat");
    EXPECT_EQ(jobs::inStartupFolder("/home/u", "/abs/s.dat"), "/abs/s.dat");
}

TEST(JobNames, LeadingNumbers) {
    EXPECT_EQ(jobs::leadingNumber("-1"), -1);
    EXPECT_EQ(jobs::leadingNumber(" 600 s"), 600);
    EXPECT_EQ(jobs::leadingNumber("+5"), 5);
    EXPECT_EQ(jobs::leadingNumber("2000000"), 2000000);
    EXPECT_FALSE(jobs::leadingNumber(""));
    EXPECT_FALSE(jobs::leadingNumber("abc"));
    EXPECT_FALSE(jobs::leadingNumber("99999999999999999999999"));
}

struct WakeupCase {
    const char* parameter;
    mca::LocalDateTime now;
    bool reached;
};

TEST(JobWakeup, ComparesTheWholeDateAndTime) {
    const char* at1230 = "2024/05/01 12:30:00";
    const WakeupCase cases[] = {
        {at1230, {2024, 5, 1, 12, 29, 59}, false},
        {at1230, {2024, 5, 1, 12, 30, 0}, true},
        {at1230, {2024, 5, 1, 12, 59, 0}, true},
        {at1230, {2024, 5, 1, 13, 10, 0}, true}, // later, though minute 10 < 30
        {at1230, {2024, 6, 1, 0, 0, 0}, true},
        {at1230, {2024, 4, 30, 23, 59, 59}, false},
        {at1230, {2025, 1, 1, 0, 0, 0}, true},
        // Just before midnight and New Year: the next minute, not the next day or year.
        {"2026/12/13 23:59:00", {2026, 12, 14, 0, 0, 0}, true},
        {"2026/12/31 23:59:30", {2027, 1, 1, 0, 0, 5}, true},
        {"2026/12/13 12:59:00", {2026, 12, 13, 13, 33, 0}, true},
        // Missing seconds count as 0; "." and ":" separate as "/" and " " do.
        {"2024.05.01 12:30", {2024, 5, 1, 12, 30, 0}, true},
        {"2024/05/01", {2024, 5, 1, 0, 0, 0}, true},
        {"2024/05/02", {2024, 5, 1, 23, 59, 59}, false},
    };
    for (const auto& c : cases) {
        const auto wake = jobs::parseWakeupTime(c.parameter);
        ASSERT_TRUE(wake) << c.parameter;
        EXPECT_EQ(jobs::wakeupReached(*wake, c.now), c.reached)
            << c.parameter << " at " << c.now.hour << ":" << c.now.minute;
    }
}

TEST(JobWakeup, UnreadableTimes) {
    EXPECT_FALSE(jobs::parseWakeupTime(""));
    EXPECT_FALSE(jobs::parseWakeupTime("tomorrow"));
    EXPECT_FALSE(jobs::parseWakeupTime("2024/xx/01"));
    // A field is read from its first four characters.
    const auto wake = jobs::parseWakeupTime("202400/1/1");
    ASSERT_TRUE(wake);
    EXPECT_EQ(wake->fields[0], 2024);
}

} // namespace
