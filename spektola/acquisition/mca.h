// TMCA: the module's device wrapper over the device library. It owns the handle and the module
// number. Callers hold the data store's acquisition lock around every call that reaches the
// device, so that the polling thread and the window thread never overlap on it.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

namespace spektola {

class TComData;

class TMCA {
public:
    explicit TMCA(TComData& data) : data_(data) {}

    int moduleNumber = 1; // 1..16

    // -1 when the open call failed, else 0. When the setup record's device-open character is
    // not "0" the device counts as open already and nothing is called.
    int16_t open(const std::string& serial);
    // Only while open: marks the setup record closed, releases the handle, online flag "0".
    void close();
    bool isOpen() const { return open_.load(); }

    // Stamps the slot's record and the setup record, then LLD, ULD, ZERO, the preset and the
    // start call of slot 1's mode; the first negative result ends the sequence.
    int16_t start(int slot);
    int16_t preset();
    int16_t stop();
    int16_t clear();
    // One discriminator setting straight to the module (kind 0 LLD, 1 ULD, 2 ZERO; 0..4095).
    int16_t setAdc(int kind, int16_t value);
    void setLoopCount(int32_t count);
    // Slot 1's counts from the module, for slot 1's PHA memory size (clamped to 1..8192).
    void readSpectrum();
    // The status result; on a negative result live and real are -1 and the dead percent 0.
    // The dead percent is the library's tenths divided by 10, and 0 when outside 0..100 %.
    int16_t readStatus(int32_t& live, int32_t& real, int32_t& deadPercent);
    static QString libraryVersion();

private:
    TComData& data_;
    int16_t handle_ = -1;
    std::atomic<bool> open_{false};
};

} // namespace spektola
