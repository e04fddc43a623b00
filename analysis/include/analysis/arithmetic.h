// SPDX-License-Identifier: Apache-2.0
// Spectrum arithmetic and smoothing into the calculation slot.
//
// Constant arithmetic: result = memory op k; module arithmetic: memory op (k * module); file
// arithmetic: memory op (k * file). All 8192 channels in 32-bit integer arithmetic that wraps
// around and is not clipped, so the calculation slot can hold negative counts.
//
// A slot comes in as its record and its counts; channels beyond the counts given count as 0.
// The 8192 counts of the result go into the caller's `out`, and only when there is a result (a
// refusal leaves `out` as it was); `out` may be one of the operands. The program owns its slots
// and their copies: nothing here keeps a slot.
#pragma once

#include "analysis/notice.h"
#include "common/status_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// Slots of the data store that the rules name.
inline constexpr int kWorkSlot = 0;
inline constexpr int kModuleSlot = 1;
inline constexpr int kCalcSlot = 5;
inline constexpr int kMemorySlot = 6;
inline constexpr int kOverlapSlot = 7;

using Channels = std::array<int32_t, mca::kMaxChannels>;
// Where the result's 8192 counts go.
using CountsOut = std::span<int32_t, mca::kMaxChannels>;

// The operator list "＋", "－", "×", "÷" (index 0..3).
enum class ArithOp { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };

// The value field read with "%ld": only its integer part counts (2.9 acts as 2); an empty or
// unreadable field gives 0.
int32_t arithmeticValue(std::string_view text);

// Memory size of a spectrum: the PHA size in PHA mode, otherwise the MCS size, limited to
// 1..8192.
int spectrumSize(const mca::McaStatus& record);

// What goes into the calculation slot beside the counts written to `out`, and how it is shown.
struct CalcSlotResult {
    mca::McaStatus record{}; // copy of the memory slot's (smoothing: the current slot's)
    int displayStart = 0;
    int displayWidth = 0;        // = the result size, also the record's PHA memory size
    int cursor = 0;              // half the width, truncated
    bool selectCalcSlot = false; // arithmetic selects "Cal(&x)"; smoothing leaves the selection
};

// Constant arithmetic. Nothing (the window beeps, the calculation slot stays) for "÷" with
// k below 1.
std::optional<CalcSlotResult> constantArithmetic(const mca::McaStatus& memory,
                                                 std::span<const int32_t> memoryCounts, ArithOp op,
                                                 int32_t k, CountsOut out);

// Module or file arithmetic with `other` (the module slot or the file read). "÷" divides by
// k * other(ch) when k > 0 (a channel whose divisor is 0 keeps the memory count); for k <= 0 the
// memory spectrum is taken unchanged. The size is the larger of the two memory sizes.
CalcSlotResult multipleArithmetic(const mca::McaStatus& memory,
                                  std::span<const int32_t> memoryCounts,
                                  const mca::McaStatus& other, std::span<const int32_t> otherCounts,
                                  ArithOp op, int32_t k, CountsOut out);

// The spectrum file of file arithmetic: the binary file reader's rules, with 64 to 8192
// channels. On an open failure the notice is language entry 78 titled "Open File" (error
// icon); an older header layout gives "Wrong file type !\nchange normal header." (title "Open
// Type", warning icon) and the read goes on; an unusable size ends the command silently.
struct ArithmeticFile {
    std::optional<mca::McaStatus> record; // the file's record when it was read
    std::vector<int32_t> counts;          // then its 8192 counts (channels beyond the file's are 0)
    std::optional<Notice> notice;
};
ArithmeticFile readArithmeticFile(const std::string& path);
// Caption of the multiple dialog for a file: language entry 76, a space and the file name.
std::string fileCaptionSuffix(std::string_view path);

// Smoothing of the current slot (points 3, 5, 7 or 9). Only the work, calculation and memory
// slots are smoothed; nothing for another slot (the window beeps) or when the library refuses
// (the counts stay). Channels above the memory size pass unchanged.
std::optional<CalcSlotResult> smoothing(int currentSlot, const mca::McaStatus& current,
                                        std::span<const int32_t> currentCounts, int points,
                                        CountsOut out);
// The slots smoothing works on; in any other the window beeps (a refusal by the library is
// silent).
inline bool smoothingAllowed(int slot) {
    return slot == kWorkSlot || slot == kCalcSlot || slot == kMemorySlot;
}

} // namespace analysis
