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
                          bool select) {
    CalcSlotResult r;
    r.record = record;
    r.counts = counts;
    r.displayStart = 0;
    r.displayWidth = std::clamp(size, 1, mca::kMaxChannels);
    r.record.phaMemorySize = static_cast<int16_t>(r.displayWidth);
    r.cursor = r.displayWidth / 2;
    r.selectCalcSlot = select;
    return r;
}

} // namespace

SlotCopy copySlot(const mca::McaStatus& record, std::span<const int32_t> counts) {
    SlotCopy s;
    s.record = record;
    std::copy_n(counts.begin(), std::min<std::size_t>(counts.size(), s.counts.size()),
                s.counts.begin());
    return s;
}

int32_t arithmeticValue(std::string_view text) {
    return scanInt(text).value_or(0);
}

int spectrumSize(const mca::McaStatus& record) {
    const int n = record.mode == mca::kModePha ? record.phaMemorySize : record.mcsMemorySize;
    return std::clamp(n, 1, mca::kMaxChannels);
}

std::optional<CalcSlotResult> constantArithmetic(const SlotCopy& memory, ArithOp op, int32_t k) {
    if (op == ArithOp::Divide && k < 1) return std::nullopt;
    Channels out = memory.counts;
    for (int32_t& v : out) {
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
    return resultSlot(memory.record, out, spectrumSize(memory.record), true);
}

CalcSlotResult multipleArithmetic(const SlotCopy& memory, const SlotCopy& other, ArithOp op,
                                  int32_t k) {
    Channels out = memory.counts;
    for (std::size_t ch = 0; ch < out.size(); ++ch) {
        const int32_t mem = memory.counts[ch];
        const int32_t m = wrapMul(other.counts[ch], k);
        switch (op) {
        case ArithOp::Add:
            out[ch] = wrapAdd(mem, m);
            break;
        case ArithOp::Subtract:
            out[ch] = wrapSub(mem, m);
            break;
        case ArithOp::Multiply:
            out[ch] = wrapMul(wrapMul(other.counts[ch], mem), k);
            break;
        case ArithOp::Divide:
            // k <= 0 takes the memory spectrum; a divisor of 0 keeps the memory count.
            if (k > 0 && m != 0) out[ch] = wrapDiv(mem, m);
            break;
        }
    }
    const int size = std::max(spectrumSize(memory.record), spectrumSize(other.record));
    return resultSlot(memory.record, out, size, true);
}

ArithmeticFile readArithmeticFile(const std::string& path) {
    ArithmeticFile f;
    SlotCopy s;
    s.record = mca::defaultStatus();
    mca::SpectrumReadRules rules;
    rules.smallestChannelCount = 64;
    const mca::SpectrumRead r = mca::readSpectrumFile(path, s.record, s.counts, rules);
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
    f.spectrum = std::move(s);
    return f;
}

std::string fileCaptionSuffix(std::string_view path) {
    return " " + std::string(mca::fileNamePart(path));
}

std::optional<CalcSlotResult> smoothing(int currentSlot, const SlotCopy& current, int points) {
    if (!smoothingAllowed(currentSlot)) return std::nullopt;
    const int size = spectrumSize(current.record);
    Channels out = current.counts;
    if (CalcSmooth(out.data(), points, size) < 0) return std::nullopt;
    return resultSlot(current.record, out, size, false);
}

} // namespace analysis
