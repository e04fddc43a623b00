#include "acq/link_watch.h"

#include "acq/mca.h"
#include "acq/module_state.h"
#include "acq/recovery.h"

namespace acq {

void LinkWatch::polled(ModuleState& module, bool answered) {
    if (answered) {
        failures_ = 0;
        return;
    }
    if (++failures_ < kLostAfter) return;
    module.link_ = static_cast<int>(ModuleState::Link::Lost);
    module.deadPercent = 0;
    // The first attempt to reopen it comes with the next poll.
    lastReopen_ = std::chrono::steady_clock::now() - kReopenEvery;
}

LinkWatch::Return LinkWatch::tryReopen(ModuleState& module, TMCA& device) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReopen_ < kReopenEvery) return Return::None;
    lastReopen_ = now;
    if (device.reopen() < 0) return Return::None;
    // Opened by the same serial: it kept its memory when it holds at least what was read before.
    Counts& fresh = *device.scratch_;
    int32_t live = -1, real = -1, dead = 0;
    if (device.readStatus(live, real, dead) < 0 || device.readSpectrumInto(fresh) < 0)
        return Return::None;
    const bool kept = keptMemory(fresh, module.counts_, module.record_.phaMemorySize);
    failures_ = 0;
    module.lastReturnReset = !kept;
    module.link_ = static_cast<int>(kept ? ModuleState::Link::Online : ModuleState::Link::Held);
    ++module.returns;
    return kept ? Return::Kept : Return::Reset;
}

} // namespace acq
