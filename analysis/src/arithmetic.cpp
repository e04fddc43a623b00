// SPDX-License-Identifier: Apache-2.0
#include "analysis/arithmetic.h"

#include "analysis/numeric_text.h"
#include "common/paths.h"
#include "common/spectrum_file.h"
#include "numbra/numbra.h"

#include <algorithm>
#include <limits>

namespace analysis {

namespace {

int32_t wrapAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}
// Integer division truncating toward zero; the one quotient beyond 32 bits wraps.
int32_t wrapDiv(int32_t a, int32_t b) {
    if (b == -1) return wrapSub(0, a);
    return a / b;
}

CalcSlotResult resultSlot(const mca::McaStatus& record, const Channels& counts, int size,
                          bool select, CountsOut out) {
    std::copy(counts.begin(), counts.end(), out.begin());
    CalcSlotResult r;
    r.record = record;
    r.displayStart = 0;
    r.displayWidth = std::clamp(size, 1, mca::kMaxChannels);
    r.record.phaMemorySize = static_cast<int16_t>(r.displayWidth);
    r.cursor = r.displayWidth / 2;
    r.selectCalcSlot = select;
    return r;
}

// All 8192 channels of a slot's counts; channels beyond those given are 0.
Channels channelsOf(std::span<const int32_t> counts) {
    Channels c{};
    std::copy_n(counts.begin(), std::min(counts.size(), c.size()), c.begin());
    return c;
}

} // namespace

int32_t arithmeticValue(std::string_view text) {
    return scanInt(text).value_or(0);
}

int spectrumSize(const mca::McaStatus& record) {
    const int n = record.mode == mca::kModePha ? record.phaMemorySize : record.mcsMemorySize;
    return std::clamp(n, 1, mca::kMaxChannels);
}

std::optional<CalcSlotResult> constantArithmetic(const mca::McaStatus& memory,
                                                 std::span<const int32_t> memoryCounts, ArithOp op,
                                                 int32_t k, CountsOut out) {
    if (op == ArithOp::Divide && k < 1) return std::nullopt;
    Channels result = channelsOf(memoryCounts);
    for (int32_t& v : result) {
        switch (op) {
        case ArithOp::Add:
            v = wrapAdd(v, k);
            break;
        case ArithOp::Subtract:
            v = wrapSub(v, k);
            break;
        case ArithOp::Multiply:
            v = wrapMul(v, k);
            break;
        case ArithOp::Divide:
            v = v / k;
            break;
        }
    }
    return resultSlot(memory, result, spectrumSize(memory), true, out);
}

CalcSlotResult multipleArithmetic(const mca::McaStatus& memory,
                                  std::span<const int32_t> memoryCounts,
                                  const mca::McaStatus& other, std::span<const int32_t> otherCounts,
                                  ArithOp op, int32_t k, CountsOut out) {
    const Channels mine = channelsOf(memoryCounts);
    const Channels theirs = channelsOf(otherCounts);
    Channels result = mine;
    for (std::size_t ch = 0; ch < result.size(); ++ch) {
        const int32_t mem = mine[ch];
        const int32_t m = wrapMul(theirs[ch], k);
        switch (op) {
        case ArithOp::Add:
            result[ch] = wrapAdd(mem, m);
            break;
        case ArithOp::Subtract:
            result[ch] = wrapSub(mem, m);
            break;
        case ArithOp::Multiply:
            result[ch] = wrapMul(wrapMul(theirs[ch], mem), k);
            break;
        case ArithOp::Divide:
            // k <= 0 takes the memory spectrum; a divisor of 0 keeps the memory count.
            if (k > 0 && m != 0) result[ch] = wrapDiv(mem, m);
            break;
        }
    }
    const int size = std::max(spectrumSize(memory), spectrumSize(other));
    return resultSlot(memory, result, size, true, out);
}

ArithmeticFile readArithmeticFile(const std::string& path) {
    ArithmeticFile f;
    mca::McaStatus record = mca::defaultStatus();
    std::vector<int32_t> counts(mca::kMaxChannels, 0);
    mca::SpectrumReadRules rules;
    rules.smallestChannelCount = 64;
    const mca::SpectrumRead r = mca::readSpectrumFile(
        path, record, std::span<int32_t, mca::kMaxChannels>(counts.data(), mca::kMaxChannels),
        rules);
    if (r.result == mca::kSpectrumOpenFailed) {
        Notice n;
        n.languageEntry = 78;
        n.title = QStringLiteral("Open File");
        n.icon = NoticeIcon::Error;
        f.notice = n;
        return f;
    }
    if (r.result != mca::kSpectrumRead) return f; // an unusable size ends the command silently
    if (r.olderLayout)
        f.notice = Notice{QStringLiteral("Wrong file type !\nchange normal header."),
                          QStringLiteral("Open Type"), NoticeIcon::Warning};
    f.record = record;
    f.counts = std::move(counts);
    return f;
}

std::string fileCaptionSuffix(std::string_view path) {
    return " " + std::string(mca::fileNamePart(path));
}

std::optional<CalcSlotResult> smoothing(int currentSlot, const mca::McaStatus& current,
                                        std::span<const int32_t> currentCounts, int points,
                                        CountsOut out) {
    if (!smoothingAllowed(currentSlot)) return std::nullopt;
    const int size = spectrumSize(current);
    Channels result = channelsOf(currentCounts);
    if (CalcSmooth(result.data(), points, size) < 0) return std::nullopt;
    return resultSlot(current, result, size, false, out);
}

} // namespace analysis
