// SPDX-License-Identifier: Apache-2.0
// The device service's modules on the disk: each module's histogram, times, presets and
// acquiring state in the state folder, so that a service that was killed or crashed leaves them
// to the next one. Saved at most once a second while something changes, and at once when an
// acquisition stops, a program closes the module and the service ends.
#pragma once

#include "tessmux/saved_module.h"

#include <cstdint>
#include <string>

namespace tessmuxd {

class ModuleStore {
public:
    explicit ModuleStore(std::string dir) : dir_(std::move(dir)) {}

    // The module's saved state: Missing, Loaded into out, or Refused with the reason. A refused
    // file is set aside as "<serial>.saved.damaged" (for a look by hand; never guessed from), so
    // that the module's next saves do not overwrite it.
    tessmux::SavedLoad load(const std::string& serial, tessmux::SavedModule& out,
                            std::string& reason) const;

    // Whether a save is due: something changed and a second passed since the last one, or at
    // once when forced.
    static bool due(bool changed, int64_t last_ns, int64_t now_ns, bool force) {
        return changed && (force || last_ns == 0 || now_ns - last_ns >= 1000000000LL);
    }

    // Writes it (saved_at stamped now); 0 or the errno of the failure.
    int save(tessmux::SavedModule& m) const;

    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

} // namespace tessmuxd
