// SPDX-License-Identifier: Apache-2.0
#include "acq/module_info.h"

#include "tessmux/config.h"
#include "tessmux/settings_env.h"

#include <cstdio>

namespace acq {

std::optional<double> estimatedDeadTimeUs(std::string_view serial) {
    // The serial as the device library reads it when it opens the module: a serial it would not
    // open has no settings here either.
    const auto normal = tessmux::normalise_serial(serial);
    if (!normal) return std::nullopt;
    tessmux::ModuleSettings settings;
    if (tessmux::load_settings(*normal, settings) != 0) return std::nullopt;
    if (settings.backend != tessmux::ModuleSettings::Backend::Serial) return std::nullopt;
    return settings.dead_time_us;
}

std::string liveTimeNote(double deadTimeUs) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", deadTimeUs);
    return std::string("Live time is estimated: real time less ") + number +
           " \xC2\xB5s per event (the detector reports no dead time)";
}

std::string liveTimeNoteFor(std::string_view serial) {
    const auto us = estimatedDeadTimeUs(serial);
    return us ? liveTimeNote(*us) : std::string();
}

} // namespace acq
