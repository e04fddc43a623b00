// SPDX-License-Identifier: Apache-2.0
// Constant, module and file arithmetic and smoothing into the calculation slot.
#include "analysis/arithmetic.h"
#include "common/spectrum_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace analysis;

namespace {

// A slot as the program hands it over: its record and its 8192 counts.
struct Slot {
    mca::McaStatus record{};
    Channels counts{};
};

Slot flatSlot(int32_t value, int size) {
    Slot s;
    s.record = mca::defaultStatus();
    s.record.phaMemorySize = static_cast<int16_t>(size);
    s.counts.fill(value);
    return s;
}

struct ConstCase {
    const char* name;
    int32_t memory;
    ArithOp op;
    const char* typed;
    std::optional<int32_t> result; // nothing: beep, no result
};

class Constant : public ::testing::TestWithParam<ConstCase> {};

TEST_P(Constant, EveryChannelUnclipped) {
    const ConstCase& c = GetParam();
    const Slot memory = flatSlot(c.memory, 4096);
    Channels out;
    out.fill(-77); // the calculation slot before
    const std::optional<CalcSlotResult> r =
        constantArithmetic(memory.record, memory.counts, c.op, arithmeticValue(c.typed), out);
    ASSERT_EQ(r.has_value(), c.result.has_value());
    if (!r) {
        EXPECT_EQ(out[0], -77); // a refusal leaves the calculation slot as it was
        EXPECT_EQ(out[8191], -77);
        return;
    }
    EXPECT_EQ(out[0], *c.result);
    EXPECT_EQ(out[8191], *c.result); // all 8192 channels, whatever the size
    EXPECT_TRUE(r->selectCalcSlot);
}

INSTANTIATE_TEST_SUITE_P(
    Ops, Constant,
    ::testing::Values(ConstCase{"minus_10_on_5", 5, ArithOp::Subtract, "10", -5},
                      ConstCase{"divide_by_3", 10, ArithOp::Divide, "3", 3},
                      ConstCase{"divide_negative_truncates", -10, ArithOp::Divide, "3", -3},
                      ConstCase{"divide_by_0_beeps", 10, ArithOp::Divide, "0", std::nullopt},
                      ConstCase{"divide_by_empty_beeps", 10, ArithOp::Divide, "", std::nullopt},
                      ConstCase{"divide_by_minus_2_beeps", 10, ArithOp::Divide, "-2", std::nullopt},
                      ConstCase{"typed_2_9_acts_as_2", 7, ArithOp::Multiply, "2.9", 14},
                      ConstCase{"plus", 7, ArithOp::Add, "-8", -1},
                      ConstCase{"wraps_in_32_bits", 2147483647, ArithOp::Add, "1",
                                -2147483647 - 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Constant, ResultSizeAndWindowFromTheMemorySlot) {
    Channels out{};
    Slot mem = flatSlot(5, 2048);
    mem.record.mode = mca::kModeMcs;
    mem.record.mcsMemorySize = 512;
    mca::setFieldText(mem.record.comment, "memory");
    const std::optional<CalcSlotResult> r =
        constantArithmetic(mem.record, mem.counts, ArithOp::Add, 1, out);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->displayWidth, 512);
    EXPECT_EQ(r->record.phaMemorySize, 512);
    EXPECT_EQ(r->cursor, 256);
    EXPECT_EQ(r->displayStart, 0);
    EXPECT_EQ(mca::fieldText(r->record.comment), "memory");
}

struct MultipleCase {
    const char* name;
    int32_t memory, other;
    ArithOp op;
    int32_t k;
    int32_t result;
};

class Multiple : public ::testing::TestWithParam<MultipleCase> {};

TEST_P(Multiple, MemoryWithAMultipleOfTheOther) {
    const MultipleCase& c = GetParam();
    const Slot memory = flatSlot(c.memory, 4096);
    const Slot other = flatSlot(c.other, 4096);
    Channels out{};
    multipleArithmetic(memory.record, memory.counts, other.record, other.counts, c.op, c.k, out);
    EXPECT_EQ(out[100], c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Ops, Multiple,
    ::testing::Values(MultipleCase{"times_2_on_3_and_4", 3, 4, ArithOp::Multiply, 2, 24},
                      MultipleCase{"plus", 3, 4, ArithOp::Add, 2, 11},
                      MultipleCase{"minus_unclipped", 3, 4, ArithOp::Subtract, 2, -5},
                      MultipleCase{"divide", 100, 4, ArithOp::Divide, 2, 12},
                      MultipleCase{"divide_k_0_keeps_memory", 100, 4, ArithOp::Divide, 0, 100},
                      MultipleCase{"divide_by_empty_channel_keeps_memory", 100, 0, ArithOp::Divide,
                                   3, 100},
                      MultipleCase{"divide_overflow_wraps", -2147483647 - 1, -1, ArithOp::Divide, 1,
                                   -2147483647 - 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Multiple, LargerSizeWins) {
    const Slot small = flatSlot(1, 1024);
    const Slot large = flatSlot(1, 4096);
    Channels out{};
    const CalcSlotResult r = multipleArithmetic(small.record, small.counts, large.record,
                                                large.counts, ArithOp::Add, 1, out);
    EXPECT_EQ(r.displayWidth, 4096);
    EXPECT_EQ(r.record.phaMemorySize, 4096);
    EXPECT_EQ(r.cursor, 2048);
}

// Counts shorter than 8192 channels: the channels beyond them count as 0 in every operand, and
// the result still has all 8192 channels.
TEST(Arithmetic, ChannelsBeyondTheCountsGivenAreZero) {
    const Slot memory = flatSlot(6, 4096);
    const std::vector<int32_t> shortCounts(100, 2);
    const std::span<const int32_t> shortSpan(shortCounts);
    Channels out;

    out.fill(-1);
    multipleArithmetic(memory.record, memory.counts, memory.record, shortSpan, ArithOp::Add, 1,
                       out);
    EXPECT_EQ(out[99], 8);
    EXPECT_EQ(out[100], 6);
    EXPECT_EQ(out[8191], 6);

    out.fill(-1);
    multipleArithmetic(memory.record, shortSpan, memory.record, memory.counts, ArithOp::Subtract, 1,
                       out);
    EXPECT_EQ(out[99], -4);
    EXPECT_EQ(out[100], -6);
    EXPECT_EQ(out[8191], -6);

    out.fill(-1);
    ASSERT_TRUE(constantArithmetic(memory.record, shortSpan, ArithOp::Add, 3, out));
    EXPECT_EQ(out[99], 5);
    EXPECT_EQ(out[100], 3);
    EXPECT_EQ(out[8191], 3);

    out.fill(-1);
    ASSERT_TRUE(smoothing(kWorkSlot, memory.record, std::span<const int32_t>(), 5, out));
    EXPECT_EQ(out, Channels{});
}

// The result may go into one of its operands (the calculation slot smoothed or added into
// itself): every operand is read whole before the result is written.
TEST(Arithmetic, ResultIntoAnOperand) {
    Slot calc = flatSlot(0, 1024);
    calc.counts[500] = 35;
    Channels separate{};
    ASSERT_TRUE(smoothing(kCalcSlot, calc.record, calc.counts, 5, separate));
    ASSERT_TRUE(smoothing(kCalcSlot, calc.record, calc.counts, 5, calc.counts));
    EXPECT_EQ(calc.counts, separate);

    Slot memory = flatSlot(3, 1024);
    memory.counts[7] = 10;
    multipleArithmetic(memory.record, memory.counts, memory.record, memory.counts,
                       ArithOp::Multiply, 2, separate);
    multipleArithmetic(memory.record, memory.counts, memory.record, memory.counts,
                       ArithOp::Multiply, 2, memory.counts);
    EXPECT_EQ(memory.counts, separate);
    EXPECT_EQ(memory.counts[7], 200);
}

TEST(FileArithmetic, ReadsASpectrumFile) {
    testutil::TempDir dir;
    mca::McaStatus rec = mca::defaultStatus();
    rec.phaMemorySize = 1024;
    std::vector<int32_t> counts(1024, 4);
    const mca::SpectrumWrite w = mca::writeSpectrumFile(dir.file("f.dat"), rec, counts, 99);
    ASSERT_EQ(w.result, mca::kSpectrumWritten);
    const ArithmeticFile f = readArithmeticFile(w.path);
    ASSERT_TRUE(f.record);
    EXPECT_FALSE(f.notice);
    ASSERT_EQ(f.counts.size(), 8192u);
    EXPECT_EQ(f.counts[1023], 4);
    EXPECT_EQ(f.counts[1024], 0);
    const Slot memory = flatSlot(3, 512);
    Channels out;
    out.fill(-1);
    const CalcSlotResult r = multipleArithmetic(memory.record, memory.counts, *f.record, f.counts,
                                                ArithOp::Multiply, 2, out);
    EXPECT_EQ(out[10], 24);
    EXPECT_EQ(out[2000], 0); // channels beyond the file's size are 0
    EXPECT_EQ(r.displayWidth, 1024);
    EXPECT_EQ(fileCaptionSuffix(w.path), " f.dat");

    const ArithmeticFile missing = readArithmeticFile(dir.file("none.dat"));
    EXPECT_FALSE(missing.record);
    ASSERT_TRUE(missing.notice);
    EXPECT_EQ(missing.notice->languageEntry, 78);
    EXPECT_EQ(missing.notice->title, "Open File");

    // 32 channels are refused here: the command ends silently.
    rec.phaMemorySize = 32;
    const mca::SpectrumWrite small = mca::writeSpectrumFile(dir.file("s.dat"), rec, counts, 99);
    ASSERT_EQ(small.result, mca::kSpectrumWritten);
    const ArithmeticFile refused = readArithmeticFile(small.path);
    EXPECT_FALSE(refused.record);
    EXPECT_FALSE(refused.notice);
}

// Only the work, calculation and memory slots are smoothed; the result goes to the calculation
// slot without changing the selection, and the source stays as it was; a refusal leaves the
// calculation slot as it was.
TEST(Smoothing, IntoTheCalcSlotOnly) {
    Slot work = flatSlot(0, 1024);
    work.counts[500] = 35;
    work.counts[2000] = 77; // above the memory size: passes unchanged
    const Slot before = work;
    Channels calc;
    calc.fill(-9);
    const Channels calcBefore = calc;
    for (int slot : {kModuleSlot, 2, kOverlapSlot})
        EXPECT_FALSE(smoothing(slot, work.record, work.counts, 5, calc)) << slot;
    EXPECT_FALSE(smoothing(kWorkSlot, work.record, work.counts, 4, calc));
    EXPECT_EQ(calc, calcBefore);
    for (int slot : {kWorkSlot, kCalcSlot, kMemorySlot}) {
        calc = calcBefore;
        const std::optional<CalcSlotResult> r = smoothing(slot, work.record, work.counts, 5, calc);
        ASSERT_TRUE(r) << slot;
        EXPECT_FALSE(r->selectCalcSlot);
        EXPECT_EQ(calc[499], 12);
        EXPECT_EQ(calc[500], 17);
        EXPECT_EQ(calc[502], 0); // -3 is stored as 0 by the library
        EXPECT_EQ(calc[2000], 77);
        EXPECT_EQ(r->displayWidth, 1024);
    }
    EXPECT_EQ(work.counts, before.counts);
}

} // namespace
