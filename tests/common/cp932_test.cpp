// SPDX-License-Identifier: Apache-2.0
#include "common/cp932.h"

#include <gtest/gtest.h>

using namespace mca;

TEST(Cp932, RoundTripKeepsJapaneseAndBackslash) {
    const QString text = QString::fromUtf8("測定開始 C:\\data ｶﾀｶﾅ μs");
    const std::string bytes = toCp932(text);
    EXPECT_NE(bytes.find("C:\\data"), std::string::npos); // a backslash stays 0x5C
    EXPECT_EQ(fromCp932(bytes), text);
    EXPECT_EQ(toCp932(QString::fromUtf8("ﾌｧｲﾙ")).size(), 4u); // half-width kana: one byte each
}

TEST(Cp932, InvalidInputAndCuts) {
    EXPECT_EQ(fromCp932(std::string("AB\x81\xff"
                                    "C",
                                    5)),
              QString::fromUtf8("AB\uFFFDC"));
    EXPECT_EQ(fromCp932(std::string("AB\x82", 3)), QString("AB")); // lone lead byte at the end
    EXPECT_EQ(toCp932(QString::fromUtf8("a😀b")), "a?b");
    // 63-byte limit: a two-byte character that would straddle it is left out.
    const QString comment = QString(62, 'x') + QString::fromUtf8("測");
    EXPECT_EQ(toCp932(comment, 63), std::string(62, 'x'));
    EXPECT_EQ(toCp932(comment, 64).size(), 64u);
}
