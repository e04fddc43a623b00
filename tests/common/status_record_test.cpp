// SPDX-License-Identifier: Apache-2.0
#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/status_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace mca;

namespace {

// The stored defaults of a new setup record, written out by offset from the layout table so
// that the field table in the code is checked against an independent list.
struct Expected {
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> i16(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}
std::vector<uint8_t> u32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
std::vector<uint8_t> f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
}
std::vector<uint8_t> text(const char* s, std::size_t width) {
    std::vector<uint8_t> out(width, 0);
    std::memcpy(out.data(), s, std::strlen(s));
    return out;
}

std::vector<Expected> defaultLayout() {
    std::vector<uint8_t> colours = {0, 0};
    for (int n = 1; n < 100; ++n) {
        auto b = i16({(n - 1) % 7});
        colours.insert(colours.end(), b.begin(), b.end());
    }
    uint64_t three;
    const double d3 = 3.0;
    std::memcpy(&three, &d3, 8);
    std::vector<uint8_t> dbl;
    for (int i = 0; i < 8; ++i) dbl.push_back(uint8_t(three >> (8 * i)));
    return {
        {0, text("Quellbrook Analytic Corp", 50)},
        {50, i16({1, 0, 4096, 0, 0, 0, 0})},
        {64, f32(0.0f)},
        {68, {0x00, 0x00, 0x00, 0x3F}}, // float 0.5
        {72, f32(0.0f)},
        {76, i16({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {94, std::vector<uint8_t>(400, 0)},
        {494, colours},
        {694, i16({1, 6, 100, 1, 0})},
        {704, u32(1000)},
        {708, std::vector<uint8_t>(12, 0)},
        {720, i16({8, 300, 512, 256, 2, 99, 100})},
        {734, std::vector<uint8_t>(16, 0)},
        {750, i16({0, 0, 0, 4096, 0, 1, 1, 1})},
        {766, text("keV", 8)},
        {774, text("Nubo:", 64)},
        {838, f32(3.0f)},
        {842, i16({5, 20, 4090, 2, 100, 1, 3})},
        {856, std::vector<uint8_t>(8, 0)},
        {864, {'0'}},
        {865, i16({300, 4000, 2770})},
        {871, text("0000", 16)},
        {887, i16({4096, 6})},
        {891, u32(100)},
        {895, {'0'}},
        {960, {'0'}},
        {961, i16({1})},
        {963, {'0', '0', '0', '0'}},
        {967, u32(800)},
        {971, u32(1000)},
        {975, i16({1})},
        {977, {3, 7, 1, 1, 4, 3, 6, 1, 1, 4, 10}},
        {988, {'0', '0', 0}},
        {991, i16({6})},
        {993, dbl},
        {1001, {0}},
        {1002, u32(16)},
        {1006, {'0', '0'}},
        {1008, std::vector<uint8_t>(16, 0)},
    };
}

void expectBytes(const StatusBytes& bytes, const std::vector<Expected>& expected) {
    for (const auto& e : expected)
        for (std::size_t i = 0; i < e.bytes.size(); ++i)
            ASSERT_EQ(bytes[e.offset + i], e.bytes[i]) << "offset " << e.offset + i;
}

McaStatus randomRecord(unsigned seed) {
    std::mt19937 rng(seed);
    StatusBytes bytes;
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    McaStatus r{};
    decodeStatus(bytes, r);
    return r;
}

} // namespace

TEST(StatusRecord, DefaultRecordHasTheStoredDefaultsAtEveryOffset) {
    StatusBytes bytes = encodeStatus(defaultStatus());
    expectBytes(bytes, defaultLayout());
    // The help path carries the start-up folder when given.
    bytes = encodeStatus(defaultStatus("/home/op/mca"));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 896, "/home/op/mca\0", 13));
}

TEST(StatusRecord, EncodeDecodeRoundTripsEveryByte) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const McaStatus r = randomRecord(seed);
        std::mt19937 rng(seed);
        StatusBytes original;
        for (auto& b : original) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(encodeStatus(r), original);
    }
}

