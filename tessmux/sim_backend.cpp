// SPDX-License-Identifier: Apache-2.0
// The simulated module behind the backend table: handles, exclusive opening, and the commands
// applied to the shared module state under its lock. The physics and the passage of time are
// in model.cpp.
#include "backend.h"
#include "model.h"
#include "settings_env.h"
#include "state.h"
#include "tessmux.h"
#include "tessmux/service.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace tessmux {

namespace {

struct OpenModule {
    std::string serial;
    ModuleSettings settings;
    uint64_t seed = 0;
    pid_t pid = 0; // a handle is valid only in the process that opened it (not after fork)
    OwnerLock owner;
    ModuleState state;
};

std::mutex g_mutex;
std::map<int16_t, std::unique_ptr<OpenModule>> g_open;
int16_t g_next_handle = 1;
int32_t g_loop_count = 16;

// A fork while another thread holds the mutex must not leave the child's copy locked.
const bool g_atfork = [] {
    pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); }, [] { g_mutex.unlock(); });
    return true;
}();

bool valid_memory(int m) {
    return m >= 64 && m <= kMaxChannels && (m & (m - 1)) == 0;
}

int32_t clamp_i32(uint64_t v) {
    return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v);
}

bool preset_reached(const StateFile& s) {
    if (s.data_mode == kModeMcs) return s.mcs_preset > 0 && s.sweeps >= s.mcs_preset;
    if (s.pha_preset == 0) return false;
    int64_t preset = saturating_mul(int64_t(s.pha_preset), time_unit_ns(s, s.pha_unit));
    return (s.pha_stop_mode == 0 ? s.real_ns : s.live_ns) >= preset;
}

// Runs f on the module state of an open handle: locked, brought up to its clock, and refused
// while the module is unplugged.
template <class R, class F> R with_module(int16_t handle, F f) {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_open.find(handle);
    if (it == g_open.end() || it->second->pid != getpid()) return R(TESSMUX_ERR_HANDLE);
    OpenModule& m = *it->second;
    if (int r = m.state.lock(m.settings, m.seed); r < 0) return R(r);
    StateFile& s = *m.state.get();
    sync_clock(s, monotonic_ns());
    R result = s.unplugged ? R(TESSMUX_ERR_DEVICE) : f(s);
    m.state.unlock();
    return result;
}

int16_t sim_open(const char* serial_text) {
    if (!serial_text) return TESSMUX_ERR_ARGUMENT;
    size_t len = strnlen(serial_text, 16);
    auto serial = normalise_serial(std::string_view(serial_text, len));
    if (len > 15 || !serial) return TESSMUX_ERR_ARGUMENT;

    std::lock_guard<std::mutex> guard(g_mutex);
    const pid_t pid = getpid();
    for (const auto& [h, m] : g_open)
        if (m->pid == pid && m->serial == *serial) return TESSMUX_ERR_BUSY;

    auto m = std::make_unique<OpenModule>();
    m->serial = *serial;
    m->pid = pid;
    if (int r = load_settings(*serial, m->settings); r < 0) return int16_t(r);
    std::optional<double> scale;
    std::optional<uint64_t> seed;
    if (!env_time_scale(scale) || !env_seed(seed)) return TESSMUX_ERR_SYSTEM;
    m->seed = choose_seed(m->settings, seed);

    std::string dir;
    if (int r = state_dir(dir); r < 0) return int16_t(r);
    if (int r = m->owner.acquire(dir, *serial); r < 0) return int16_t(r);
    if (int r = m->state.open(dir, *serial, true); r < 0) return int16_t(r);
    if (int r = m->state.lock(m->settings, m->seed); r < 0) return int16_t(r);
    StateFile& s = *m->state.get();
    sync_clock(s, monotonic_ns());
    if (s.applied_hash != settings_hash(m->settings)) state_apply(s, m->settings);
    if (scale) s.time_scale = *scale;
    int16_t result = 0;
    if (s.unplugged) {
        result = TESSMUX_ERR_DEVICE;
    } else if (s.open_fail_left > 0) {
        --s.open_fail_left;
        result = TESSMUX_ERR_DEVICE;
    }
    m->state.unlock();
    if (result < 0) return result; // m's destructor releases the owner lock

    if (g_open.size() >= 1024) return TESSMUX_ERR_SYSTEM;
    while (g_open.count(g_next_handle))
        g_next_handle = g_next_handle >= kServiceHandleBase - 1 ? 1 : int16_t(g_next_handle + 1);
    int16_t handle = g_next_handle;
    g_next_handle = g_next_handle >= kServiceHandleBase - 1 ? 1 : int16_t(g_next_handle + 1);
    g_open[handle] = std::move(m);
    return handle;
}

int16_t sim_close(int16_t handle) {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_open.find(handle);
    if (it == g_open.end() || it->second->pid != getpid()) return TESSMUX_ERR_HANDLE;
    g_open.erase(it);
    return 0;
}

int16_t sim_set_loop(int32_t loop_count) {
    if (loop_count <= 0) return TESSMUX_ERR_ARGUMENT;
    std::lock_guard<std::mutex> guard(g_mutex);
    g_loop_count = loop_count;
    return 0;
}

