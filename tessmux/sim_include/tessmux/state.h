// SPDX-License-Identifier: Apache-2.0
// The state of a simulated module, kept outside the process: one file per module in the state
// folder, mapped into every process that works on it. A short lock (an open-file-description
// lock on the state file) guards each operation; a separate owner lock (a POSIX record lock on
// "<SERIAL>.lock", held while a process has the module open) makes opening exclusive and is
// released by the kernel when the process ends, however it ends.
//
// The file is private to this library: host byte order, fixed layout, identified by its magic,
// version and size and guarded by a CRC over the whole file, counts included. A file that fails
// these checks (corrupt, truncated, foreign) is replaced by a fresh module state. The file is the
// user's alone (mode 0600), also when it was put there by someone else.
#pragma once

#include "config.h"
#include "rng.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessmux {

constexpr int kMaxChannels = 8192;
constexpr int kMaxSourceEntries = 8;
constexpr uint32_t kStateVersion = 2; // 2: the CRC covers the counts

enum : int32_t { kModePha = 1, kModeMcs = 2 };

struct StateSource {
    char name[16]; // canonical nuclide or chain name, NUL-terminated
    double weight;
};

struct StateFile {
    char magic[8]; // "TMXSTATE"
    uint32_t version;
    uint32_t size;
    uint32_t crc;          // CRC-32 of the whole file, counts included, with this field taken as 0
    uint32_t source_in_bq; // 1: source weights are activities in Bq
    char serial[16];

    // Settings (from the configuration, or changed by tessmuxctl).
    uint64_t applied_hash; // settings_hash of the configuration last applied
    StateSource source[kMaxSourceEntries];
    uint32_t source_count;
    uint32_t detector;
    double rate_cps;
    double background_cps;
    double dead_time_s;
    double ext_clock_hz;

    // Faults.
    int32_t open_fail_left;
    int32_t dead_time_fault;
    int32_t unplugged;
    int32_t reserved1;
    int64_t unplug_after_ns; // < 0: none armed
    int64_t unplug_at_ns;    // module time at which the module drops out; < 0: none

    // Clock: module time advances with CLOCK_MONOTONIC times time_scale, or only by hand when
    // time_scale is 0.
    double time_scale;
    int64_t wall_ref_ns; // monotonic time of the last update
    int64_t now_ns;      // module time of the last update

    RngState rng;

    // ADC.
    int32_t lld, uld, zero;
    // PHA preset.
    int32_t pha_memory, pha_unit, pha_stop_mode;
    uint32_t pha_preset;
    // MCS preset.
    int32_t mcs_mode, mcs_memory, mcs_unit, mcs_dwell;
    uint32_t mcs_preset;

    // Acquisition.
    int32_t data_mode; // kModePha or kModeMcs: what the memory holds
    int32_t acquiring;
    int64_t real_ns, live_ns, dead_ns; // PHA times
    uint64_t sweeps;
    int32_t mcs_channel;
    int32_t reserved2;
    int64_t mcs_channel_elapsed_ns;
    uint64_t total_counts; // events stored since the last clear

    uint32_t counts[kMaxChannels];
};

static_assert(sizeof(StateSource) == 24);
static_assert(offsetof(StateFile, counts) % 8 == 0);
static_assert(sizeof(StateFile) == offsetof(StateFile, counts) + 4 * kMaxChannels);

// Nanoseconds of one time unit 0..8 (8 = EXT, from the module's external clock); 0 if unknown.
int64_t time_unit_ns(const StateFile& s, int unit);

uint32_t state_crc(const StateFile& s);
bool state_valid(const StateFile& s, const char* serial);

// Fills s with a fresh module: settings applied, defaults of the status record, stopped.
void state_init(StateFile& s, const std::string& serial, const ModuleSettings& settings,
                uint64_t seed);

// Copies configuration settings into s (source, detector, rates, clock, faults) and re-arms
// the faults. Acquisition data stays.
void state_apply(StateFile& s, const ModuleSettings& settings);

ModuleSettings state_settings(const StateFile& s);

// The state folder: $TESSMUX_STATE_DIR, else $XDG_RUNTIME_DIR/tessmux, else
// ${TMPDIR:-/tmp}/tessmux-<uid>, and when that one is not this user's own folder (another user
// made it first, or a link or file stands there) $XDG_CACHE_HOME/tessmux or ~/.cache/tessmux.
// Created with mode 0700 when missing; an existing folder must be a directory owned by this
// user (its group and other permissions are removed). Returns 0 or a TESSMUX_ERR_ code.
int state_dir(std::string& out);
// The shared temporary folder when the state folder would be it but it is not usable (another
// user's folder, a link, a file): what `tessmuxctl check` names; empty otherwise.
std::string unusable_shared_folder();

int64_t monotonic_ns();

// One mapped state file.
class ModuleState {
public:
    ModuleState() = default;
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;
    ~ModuleState();

    // Opens (creating when asked) the state file of serial in dir and maps it. A file of the
    // wrong size or kind is replaced. Returns 0 or a TESSMUX_ERR_ code.
    int open(const std::string& dir, const std::string& serial, bool create);
    void close();

    // Short exclusive lock; after lock() the state is valid (a bad one was re-initialised with
    // settings and seed). unlock() refreshes the CRC.
    int lock(const ModuleSettings& settings, uint64_t seed);
    void unlock();

    StateFile* get() { return st_; }
    const std::string& serial() const { return serial_; }

private:
    bool unchangedSinceUnlock() const;

    int fd_ = -1;
    StateFile* st_ = nullptr;
    std::string serial_;
    // The state as this process last unlocked it (valid, with its CRC).
    std::unique_ptr<unsigned char[]> shadow_;
    bool shadowValid_ = false;
};

// Owner lock of a module, held while a process has it open.
class OwnerLock {
public:
    OwnerLock() = default;
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;
    ~OwnerLock() { release(); }
    int acquire(const std::string& dir, const std::string& serial);
    void release();
    // Forgets the descriptor without closing it (in a forked child, where the lock is not held).
    void abandon() { fd_ = -1; }

private:
    int fd_ = -1;
};

// Pid of the process that has the module open, 0 when nobody does, negative on error.
int owner_pid(const std::string& dir, const std::string& serial);

// Serials of the state files in dir.
std::vector<std::string> list_state_files(const std::string& dir);

} // namespace tessmux
