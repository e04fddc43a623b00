// SPDX-License-Identifier: Apache-2.0
#include "acq/module_control.h"

#include "acq/recovery.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace acq {

void ModuleControl::setStopped(mca::McaStatus& record, int16_t value) {
    record.stopped = value;
    if (setup_) setup_->stopped = value;
}

int16_t ModuleControl::start(const Edit& stamp, Sequence sequence) {
    std::shared_ptr<Checkpointer> checkpoint;
    std::optional<RecoveryImage> first;
    const int16_t started = module_.write([&](mca::McaStatus& r, Counts& c) {
        if (stamp) stamp(r);
        const int16_t result = sequence == Sequence::Full ? device_.start() : device_.startCall();
        // Acquiring only when the module took the start: a refused start must not leave a job or
        // the operator waiting for a measurement that never runs.
        if (result >= 0) setStopped(r, flags_.acquiring);
        // The checkpoint of the start: a crash before the first poll still leaves the start
        // time (the acquisition goes on in the module, or in the device service).
        checkpoint = module_.checkpointer_;
        if (result >= 0 && checkpoint && checkpoint->started()) {
            first.emplace();
            checkpoint->take(r, c, checkpointChannels(r), &*first);
        }
        return result;
    });
    if (first) checkpoint->write(*first); // once the lock is free: polls do not wait for it
    return started;
}

int16_t ModuleControl::stop() {
    return module_.write([&](mca::McaStatus& r, Counts&) {
        const int16_t result = device_.isOpen() ? device_.stop() : int16_t(0);
        setStopped(r, flags_.stopped);
        return result;
    });
}

int16_t ModuleControl::clear() {
    return module_.write([&](mca::McaStatus& r, Counts& c) {
        const int16_t result = device_.isOpen() ? device_.clear() : int16_t(0);
        const int n = std::clamp<int>(r.phaMemorySize, 0, kChannels);
        std::fill_n(c.begin(), n, 0);
        return result;
    });
}

int16_t ModuleControl::preset() {
    return module_.write([&](mca::McaStatus&, Counts&) { return device_.preset(); });
}

int16_t ModuleControl::applyPresets(const std::function<bool(mca::McaStatus&)>& edit) {
    return module_.write([&](mca::McaStatus& r, Counts&) -> int16_t {
        if (!edit(r)) return 1;
        return device_.preset();
    });
}

int16_t ModuleControl::setAdc(int kind, int16_t value) {
    return module_.write([&](mca::McaStatus&, Counts&) { return device_.setAdc(kind, value); });
}

void ModuleControl::markAcquiring() {
    module_.write([&](mca::McaStatus& r, Counts&) { setStopped(r, flags_.acquiring); });
}

int16_t ModuleControl::open(const std::string& serial, int32_t loopCount, const OpenSteps& steps) {
    return module_.write([&](mca::McaStatus& r, Counts&) -> int16_t {
        int16_t result = device_.open(serial);
        if (result != 0 || !device_.isOpen()) return result;
        TMCA::setLoopCount(loopCount);
        if (steps.opened) steps.opened(r);
        if (steps.sendAdc) {
            device_.setAdc(0, r.lld);
            device_.setAdc(1, r.uld);
            device_.setAdc(2, r.zero);
        }
        result = device_.preset();
        if (result < 0 && !steps.keepOnRefusedPreset) device_.close();
        return result;
    });
}

int16_t ModuleControl::open(const std::string& serial, int32_t loopCount,
                            const std::function<void()>& opened) {
    OpenSteps steps;
    if (opened) steps.opened = [&opened](mca::McaStatus&) { opened(); };
    return open(serial, loopCount, steps);
}

void ModuleControl::close() {
    module_.write([&](mca::McaStatus&, Counts&) { device_.close(); });
}

} // namespace acq
