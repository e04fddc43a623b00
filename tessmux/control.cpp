// SPDX-License-Identifier: Apache-2.0
#include "control.h"

#include "model.h"
#include "settings_env.h"
#include "tessmux.h"

namespace tessmux {

int with_state(const std::string& serial, bool create, const std::function<int(StateFile&)>& f,
               std::string& error) {
    ModuleSettings settings;
    std::string why;
    if (int r = load_settings(serial, settings, &why); r < 0) {
        // A module that exists keeps working without a configuration entry.
        if (create || r != TESSMUX_ERR_NOT_FOUND) {
            error = why;
            return r;
        }
    }
    std::optional<uint64_t> seed;
    if (!env_seed(seed)) {
        error = "TESSMUX_SEED is not an unsigned integer";
        return TESSMUX_ERR_SYSTEM;
    }
    std::string dir;
    if (int r = state_dir(dir); r < 0) {
        error = "state folder " + dir + " is not usable";
        return r;
    }
    ModuleState state;
    if (int r = state.open(dir, serial, create); r < 0) {
        error = r == TESSMUX_ERR_NOT_FOUND ? "no module " + serial + " in " + dir
                                           : "cannot open the state of " + serial;
        return r;
    }
    if (int r = state.lock(settings, choose_seed(settings, seed)); r < 0) {
        error = "cannot lock the state of " + serial;
        return r;
    }
    sync_clock(*state.get(), monotonic_ns());
    int result = f(*state.get());
    state.unlock();
    return result;
}

} // namespace tessmux
