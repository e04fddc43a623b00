// SPDX-License-Identifier: Apache-2.0
// TMCA: the device wrapper of one module over the device library. It owns the handle; the
// module's record gives the presets, its counts receive the spectrum. Every call that reaches the
// device is made with the module's lock held (inside ModuleState::write() or poll(), or through
// ModuleControl), so that the polling thread and the window thread never overlap on it.
#pragma once

#include "acq/module_state.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace acq {

class TMCA {
public:
    // `setup` is the module's setup record: its device-open character and online flag follow
    // the device state.
    TMCA(ModuleState& module, mca::McaStatus& setup)
        : module_(module), setup_(setup), scratch_(std::make_unique<Counts>()) {}
    TMCA(const TMCA&) = delete;
    TMCA& operator=(const TMCA&) = delete;

    // -1 when the open call failed, else 0. When the setup record's device-open character is
    // not "0" the device counts as open already and nothing is called.
    int16_t open(const std::string& serial);
    // Only while open: marks the setup record closed, releases the handle, online flag "0".
    void close();
    bool isOpen() const { return open_.load(); }
    // Whether the last open failed because another process (or handle) holds the module: that
    // program's checkpoint and stored online state are not this one's to touch.
    bool heldElsewhere() const { return heldElsewhere_; }
    // Why the last open failed, as the device library says it ("" after a successful open).
    const std::string& openReason() const { return openReason_; }

    // LLD, ULD, ZERO, the preset and the start call of the record's mode; the first negative
    // result ends the sequence. The caller stamps the start time.
    // start(), startCall() and clear() end the hold of a module that came back reset (the
    // operator starts anew); stop() removes the module's checkpoint.
    int16_t start();
    int16_t preset();
    // Only the start call of the record's mode (PHA or MCS), for callers that send the
    // discriminators and the preset themselves (the controller presets all modules first).
    int16_t startCall();
    int16_t stop();
    // Only the stop call, for a stop that the polling thread's stop condition makes: like a
    // preset's end, it leaves the checkpoint with the final counts.
    int16_t stopCall();
    int16_t clear();
    // One discriminator setting straight to the module (kind 0 LLD, 1 ULD, 2 ZERO; 0..4095).
    int16_t setAdc(int kind, int16_t value);
    static void setLoopCount(int32_t count);
    // The module's counts for the record's PHA memory size (clamped to 1..8192); the caller
    // holds the lock. A failed read (negative result) leaves the counts as they were.
    int16_t readSpectrum();
    // The module's counts into `counts` without touching the module's state (lock held).
    int16_t readSpectrumInto(Counts& counts);
    // Drops the handle and opens the module again by the serial of the last open (lock held):
    // how the polling thread gets a lost module back. The device stays open for the program;
    // on failure the handle is -1 and every call on it fails until a later reopen succeeds.
    int16_t reopen();
    const std::string& serial() const { return serial_; }
    // The status result; on a negative result live and real are -1 and the dead percent 0.
    // The dead percent is the library's tenths divided by 10, and 0 when outside 0..100 %.
    int16_t readStatus(int32_t& live, int32_t& real, int32_t& deadPercent);
    // The device library's version text, empty when it gives none.
    static std::string libraryVersion();
    // The library's dead time in tenths of a percent, unchecked (callers with their own range
    // rule); the caller holds the lock.
    int32_t deadTimeTenths();
    // The handle of the open call, -1 while closed.
    int16_t handle() const { return handle_; }

    ModuleState& module() { return module_; }
    // Holds the module (lock held): its counts stay and nothing is read until a clear or a start,
    // as after a return with its memory reset (a checkpoint restored over a cleared module).
    void hold();

private:
    friend class LinkWatch;
    void endHold(); // lock held
    ModuleState& module_;
    mca::McaStatus& setup_;
    int16_t handle_ = -1;
    std::atomic<bool> open_{false};
    std::string serial_;
    bool heldElsewhere_ = false;
    std::string openReason_;
    std::unique_ptr<Counts> scratch_; // a read lands here first, so a failed one changes nothing
};

// What a program says when it cannot open its module because another process holds it.
std::string heldElsewhereText(const std::string& serial);

} // namespace acq
