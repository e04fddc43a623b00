// SPDX-License-Identifier: Apache-2.0
#include "acq/link_watch.h"

#include "acq/mca.h"
#include "acq/module_state.h"
#include "acq/recovery.h"

#include <algorithm>

namespace acq {

namespace {

// The channels whose counts only grow during an acquisition: the PHA memory, and the MCS memory
// when sweeps add up (in the replacing mode each sweep overwrites the last; none then).
std::size_t growingChannels(const mca::McaStatus& r) {
    if (r.mode == mca::kModePha) return std::size_t(std::clamp<int>(r.phaMemorySize, 1, kChannels));
    if (r.mcsMode == '0') return std::size_t(std::clamp<int>(r.mcsMemorySize, 1, kChannels));
    return 0;
}

} // namespace

void LinkWatch::polled(ModuleState& module, bool answered) {
    if (answered) {
        failures_ = 0;
        return;
    }
    if (++failures_ < kLostAfter) return;
    module.link_ = static_cast<int>(ModuleState::Link::Lost);
    module.deadPercent_ = 0;
    // The first attempt to reopen it comes with the next poll.
    lastReopen_ = std::chrono::steady_clock::now() - kReopenEvery;
}

bool LinkWatch::fellBack(const ModuleState& module, const Reading& reading) {
    if (module.deviceEpoch_.load() != epoch_) return false; // the program cleared or started it
    const bool pha = module.record_.mode == mca::kModePha;
    if (reading.status && haveTimes_) {
        // PHA: live and real time; MCS: the sweeps (the channel goes round).
        if (reading.first < first_) return true;
        if (pha && reading.second < second_) return true;
    }
    if (reading.counts && haveTotal_) {
        const std::size_t n = growingChannels(module.record_);
        if (n > 0 && countsTotal(std::span<const int32_t>(*reading.counts).first(n)) < total_)
            return true;
    }
    return false;
}

void LinkWatch::remember(const ModuleState& module, const Reading& reading) {
    const uint32_t epoch = module.deviceEpoch_.load();
    if (epoch != epoch_) {
        epoch_ = epoch;
        haveTimes_ = haveTotal_ = false;
    }
    if (reading.status) {
        haveTimes_ = true;
        first_ = reading.first;
        second_ = reading.second;
    }
    if (reading.counts) {
        const std::size_t n = growingChannels(module.record_);
        haveTotal_ = n > 0;
        if (haveTotal_) total_ = countsTotal(std::span<const int32_t>(*reading.counts).first(n));
    }
}

void LinkWatch::markReturned(ModuleState& module, bool reset) {
    failures_ = 0;
    module.lastReturnReset = reset;
    module.link_ = static_cast<int>(reset ? ModuleState::Link::Held : ModuleState::Link::Online);
    if (reset) module.deadPercent_ = 0;
    ++module.returns;
}

bool LinkWatch::continues(ModuleState& module, const Reading& reading) {
    if (fellBack(module, reading)) {
        // What was read before stays the reference: the next acquisition starts with the
        // operator's clear or start.
        markReturned(module, true);
        return false;
    }
    remember(module, reading);
    return true;
}

LinkWatch::Return LinkWatch::tryReopen(ModuleState& module, TMCA& device) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReopen_ < kReopenEvery) return Return::None;
    lastReopen_ = now;
    if (device.reopen() < 0) return Return::None;
    // Opened by the same serial: it kept its memory when it holds at least what was read before
    // and its times went on.
    Counts& fresh = *device.scratch_;
    int32_t live = -1, real = -1, dead = 0;
    if (device.readStatus(live, real, dead) < 0 || device.readSpectrumInto(fresh) < 0)
        return Return::None;
    const Reading reading{true, live, real, &fresh};
    const bool kept = keptMemory(fresh, module.counts_, module.record_.phaMemorySize) &&
                      !fellBack(module, reading);
    if (kept) remember(module, reading);
    markReturned(module, !kept);
    return kept ? Return::Kept : Return::Reset;
}

} // namespace acq
