// SPDX-License-Identifier: Apache-2.0
#include "persist.h"

#include <cstdio>
#include <ctime>

namespace tessmuxd {

tessmux::SavedLoad ModuleStore::load(const std::string& serial, tessmux::SavedModule& out,
                                     std::string& reason) const {
    const std::string path = tessmux::saved_module_path(dir_, serial);
    const tessmux::SavedLoad r = tessmux::read_saved_module(path, serial, out, reason);
    if (r == tessmux::SavedLoad::Refused) {
        const std::string aside = path + ".damaged";
        if (std::rename(path.c_str(), aside.c_str()) == 0) reason += " (kept as " + aside + ")";
    }
    return r;
}

int ModuleStore::save(tessmux::SavedModule& m) const {
    m.saved_at = int64_t(std::time(nullptr));
    return tessmux::write_saved_module(tessmux::saved_module_path(dir_, m.serial), m);
}

} // namespace tessmuxd
