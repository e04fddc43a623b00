// SPDX-License-Identifier: Apache-2.0
// What the benchmarks of the device service share: the processor time another process has used
// so far (user + system, from /proc), the service's process id, and a PHA acquisition over the
// whole scale started on an open module.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "tessmux/tessmux.h"

inline double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The process id of the device service of the state folder STATE (its lock file holds it).
inline pid_t service_pid(const std::string& state) {
    pid_t pid = 0;
    std::ifstream(state + "/tessmuxd.lock") >> pid;
    return pid;
}

// Clears the module and starts it over its whole scale, 4096 channels, without a preset.
inline void start_full_scale(int16_t h) {
    Adc_Lld_Dll(h, 0);
    Adc_Uld_Dll(h, 4095);
    Mca_Preset_Dll(h, 4096, 0, 6, 0);
    Mca_Clr_Dll(h);
    Mca_Start_Dll(h);
}
