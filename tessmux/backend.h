// SPDX-License-Identifier: Apache-2.0
// A device backend is one table of functions; the exported C functions only forward to it.
// The simulated module is the backend of this build (sim_backend.cpp).
#pragma once

#include <cstdint>

namespace tessmux {

enum class Adc { Lld, Uld, Zero };

struct Backend {
    int16_t (*open)(const char* serial);
    int16_t (*close)(int16_t handle);
    int16_t (*set_loop)(int32_t loop_count);
    int16_t (*version)(char* buffer);
    int16_t (*adc)(int16_t handle, Adc which, int16_t value);
    int16_t (*pha_preset)(int16_t handle, int16_t memory, uint32_t preset, int16_t unit,
                          int16_t stop_mode);
    int16_t (*mcs_preset)(int16_t handle, int16_t mode, int16_t memory, int16_t unit, int16_t dwell,
                          uint32_t preset_sweeps);
    int16_t (*start)(int16_t handle, int32_t mode);
    int16_t (*stop)(int16_t handle);
    int16_t (*clear)(int16_t handle);
    int16_t (*read)(int16_t handle, int16_t count, uint32_t* buffer);
    int16_t (*status)(int16_t handle, int32_t* first, int32_t* second);
    int32_t (*dead_time)(int16_t handle);
};

const Backend& sim_backend();

} // namespace tessmux
