// SPDX-License-Identifier: Apache-2.0
// What the device service keeps of a real module on the disk, so that a new service (after the
// old one was killed or crashed) takes its acquisition back: histogram, times, presets,
// discriminators and whether it acquired. One file per module in the state folder,
// "<serial>.saved", replaced whole (temporary file, flush, rename), never edited in place.
//
// Layout (little-endian, 424 + 4 x N bytes):
//   0    8 bytes   "TSXSAVED"
//   8    uint32    version (1)
//   12   uint32    N, the channels stored (1..8192)
//   16   16 bytes  serial, NUL-filled
//   32   256 bytes device path, NUL-filled
//   288  16 bytes  output ("events" or "spectrum"), NUL-filled
//   304  12 int32  lld, uld, zero, PHA memory, PHA unit, PHA stop mode, MCS mode, MCS memory,
//                  MCS unit, MCS dwell, data mode, MCS channel
//   352  uint32    PHA preset; uint32 MCS preset; uint32 flags (bit 0: acquiring);
//                  uint32 a sound card's sample rate (0: not a sound card)
//   368  int64     real time (ns); int64 time into the MCS dwell (ns)
//   384  uint64    events the device processed (dead time); uint64 MCS sweeps
//   400  float64   dead time per event (ns)
//   408  int64     when it was written, seconds since 1970 (UTC)
//   416  int64     a sound card's dead time (ns): its blocked samples (0 for other devices)
//   424  N uint32  counts
//   end  uint32    CRC-32 (IEEE) of everything before it
// A file of another size, magic, version or checksum, or with a value no module can have, is
// refused whole with the reason: a histogram is restored exactly or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessmux {

struct SavedModule {
    std::string serial, device, output;
    int32_t lld = 0, uld = 4095, zero = 2770;
    int32_t pha_memory = 4096, pha_unit = 6, pha_stop_mode = 1;
    int32_t mcs_mode = 0, mcs_memory = 1024, mcs_unit = 3, mcs_dwell = 1;
    int32_t data_mode = 1, mcs_channel = 0;
    uint32_t pha_preset = 0, mcs_preset = 0;
    bool acquiring = false;
    int64_t real_ns = 0, mcs_elapsed_ns = 0;
    uint64_t events_seen = 0, sweeps = 0;
    double dead_time_ns = 0;
    uint32_t audio_rate = 0; // a sound card's sample rate; 0 for other devices
    int64_t blocked_ns = 0;  // a sound card's dead time
    int64_t saved_at = 0;
    std::vector<uint32_t> counts;
};

std::vector<uint8_t> encode_saved_module(const SavedModule& m);
// False with the reason when the bytes are not a complete, sound saved module.
bool decode_saved_module(std::span<const uint8_t> bytes, SavedModule& out, std::string& reason);

// "<state folder>/<serial>.saved"
std::string saved_module_path(const std::string& state_dir, const std::string& serial);

// Replaces the file at path with m: a temporary file beside it, flushed, renamed over it. Returns
// 0 or the errno of the failure (path is then left as it was).
int write_saved_module(const std::string& path, const SavedModule& m);

enum class SavedLoad { Missing, Loaded, Refused };
// Reads the file at path; Refused with the reason when it is there but cannot be used (damaged,
// another module's, unreadable).
SavedLoad read_saved_module(const std::string& path, const std::string& serial, SavedModule& out,
                            std::string& reason);

} // namespace tessmux
