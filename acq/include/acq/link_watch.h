// SPDX-License-Identifier: Apache-2.0
// LinkWatch: tells a module that stopped answering and brings it back by its serial. The polling
// thread of either program keeps one per module and calls it with the module's lock held.
//
// A poll whose every device call failed counts against the module; kLostAfter such polls in a
// row mark it lost (ModuleState::Link::Lost), and the counts read so far stay. A lost module is
// reopened by the serial of its last open, at most once per kReopenEvery. When it answers, the
// counts it holds are set against those read before: at least as many, and it kept its memory
// (Link::Online, polling goes on); fewer, and it was reset (Link::Held: nothing more is read
// until the operator clears or starts it). Each return is counted in the module's `returns`,
// with `lastReturnReset` telling which of the two it was.
//
// A power loss can also be shorter than kLostAfter polls, or fall between two polls: the module
// then answers at once, stopped and empty. So every poll that answered sets what it read against
// what the module gave before (continues()): during an acquisition the counts never fall and
// neither do the times (live and real time, or the sweeps); fewer counts or earlier times are a
// reset whatever the number of failed polls, held and told as a reset after a long loss. A clear,
// a start, a preset or an open by the program (TMCA) starts the comparison afresh.
#pragma once

#include "acq/module_state.h"

#include <chrono>
#include <cstdint>

namespace acq {

class TMCA;

class LinkWatch {
public:
    static constexpr int kLostAfter = 3;
    static constexpr std::chrono::milliseconds kReopenEvery{1000};

    // After a poll of an online module: `answered` is false when every device call failed.
    void polled(ModuleState& module, bool answered);

    enum class Return { None, Kept, Reset };
    // For a lost module: one attempt to reopen it when one is due. Kept: it is online again
    // (the caller polls it now); Reset: it is held, and the caller marks its record stopped in
    // its own meaning.
    Return tryReopen(ModuleState& module, TMCA& device);

    // What a poll read: the status (`status`: whether the call answered, then its two values:
    // live and real time in PHA mode, sweeps and channel in MCS mode) and the counts, when they
    // were read (else null).
    struct Reading {
        bool status = false;
        int32_t first = 0;
        int32_t second = 0;
        const Counts* counts = nullptr;
    };
    // After a poll of an online module that answered, before what it read is kept: false when
    // the module lost what it held (a reset); the module is then held and its return counted,
    // and the caller keeps neither the times nor the counts read and marks its record stopped
    // in its own meaning. True: the reading becomes the reference of the next poll.
    bool continues(ModuleState& module, const Reading& reading);

private:
    bool fellBack(const ModuleState& module, const Reading& reading);
    void remember(const ModuleState& module, const Reading& reading);
    void markReturned(ModuleState& module, bool reset);

    int failures_ = 0;
    // What the module gave before, since the program last cleared, started, preset or opened it
    // (`epoch_` is the module's count of those).
    uint32_t epoch_ = 0;
    bool haveTimes_ = false;
    int32_t first_ = 0;
    int32_t second_ = 0;
    bool haveTotal_ = false;
    uint64_t total_ = 0;
    std::chrono::steady_clock::time_point lastReopen_{};
};

} // namespace acq
