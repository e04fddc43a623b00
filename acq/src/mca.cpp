// SPDX-License-Identifier: Apache-2.0
#include "acq/mca.h"

#include "acq/recovery.h"
#include "tessmux/tessmux.h"

#include <algorithm>

namespace acq {

int16_t TMCA::open(const std::string& serial) {
    if (setup_.connection[1] != '0') return 0;
    const std::string cut = serial.substr(0, 15);
    const int16_t handle = Mca_Open_Dll(cut.c_str());
    heldElsewhere_ = handle == TESSMUX_ERR_BUSY;
    openReason_.clear();
    if (handle < 0) {
        char reason[512];
        if (Tessmux_Open_Reason(reason, sizeof reason) >= 0) openReason_ = reason;
        return -1;
    }
    handle_ = handle;
    serial_ = cut;
    open_ = true;
    ++module_.deviceEpoch_;
    module_.link_ = static_cast<int>(ModuleState::Link::Online);
    return 0;
}

void TMCA::close() {
    if (setup_.connection[1] != '1') return;
    setup_.connection[1] = '0';
    if (open_) Mca_Close_Dll(handle_);
    open_ = false;
    handle_ = -1;
    setup_.online = '0';
}

int16_t TMCA::preset() {
    ++module_.deviceEpoch_; // a new memory size or time unit: what the module gives may fall
    const mca::McaStatus& r = module_.record_;
    if (r.mode == mca::kModePha) {
        return Mca_Preset_Dll(handle_, r.phaMemorySize, r.presetTime, r.phaTimeUnit, r.phaStopMode);
    }
    return Mcs_Preset_Dll(handle_, r.mcsMode != '0' ? 1 : 0, r.mcsMemorySize, r.mcsTimeUnit,
                          r.mcsDwellTime, r.mcsPresetSweeps);
}

void TMCA::hold() {
    module_.link_ = static_cast<int>(ModuleState::Link::Held);
}

void TMCA::endHold() {
    // A clear or a start by the program: the module's counts and times may fall from here on.
    ++module_.deviceEpoch_;
    int held = static_cast<int>(ModuleState::Link::Held);
    module_.link_.compare_exchange_strong(held, static_cast<int>(ModuleState::Link::Online));
}

int16_t TMCA::start() {
    endHold();
    const mca::McaStatus& r = module_.record_;
    int16_t result = Adc_Lld_Dll(handle_, r.lld);
    if (result >= 0) result = Adc_Uld_Dll(handle_, r.uld);
    if (result >= 0) result = Adc_Zero_Dll(handle_, r.zero);
    if (result >= 0) result = preset();
    if (result >= 0) {
        result = r.mode == mca::kModePha ? Mca_Start_Dll(handle_) : Mcs_Start_Dll(handle_);
    }
    return result;
}

int16_t TMCA::startCall() {
    endHold();
    return module_.record_.mode == mca::kModePha ? Mca_Start_Dll(handle_) : Mcs_Start_Dll(handle_);
}

int32_t TMCA::deadTimeTenths() {
    return Mca_DTime(handle_);
}

int16_t TMCA::stop() {
    // A stop by the operator ends the measurement normally: its checkpoint goes.
    if (module_.checkpointer_) module_.checkpointer_->discard();
    return Mca_Stop_Dll(handle_);
}
int16_t TMCA::stopCall() {
    return Mca_Stop_Dll(handle_);
}
int16_t TMCA::clear() {
    endHold();
    return Mca_Clr_Dll(handle_);
}
int16_t TMCA::setAdc(int kind, int16_t value) {
    switch (kind) {
    case 0:
        return Adc_Lld_Dll(handle_, value);
    case 1:
        return Adc_Uld_Dll(handle_, value);
    case 2:
        return Adc_Zero_Dll(handle_, value);
    default:
        return -1;
    }
}
void TMCA::setLoopCount(int32_t count) {
    Mca_Dll_Loop(count);
}

int16_t TMCA::readSpectrumInto(Counts& counts) {
    const int count = std::clamp<int>(module_.record_.phaMemorySize, 1, kChannels);
    // Signed and unsigned 32-bit counts share their representation; module counts are never
    // negative in practice.
    return Mca_Read_Dll(handle_, static_cast<int16_t>(count),
                        reinterpret_cast<uint32_t*>(counts.data()));
}

int16_t TMCA::readSpectrum() {
    const int16_t result = readSpectrumInto(*scratch_);
    if (result < 0) return result;
    const int count = std::clamp<int>(module_.record_.phaMemorySize, 1, kChannels);
    std::copy_n(scratch_->begin(), count, module_.counts_.begin());
    return result;
}

int16_t TMCA::reopen() {
    if (handle_ >= 0) Mca_Close_Dll(handle_);
    handle_ = Mca_Open_Dll(serial_.c_str());
    if (handle_ < 0) {
        const int16_t result = handle_;
        handle_ = -1;
        return result;
    }
    return 0;
}

int16_t TMCA::readStatus(int32_t& live, int32_t& real, int32_t& deadPercent) {
    int32_t l = 0, r = 0;
    const int16_t result = Mca_Sts_Dll(handle_, &l, &r);
    if (result < 0) {
        live = -1;
        real = -1;
        deadPercent = 0;
        return result;
    }
    live = l;
    real = r;
    const int32_t tenths = Mca_DTime(handle_);
    deadPercent = tenths < 0 || tenths > 1000 ? 0 : tenths / 10;
    return result;
}

std::string TMCA::libraryVersion() {
    char buffer[128] = {};
    if (Tessmux_Ver_Dll(buffer) < 0) return {};
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

std::string heldElsewhereText(const std::string& serial) {
    return "The module with serial " + serial +
           " is open in another program.\nThis program stays offline and leaves that program's "
           "checkpoint and its online setting alone.\nClose the other program, then choose "
           "Online here to use the module.";
}

} // namespace acq
