// SPDX-License-Identifier: Apache-2.0
// A sound-card module's pulse settings kept in its device file entry, so that the module opened
// again (by this program, another one, or after its link was lost) keeps what the user set up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace acq {

struct SoundCardSettings {
    bool negative = false;
    double threshold = 0; // % of full scale
    double gain = 1;      // full scale = 4096 x gain
    double shapeTolerance = 0.15;
};

// The device file text with the settings written into the entry [module SERIAL] (its polarity,
// threshold, gain and shape_tolerance lines replaced where they are, added at the end of the
// entry where they are not; every other line kept as it was). Nothing, with the reason, when the
// serial is not valid, the text has no such entry, or the result would not read back as a sound
// card with these settings.
std::optional<std::string> withSoundCardSettings(std::string_view text, std::string_view serial,
                                                 const SoundCardSettings& settings,
                                                 std::string& error);

// The same on the device file the library reads (TESSMUX_CONFIG, else the user's), replaced
// whole (a new file renamed over it). False with the reason.
bool storeSoundCardSettings(std::string_view serial, const SoundCardSettings& settings,
                            std::string& error);

} // namespace acq
