// SPDX-License-Identifier: Apache-2.0
#include "common/byte_order.h"
#include "common/job_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mca;
using testutil::readAll;
using testutil::TempDir;
using testutil::writeAll;

TEST(JobTable, NameLookupIsExactAndCaseSensitive) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"END", 0},       {"ACQUIRE", 1},  {"WRITE", 4},     {"NEXT", 9},
                 {"RESETBIT", 17}, {"acquire", 21}, {"ACQUIRE ", 21}, {"XYZ", 21}};
    for (const auto& c : cases) EXPECT_EQ(jobCommandCode(c.name), c.code) << c.name;
    for (int code = 0; code <= 17; ++code) EXPECT_EQ(jobCommandCode(jobCommandName(code)), code);
    EXPECT_EQ(jobCommandName(21), "");
    EXPECT_EQ(jobCommandName(-1), "");
    EXPECT_EQ(jobCommandNames().size(), 20u);
}

TEST(JobFile, WritesExactly25800BytesAndReadsBack) {
    TempDir dir;
    JobTable t;
    clearJobTable(t);
    t[0].code = kJobAcquire;
    t[0].setParameterText("600");
    t[1].code = kJobWrite;
    t[1].setParameterText("/data/100%.dat");
    t[2].code = kJobEnd;
    t[99].setParameterText(std::string(300, 'p')); // cut to 255 and a terminator
    EXPECT_EQ(t[99].parameterText().size(), 255u);

    const std::string p = dir.file("run1.job");
    writeAll(p, std::vector<uint8_t>(30000, 0xAB)); // longer file: cut to the job size
    ASSERT_EQ(writeJobFile(p, t), JobFileResult::Ok);
    const auto bytes = readAll(p);
    ASSERT_EQ(bytes.size(), kJobFileBytes);
    EXPECT_EQ(loadLE<int16_t>(&bytes[0]), 1);
    EXPECT_EQ(0, std::memcmp(&bytes[2], "600\0", 4));
    EXPECT_EQ(loadLE<int16_t>(&bytes[258]), 4);
    EXPECT_EQ(loadLE<int16_t>(&bytes[516]), 0);
    EXPECT_EQ(loadLE<int16_t>(&bytes[258 * 3]), -1);

    JobTable back;
    ASSERT_EQ(readJobFile(p, back), JobFileResult::Ok);
    EXPECT_EQ(back[1].parameterText(), "/data/100%.dat");
    EXPECT_EQ(encodeJobTable(back), encodeJobTable(t));
    ASSERT_EQ(readJobFileBySize(p, back), JobFileResult::Ok);
    EXPECT_EQ(encodeJobTable(back), encodeJobTable(t));
}

TEST(JobFile, ShortAndLongFilesForTheMainProgram) {
    TempDir dir;
    JobTable t;
    clearJobTable(t);
    t[0].code = kJobStop;
    t[1].code = kJobClear;
    t[1].setParameterText("abc");
    auto bytes = encodeJobTable(t);

    JobTable loaded;
    for (auto& e : loaded) e.code = 9; // a previous job
    writeAll(dir.file("short.job"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 258 + 2));
    ASSERT_EQ(readJobFile(dir.file("short.job"), loaded), JobFileResult::Ok);
    EXPECT_EQ(loaded[0].code, kJobStop);
    EXPECT_EQ(loaded[1].code, kJobClear);
    EXPECT_EQ(loaded[1].parameterText(), ""); // not covered: freed
    EXPECT_EQ(loaded[2].code, kJobFree);

    bytes.resize(26000, 0x11); // bytes beyond 25800 are ignored
    writeAll(dir.file("long.job"), bytes);
    ASSERT_EQ(readJobFile(dir.file("long.job"), loaded), JobFileResult::Ok);
    EXPECT_EQ(loaded[1].parameterText(), "abc");
    EXPECT_EQ(loaded[99].code, kJobFree);
    EXPECT_EQ(readJobFile(dir.file("none.job"), loaded), JobFileResult::OpenFailed);
    EXPECT_EQ(loaded[1].parameterText(), "abc");
}

TEST(JobFile, ControllerReadsOnly25800Or3400Bytes) {
    TempDir dir;
    std::vector<uint8_t> old(kOldJobFileBytes, 0);
    auto put = [&](int k, int16_t code, const char* param) {
        storeLE(&old[k * 34], code);
        std::memcpy(&old[k * 34 + 2], param, std::strlen(param));
    };
    put(0, kJobLoop, "3");
    put(1, kJobWrite, "d$$$");
    put(2, kJobNext, "");
    put(3, kJobEnd, "");
    std::memset(&old[4 * 34 + 2], 'z', 32); // a parameter without a terminator
    writeAll(dir.file("old.job"), old);

    JobTable t;
    clearJobTable(t);
    t[4].setParameterText(std::string(200, 'q'));
    t[50].code = kJobAcquire; // read over: kept when the file has it as code 0
    ASSERT_EQ(readJobFileBySize(dir.file("old.job"), t), JobFileResult::Ok);
    EXPECT_EQ(t[0].code, kJobLoop);
    EXPECT_EQ(t[1].parameterText(), "d$$$");
    EXPECT_EQ(t[3].code, kJobEnd);
    EXPECT_EQ(t[4].parameterText(), std::string(32, 'z'));
    EXPECT_EQ(t[50].code, 0);

    writeAll(dir.file("odd.job"), std::vector<uint8_t>(1000, 1));
    const auto before = encodeJobTable(t);
    EXPECT_EQ(readJobFileBySize(dir.file("odd.job"), t), JobFileResult::WrongSize);
    EXPECT_EQ(encodeJobTable(t), before);
}
