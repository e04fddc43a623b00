// SPDX-License-Identifier: Apache-2.0
// ModuleControl: start, stop, clear, presets and ADC settings of one module, the one way every
// part of either program commands it. Each operation holds the module's lock for its whole length,
// makes the device call and then sets the record's stopped flag (and the setup record's) or clears
// the counts, and publishes a snapshot, so that no poll falls between the device call and what the
// program keeps of it:
//   start: start time stamped, discriminators, preset, start call; acquiring when the module took
//   it stop:  stop call (its checkpoint goes); stopped whatever the module answered (the next poll
//          reads its real state)
//   clear: clear call while the device is open; the counts of the memory size to zero
// Device results are the library's codes (negative: failed), passed on unchanged.
#pragma once

#include "acq/mca.h"
#include "acq/module_state.h"

#include <cstdint>
#include <functional>
#include <string>

namespace acq {

class ModuleControl {
public:
    // The values of the record's stopped field. Spektola keeps 0 while the module acquires and 1
    // when stopped; Polymon keeps the module's busy flag (1 while it acquires).
    struct Flags {
        int16_t acquiring = 0;
        int16_t stopped = 1;
    };
    // `setup`, when given, is the program's setup record, whose stopped flag follows the module's.
    ModuleControl(ModuleState& module, TMCA& device, mca::McaStatus* setup, Flags flags)
        : module_(module), device_(device), setup_(setup), flags_(flags) {}
    ModuleControl(ModuleState& module, TMCA& device, mca::McaStatus* setup = nullptr)
        : ModuleControl(module, device, setup, Flags{0, 1}) {}
    ModuleControl(const ModuleControl&) = delete;
    ModuleControl& operator=(const ModuleControl&) = delete;

    using Edit = std::function<void(mca::McaStatus& record)>;
    enum class Sequence {
        Full,     // discriminators, preset and start call
        StartOnly // only the start call (the caller sent the preset before, see preset())
    };
    // `stamp` edits the record first (the start date and time), under the lock.
    int16_t start(const Edit& stamp = {}, Sequence sequence = Sequence::Full);
    int16_t stop();
    int16_t clear();
    // The record's preset sent to the module.
    int16_t preset();
    // The record changed by `edit`, then its preset sent; when `edit` returns false nothing
    // changes and nothing is sent (the result is then 1).
    int16_t applyPresets(const std::function<bool(mca::McaStatus& record)>& edit);
    // One discriminator straight to the module (kind 0 LLD, 1 ULD, 2 ZERO; 0..4095).
    int16_t setAdc(int kind, int16_t value);
    // The stopped flags say acquiring, without a device call (a job's start, once the module has
    // had time to begin).
    void markAcquiring();

    // How a program connects a module, beyond what every connect does.
    struct OpenSteps {
        // Runs under the lock once the module is open, before anything is sent to it (the caller
        // marks the device open in its records).
        Edit opened;
        // The record's discriminators (LLD, ULD, ZERO) sent before the preset; their results
        // are not checked (Polymon).
        bool sendAdc = false;
        // A module that refuses the preset stays open (Polymon); else it is closed again.
        bool keepOnRefusedPreset = false;
    };
    // The one connect sequence: opens the module by its serial, sets the loop count, runs
    // `opened`, sends the discriminators when asked, then the record's preset, all under the
    // lock. -1 when the open failed, else the preset's result.
    int16_t open(const std::string& serial, int32_t loopCount, const OpenSteps& steps);
    int16_t open(const std::string& serial, int32_t loopCount,
                 const std::function<void()>& opened = {});
    void close();

    // Runs f(device, record, counts) with the lock held and publishes a snapshot: a device call the
    // operations above do not cover (a restore that reads the module first, a one-off read).
    template <class F> decltype(auto) withDevice(F&& f) {
        return module_.write([&](mca::McaStatus& r, Counts& c) { return f(device_, r, c); });
    }

    ModuleState& module() { return module_; }
    TMCA& device() { return device_; }
    const Flags& flags() const { return flags_; }

private:
    void setStopped(mca::McaStatus& record, int16_t value);
    ModuleState& module_;
    TMCA& device_;
    mca::McaStatus* setup_;
    Flags flags_;
};

} // namespace acq