TEST(StatusRecord, FieldTableMatchesTheRecordMembers) {
    // Writing a value through the record must land at the table's offset.
    McaStatus r = defaultStatus();
    r.zero = 0x1234;
    r.dllLoopCount = 0x0A0B0C0D;
    r.peakSearch.filterWidth = 0x0707;
    const StatusBytes b = encodeStatus(r);
    EXPECT_EQ(loadLE<int16_t>(&b[869]), 0x1234);
    EXPECT_EQ(loadLE<int32_t>(&b[1002]), 0x0A0B0C0D);
    EXPECT_EQ(loadLE<int16_t>(&b[854]), 0x0707);
    ASSERT_NE(findStatusField("colours"), nullptr);
    EXPECT_EQ(findStatusField("colours")->offset, 977u);
}

TEST(StatusRecord, ShortDataFillsOnlyTheBytesItHas) {
    McaStatus r = defaultStatus();
    StatusBytes source = encodeStatus(randomRecord(7));
    // 600 bytes end inside the ROI colour array: entries 0..52 come from the data, 53.. and
    // every later field keep their values.
    decodeStatus(std::span<const uint8_t>(source.data(), 600), r);
    const StatusBytes after = encodeStatus(r);
    const StatusBytes defaults = encodeStatus(defaultStatus());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 600, source.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 600, after.end(), defaults.begin() + 600));
}

TEST(StatusRecord, ResetDisplayFieldsKeepsMeasurementAndResetsTheRest) {
    McaStatus r = randomRecord(11);
    const McaStatus before = r;
    resetDisplayFields(r);
    const StatusBytes b = encodeStatus(r), old = encodeStatus(before);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 864, old.begin())); // ROIs, mode, times, comment
    std::vector<Expected> tail = defaultLayout();
    std::erase_if(tail, [](const Expected& e) { return e.offset < 864 || e.offset >= 1008; });
    for (auto& e : tail)
        if (e.offset == 988)
            e.bytes = {'0', '0', '0'}; // clear quick becomes "0"
        else if (e.offset == 1001)
            e.bytes = {'0'}; // online flag becomes "0"
    expectBytes(b, tail);
    EXPECT_EQ(0, std::memcmp(b.data() + 896, std::vector<uint8_t>(64, 0).data(), 64));
    EXPECT_TRUE(std::equal(b.begin() + 1008, b.end(), old.begin() + 1008)); // reserved tail
}

TEST(StatusRecord, MemorySizeCodes) {
    struct Case {
        int value, pha, small;
    } cases[] = {{0, 1024, 64}, {3, 8192, 512}, {1024, 0, -1}, {8192, 3, -1}, {64, -1, 0},
                 {512, -1, 3},  {4, -1, -1},    {-1, -1, -1},  {100, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(phaMemorySizeCode(c.value), c.pha) << c.value;
        EXPECT_EQ(smallMemorySizeCode(c.value), c.small) << c.value;
    }
}

TEST(StatusRecord, TextFieldsStayWithinTheirWidth) {
    char field[8];
    setFieldText(field, "keVkeVkeVkeV"); // cut to 7 bytes and a terminator
    EXPECT_EQ(fieldText(field), "keVkeVk");
    // A two-byte character is never split: 6 ASCII bytes + a 2-byte character does not fit 7.
    setFieldText(field, "abcdef\x82\xa0");
    EXPECT_EQ(fieldText(field), "abcdef");
    // Read without a terminator stops at the width.
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(fieldText(field), std::string(8, 'x'));
}

TEST(StatusRecord, DateTimeTextAndStamp) {
    const LocalDateTime t{2026, 3, 7, 9, 5, 0};
    EXPECT_EQ(dateTimeText(t), "2026/3/7 9:5:0");
    McaStatus r = defaultStatus();
    r.reserved86 = 77;
    stampStartTime(r, t);
    EXPECT_EQ(r.startYear, 2026);
    EXPECT_EQ(r.startSecond, 0);
    EXPECT_EQ(r.reserved86, 77);
    setClockForTesting([] { return LocalDateTime{2001, 2, 3, 4, 5, 6}; });
    EXPECT_EQ(dateTimeText(currentDateTime()), "2001/2/3 4:5:6");
    setClockForTesting({});
    EXPECT_GE(currentDateTime().year, 2024);
}

TEST(StatusRecord, TimeUnitList) {
    EXPECT_EQ(timeUnitText(0), "1μs");
    EXPECT_EQ(timeUnitText(6), "1sec");
    EXPECT_EQ(timeUnitText(8), "EXT");
    EXPECT_EQ(timeUnitText(9), "");
    EXPECT_EQ(timeUnitText(-1), "");
}
