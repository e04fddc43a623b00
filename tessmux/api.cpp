// SPDX-License-Identifier: Apache-2.0
// The exported functions: argument checks that need no module, then the backend table.
// No exception may cross the C boundary.
#define TESSMUX_BUILDING_LIBRARY 1
#include "tessmux.h"
#include "tessmux/tessmux_audio.h"

#include "backend.h"
#include "service_client.h"
#include "tessmux/service.h"
#include "tessmux/settings_env.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Simulated modules run in the library; modules of a real backend in the device service, whose
// handles lie in their own range.
const tessmux::Backend& backend(int16_t handle = 0) {
    return handle >= tessmux::kServiceHandleBase ? tessmux::service_backend()
                                                 : tessmux::sim_backend();
}

// The reason of this thread's last failed open ("" after a successful one).
thread_local std::string t_open_reason;

std::string result_text(int r) {
    switch (r) {
    case TESSMUX_ERR_ARGUMENT:
        return "the serial number is not 1 to 15 hexadecimal digits";
    case TESSMUX_ERR_NOT_FOUND:
        return "no module has this serial number";
    case TESSMUX_ERR_BUSY:
        return "the module is already open (in another program or this one)";
    case TESSMUX_ERR_DEVICE:
        return "the module does not answer";
    case TESSMUX_ERR_SYSTEM:
        return "the state folder, its state file or the configuration is unusable";
    default:
        return "the open failed (" + std::to_string(r) + ")";
    }
}

int16_t open_module(const char* serial_text) {
    t_open_reason.clear();
    const auto failed = [](int r, std::string why = {}) {
        t_open_reason = why.empty() ? result_text(r) : std::move(why);
        return int16_t(r);
    };
    if (!serial_text) return failed(TESSMUX_ERR_ARGUMENT, "no serial number");
    const size_t len = strnlen(serial_text, 16);
    auto serial = tessmux::normalise_serial(std::string_view(serial_text, len));
    if (len > 15 || !serial) return failed(TESSMUX_ERR_ARGUMENT);
    tessmux::ModuleSettings settings;
    std::string error;
    if (int r = tessmux::load_settings(*serial, settings, &error); r < 0) return failed(r, error);
    const int16_t r = settings.backend != tessmux::ModuleSettings::Backend::Sim
                          ? tessmux::service_open(*serial, settings)
                          : tessmux::sim_backend().open(serial_text);
    if (r < 0)
        return failed(r, settings.backend != tessmux::ModuleSettings::Backend::Sim
                             ? tessmux::service_last_reason()
                             : std::string());
    return r;
}

int32_t open_reason(char* buffer, int32_t size) {
    if (!buffer || size < 1) return TESSMUX_ERR_ARGUMENT;
    const size_t n = std::min(t_open_reason.size(), size_t(size - 1));
    std::memcpy(buffer, t_open_reason.data(), n);
    buffer[n] = 0;
    return int32_t(std::min<size_t>(t_open_reason.size(), INT32_MAX));
}

template <class R, class F> R guarded(F f) {
    try {
        return f();
    } catch (...) {
        return R(TESSMUX_ERR_SYSTEM);
    }
}

} // namespace

extern "C" {

int16_t Mca_Open_Dll(const char* serial) {
    return guarded<int16_t>([&] { return open_module(serial); });
}
int32_t Tessmux_Open_Reason(char* buffer, int32_t size) {
    return guarded<int32_t>([&] { return open_reason(buffer, size); });
}
int16_t Mca_Close_Dll(int16_t handle) {
    return guarded<int16_t>([&] { return backend(handle).close(handle); });
}
int16_t Mca_Dll_Loop(int32_t loop_count) {
    return guarded<int16_t>([&] { return backend().set_loop(loop_count); });
}
int16_t Tessmux_Ver_Dll(char* buffer) {
    return guarded<int16_t>([&] { return backend().version(buffer); });
}
int16_t Adc_Lld_Dll(int16_t handle, int16_t value) {
    return guarded<int16_t>([&] { return backend(handle).adc(handle, tessmux::Adc::Lld, value); });
}
int16_t Adc_Uld_Dll(int16_t handle, int16_t value) {
    return guarded<int16_t>([&] { return backend(handle).adc(handle, tessmux::Adc::Uld, value); });
}
int16_t Adc_Zero_Dll(int16_t handle, int16_t value) {
    return guarded<int16_t>([&] { return backend(handle).adc(handle, tessmux::Adc::Zero, value); });
}
int16_t Mca_Preset_Dll(int16_t handle, int16_t memory_size, uint32_t preset_time, int16_t time_unit,
                       int16_t stop_mode) {
    return guarded<int16_t>([&] {
        return backend(handle).pha_preset(handle, memory_size, preset_time, time_unit, stop_mode);
    });
}
int16_t Mcs_Preset_Dll(int16_t handle, int16_t mcs_mode, int16_t memory_size, int16_t time_unit,
                       int16_t dwell_time, uint32_t preset_sweeps) {
    return guarded<int16_t>([&] {
        return backend(handle).mcs_preset(handle, mcs_mode, memory_size, time_unit, dwell_time,
                                          preset_sweeps);
    });
}
int16_t Mca_Start_Dll(int16_t handle) {
    return guarded<int16_t>([&] { return backend(handle).start(handle, 1); });
}
int16_t Mcs_Start_Dll(int16_t handle) {
    return guarded<int16_t>([&] { return backend(handle).start(handle, 2); });
}
int16_t Mca_Stop_Dll(int16_t handle) {
    return guarded<int16_t>([&] { return backend(handle).stop(handle); });
}
int16_t Mca_Clr_Dll(int16_t handle) {
    return guarded<int16_t>([&] { return backend(handle).clear(handle); });
}
int16_t Mca_Read_Dll(int16_t handle, int16_t count, uint32_t* buffer) {
    return guarded<int16_t>([&] { return backend(handle).read(handle, count, buffer); });
}
int16_t Mca_Sts_Dll(int16_t handle, int32_t* live_time, int32_t* real_time) {
    return guarded<int16_t>([&] { return backend(handle).status(handle, live_time, real_time); });
}
int32_t Mca_DTime(int16_t handle) {
    return guarded<int32_t>([&] { return backend(handle).dead_time(handle); });
}

// Only a module of the device service can be a sound card; a simulated module's handle is checked
// (unknown or not) with a call that changes nothing.
int16_t Tessmux_Audio_View(int16_t handle, TessmuxAudioView* view) {
    return guarded<int16_t>([&]() -> int16_t {
        if (handle < tessmux::kServiceHandleBase) {
            const int32_t r = tessmux::sim_backend().dead_time(handle);
            return r == TESSMUX_ERR_HANDLE ? int16_t(r) : int16_t(TESSMUX_ERR_ARGUMENT);
        }
        if (!view) return TESSMUX_ERR_ARGUMENT;
        return tessmux::service_audio_view(handle, *view);
    });
}
int16_t Tessmux_Audio_Set(int16_t handle, const TessmuxAudioSettings* settings) {
    return guarded<int16_t>([&]() -> int16_t {
        if (handle < tessmux::kServiceHandleBase) {
            const int32_t r = tessmux::sim_backend().dead_time(handle);
            return r == TESSMUX_ERR_HANDLE ? int16_t(r) : int16_t(TESSMUX_ERR_ARGUMENT);
        }
        if (!settings) return TESSMUX_ERR_ARGUMENT;
        return tessmux::service_audio_set(handle, *settings);
    });
}

} // extern "C"
