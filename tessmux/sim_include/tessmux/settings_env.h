// SPDX-License-Identifier: Apache-2.0
// Where a module's settings come from: the configuration file named by TESSMUX_CONFIG, or the
// built-in defaults; and the environment's overrides (TESSMUX_TIME_SCALE, TESSMUX_SEED).
#pragma once

#include "config.h"

#include <optional>
#include <string>

namespace tessmux {

// The device file: $TESSMUX_CONFIG, else the user's own ($XDG_CONFIG_HOME, else ~/.config,
// /tessmux/tessmux.conf) when it exists (for_writing: also when it does not); "" = none, every
// serial opens a simulated module with the defaults.
std::string config_path(bool for_writing);

// Settings of the module with this (normalised) serial. Returns 0, TESSMUX_ERR_NOT_FOUND when a
// configuration exists and lists neither the serial nor [module *], or TESSMUX_ERR_SYSTEM when
// the file cannot be read or parsed (error then says why).
int load_settings(const std::string& serial, ModuleSettings& out, std::string* error = nullptr);

// TESSMUX_TIME_SCALE: nothing when unset or empty; false when set but not valid.
bool env_time_scale(std::optional<double>& out);
// TESSMUX_SEED: nothing when unset or empty; false when set but not an unsigned integer.
bool env_seed(std::optional<uint64_t>& out);

// The seed of a new module state: TESSMUX_SEED, else the configured seed, else random.
uint64_t choose_seed(const ModuleSettings& settings, const std::optional<uint64_t>& env);

} // namespace tessmux
