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
#pragma once

#include <chrono>

namespace acq {

class ModuleState;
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

private:
    int failures_ = 0;
    std::chrono::steady_clock::time_point lastReopen_{};
};

} // namespace acq