int16_t sim_version(char* buffer) {
    if (!buffer) return TESSMUX_ERR_ARGUMENT;
    std::snprintf(buffer, 128, "Tessmux MCA library 1.0.0 (simulated modules)");
    return 0;
}

int16_t sim_adc(int16_t handle, Adc which, int16_t value) {
    if (value < 0 || value > 4095) return TESSMUX_ERR_ARGUMENT;
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        (which == Adc::Lld ? s.lld : which == Adc::Uld ? s.uld : s.zero) = value;
        return 0;
    });
}

int16_t sim_pha_preset(int16_t handle, int16_t memory, uint32_t preset, int16_t unit,
                       int16_t stop_mode) {
    if (!valid_memory(memory) || preset > 2000000000u || unit < 0 || unit > 8 || stop_mode < 0 ||
        stop_mode > 1)
        return TESSMUX_ERR_ARGUMENT;
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        if (s.data_mode == kModePha && s.pha_memory != memory) clear_data(s);
        s.pha_memory = memory;
        s.pha_preset = preset;
        s.pha_unit = unit;
        s.pha_stop_mode = stop_mode;
        if (s.data_mode == kModePha && s.acquiring && preset_reached(s)) s.acquiring = 0;
        return 0;
    });
}

int16_t sim_mcs_preset(int16_t handle, int16_t mode, int16_t memory, int16_t unit, int16_t dwell,
                       uint32_t preset_sweeps) {
    if (mode < 0 || mode > 1 || !valid_memory(memory) || unit < 0 || unit > 8 || dwell < 1 ||
        preset_sweeps > 2000000000u)
        return TESSMUX_ERR_ARGUMENT;
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        if (s.data_mode == kModeMcs && s.mcs_memory != memory) clear_data(s);
        s.mcs_mode = mode;
        s.mcs_memory = memory;
        s.mcs_unit = unit;
        s.mcs_dwell = dwell;
        s.mcs_preset = preset_sweeps;
        // A shorter dwell ends the current channel's dwell now.
        if (s.mcs_channel_elapsed_ns >= int64_t(dwell) * time_unit_ns(s, unit))
            s.mcs_channel_elapsed_ns = 0;
        if (s.data_mode == kModeMcs && s.acquiring && preset_reached(s)) s.acquiring = 0;
        return 0;
    });
}

int16_t sim_start(int16_t handle, int32_t mode) {
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        if (s.data_mode != mode) {
            clear_data(s);
            s.data_mode = mode;
        }
        if (preset_reached(s)) { // nothing left to do: the module reports stopped at once
            s.acquiring = 0;
            return 0;
        }
        if (!s.acquiring && s.unplug_after_ns >= 0)
            s.unplug_at_ns = s.now_ns + std::min<int64_t>(s.unplug_after_ns, INT64_MAX - s.now_ns);
        s.acquiring = 1;
        return 0;
    });
}

int16_t sim_stop(int16_t handle) {
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        s.acquiring = 0;
        s.unplug_at_ns = -1;
        return 0;
    });
}

int16_t sim_clear(int16_t handle) {
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        clear_data(s);
        return 0;
    });
}

int16_t sim_read(int16_t handle, int16_t count, uint32_t* buffer) {
    if (!buffer || count < 1 || count > kMaxChannels) return TESSMUX_ERR_ARGUMENT;
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        int memory = s.data_mode == kModeMcs ? s.mcs_memory : s.pha_memory;
        int n = std::min<int>(count, memory);
        std::memcpy(buffer, s.counts, size_t(n) * 4);
        if (count > n) std::memset(buffer + n, 0, size_t(count - n) * 4);
        return 0;
    });
}

int16_t sim_status(int16_t handle, int32_t* first, int32_t* second) {
    if (!first || !second) return TESSMUX_ERR_ARGUMENT;
    return with_module<int16_t>(handle, [&](StateFile& s) -> int16_t {
        if (s.data_mode == kModeMcs) {
            *first = clamp_i32(s.sweeps);
            *second = s.mcs_channel;
        } else {
            const int64_t unit = time_unit_ns(s, s.pha_unit);
            *first = clamp_i32(uint64_t(s.live_ns / unit));
            *second = clamp_i32(uint64_t(s.real_ns / unit));
        }
        return s.acquiring ? 0 : 1;
    });
}

int32_t sim_dead_time(int16_t handle) {
    return with_module<int32_t>(handle, [&](StateFile& s) -> int32_t {
        if (s.dead_time_fault > 0) return s.dead_time_fault;
        if (!s.acquiring) return 0;
        auto r = response_for(s);
        return int32_t(std::llround(1000.0 * dead_fraction(s, *r)));
    });
}

} // namespace

const Backend& sim_backend() {
    static const Backend b = {sim_open,       sim_close,      sim_set_loop, sim_version, sim_adc,
                              sim_pha_preset, sim_mcs_preset, sim_start,    sim_stop,    sim_clear,
                              sim_read,       sim_status,     sim_dead_time};
    return b;
}

} // namespace tessmux
