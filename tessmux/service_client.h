// SPDX-License-Identifier: Apache-2.0
// The library's requests to the device service for modules of a real backend.
#pragma once

#include "backend.h"
#include "tessmux/config.h"
#include "tessmux/tessmux_audio.h"

#include <string>

namespace tessmux {

// Opens a real module through the service (started when none answers). Returns a handle at or
// above kServiceHandleBase, or a negative result; service_last_reason() then says why.
int16_t service_open(const std::string& serial, const ModuleSettings& settings);
std::string service_last_reason();
// The service's status text of an open module (identification, link counters).
std::string service_info(int16_t handle);
// The service's status text of a module it holds, asked without opening it (for tessmuxctl);
// "" when no service runs or it does not hold the module.
std::string service_module_status(const std::string& serial);
// A sound-card module's view (pulses, settings, counters) and its run-time pulse settings:
// 0 or a negative result (TESSMUX_ERR_ARGUMENT for a module of another backend).
int16_t service_audio_view(int16_t handle, TessmuxAudioView& view);
int16_t service_audio_set(int16_t handle, const TessmuxAudioSettings& settings);
// The calls on an open handle (open, loop count and version are not used).
const Backend& service_backend();

} // namespace tessmux
