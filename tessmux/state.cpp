// SPDX-License-Identifier: Apache-2.0
#include "state.h"

#include "nuclides.h"
#include "tessmux.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tessmux {

namespace {

constexpr char kMagic[8] = {'T', 'M', 'X', 'S', 'T', 'A', 'T', 'E'};

bool is_pow2_memory(int32_t m) {
    return m >= 64 && m <= kMaxChannels && (m & (m - 1)) == 0;
}

bool in(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

int lock_fd(int fd, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

int checked_folder(const std::string& path, bool follow_links) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return TESSMUX_ERR_SYSTEM;
    struct stat sb {};
    if ((follow_links ? stat(path.c_str(), &sb) : lstat(path.c_str(), &sb)) != 0)
        return TESSMUX_ERR_SYSTEM;
    if (!S_ISDIR(sb.st_mode) || sb.st_uid != getuid()) return TESSMUX_ERR_SYSTEM;
    if ((sb.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return TESSMUX_ERR_SYSTEM;
    return 0;
}

} // namespace

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t time_unit_ns(const StateFile& s, int unit) {
    static const int64_t fixed[8] = {1000LL,     10000LL,     100000LL,     1000000LL,
                                     10000000LL, 100000000LL, 1000000000LL, 10000000000LL};
    if (unit >= 0 && unit < 8) return fixed[unit];
    if (unit == 8 && in(s.ext_clock_hz, 0.1, 1e6)) return std::llround(1e9 / s.ext_clock_hz);
    return 0;
}

uint32_t state_crc(const StateFile& s) {
    // CRC-32 (ISO-HDLC, as zlib computes it) over the file with the CRC field as zero.
    const auto* p = reinterpret_cast<const unsigned char*>(&s);
    const size_t crc_at = offsetof(StateFile, crc);
    uLong c = ::crc32(0L, p, uInt(crc_at));
    const unsigned char zero[4] = {0, 0, 0, 0};
    c = ::crc32(c, zero, 4);
    // The counts too: damage there would otherwise pass as acquired data.
    return uint32_t(::crc32(c, p + crc_at + 4, uInt(sizeof(StateFile) - crc_at - 4)));
}

bool state_valid(const StateFile& s, const char* serial) {
    if (std::memcmp(s.magic, kMagic, 8) != 0 || s.version != kStateVersion ||
        s.size != sizeof(StateFile) || s.crc != state_crc(s))
        return false;
    if (strnlen(s.serial, sizeof s.serial) == sizeof s.serial || std::strcmp(s.serial, serial))
        return false;
    if (s.source_count > kMaxSourceEntries || s.detector > 1 || s.source_in_bq > 1) return false;
    for (uint32_t i = 0; i < s.source_count; ++i) {
        const auto& e = s.source[i];
        if (strnlen(e.name, sizeof e.name) == sizeof e.name || !in(e.weight, 1e-300, 1e12))
            return false;
        auto c = canonical_source(e.name);
        if (!c || *c != e.name) return false;
    }
    if (!in(s.rate_cps, 0, 1e7) || !in(s.background_cps, 0, 1e6) || !in(s.dead_time_s, 0, 1e-3) ||
        !in(s.ext_clock_hz, 0.1, 1e6) || !in(s.time_scale, 0, 1e6))
        return false;
    if (s.open_fail_left < 0 || s.dead_time_fault < 0 || (s.unplugged != 0 && s.unplugged != 1))
        return false;
    if (s.now_ns < 0 || s.real_ns < 0 || s.live_ns < 0 || s.dead_ns < 0) return false;
    if (s.lld < 0 || s.lld > 4095 || s.uld < 0 || s.uld > 4095 || s.zero < 0 || s.zero > 4095)
        return false;
    if (!is_pow2_memory(s.pha_memory) || !is_pow2_memory(s.mcs_memory)) return false;
    if (s.pha_unit < 0 || s.pha_unit > 8 || s.mcs_unit < 0 || s.mcs_unit > 8) return false;
    if (s.pha_stop_mode < 0 || s.pha_stop_mode > 1 || s.pha_preset > 2000000000u) return false;
    if (s.mcs_mode < 0 || s.mcs_mode > 1 || s.mcs_dwell < 1 || s.mcs_preset > 2000000000u)
        return false;
    if ((s.data_mode != kModePha && s.data_mode != kModeMcs) || s.acquiring < 0 || s.acquiring > 1)
        return false;
    if (s.mcs_channel < 0 || s.mcs_channel >= s.mcs_memory || s.mcs_channel_elapsed_ns < 0 ||
        s.mcs_channel_elapsed_ns >= int64_t(s.mcs_dwell) * time_unit_ns(s, s.mcs_unit))
        return false;
    return true;
}

void state_apply(StateFile& s, const ModuleSettings& settings) {
    std::memset(s.source, 0, sizeof s.source);
    s.source_count = 0;
    for (const auto& e : settings.source) {
        if (s.source_count >= kMaxSourceEntries || e.name.size() >= sizeof s.source[0].name) break;
        auto& slot = s.source[s.source_count++];
        std::memcpy(slot.name, e.name.c_str(), e.name.size() + 1);
        slot.weight = e.weight;
    }
    s.detector = uint32_t(settings.detector);
    s.rate_cps = settings.rate_cps;
    s.source_in_bq = settings.source_in_bq ? 1 : 0;
    s.background_cps = settings.background_cps;
    s.dead_time_s = settings.dead_time_us * 1e-6;
    s.ext_clock_hz = settings.ext_clock_hz;
    s.time_scale = settings.time_scale;
    s.open_fail_left = settings.open_fail;
    s.dead_time_fault = settings.dead_time_fault;
    s.unplugged = 0;
    s.unplug_after_ns =
        settings.unplug_after_s < 0 ? -1 : std::llround(settings.unplug_after_s * 1e9);
    s.unplug_at_ns = -1;
    s.applied_hash = settings_hash(settings);
    // The MCS position must stay inside a dwell whose length may have changed with the clock.
    int64_t dwell_ns = int64_t(s.mcs_dwell) * time_unit_ns(s, s.mcs_unit);
    if (s.mcs_channel_elapsed_ns >= dwell_ns) s.mcs_channel_elapsed_ns = 0;
}

ModuleSettings state_settings(const StateFile& s) {
    ModuleSettings m;
    m.source.clear();
    for (uint32_t i = 0; i < s.source_count && i < kMaxSourceEntries; ++i)
        m.source.push_back({s.source[i].name, s.source[i].weight});
    m.rate_cps = s.rate_cps;
    m.source_in_bq = s.source_in_bq != 0;
    m.background_cps = s.background_cps;
    m.detector = Detector(s.detector);
    m.dead_time_us = s.dead_time_s * 1e6;
    m.time_scale = s.time_scale;
    m.ext_clock_hz = s.ext_clock_hz;
    m.open_fail = s.open_fail_left;
    m.dead_time_fault = s.dead_time_fault;
    m.unplug_after_s = s.unplug_after_ns < 0 ? -1 : double(s.unplug_after_ns) * 1e-9;
    return m;
}

void state_init(StateFile& s, const std::string& serial, const ModuleSettings& settings,
                uint64_t seed) {
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.magic, kMagic, 8);
    s.version = kStateVersion;
    s.size = sizeof(StateFile);
    std::snprintf(s.serial, sizeof s.serial, "%s", serial.c_str());
    s.lld = 300;
    s.uld = 4000;
    s.zero = 2770;
    s.pha_memory = 4096;
    s.pha_unit = 6;
    s.pha_stop_mode = 1;
    s.pha_preset = 1000;
    s.mcs_mode = 0;
    s.mcs_memory = 4096;
    s.mcs_unit = 6;
    s.mcs_dwell = 100;
    s.mcs_preset = 100;
    s.data_mode = kModePha;
    state_apply(s, settings);
    // Each module draws its own numbers: the seed is mixed with the serial number.
    uint64_t mix = seed;
    for (unsigned char c : serial) mix = (mix ^ c) * 1099511628211ULL;
    s.rng = rng_seed(mix);
    s.wall_ref_ns = monotonic_ns();
    s.crc = state_crc(s);
}

int state_dir(std::string& out) {
    const char* explicit_dir = std::getenv("TESSMUX_STATE_DIR");
    if (explicit_dir && *explicit_dir) {
        out = explicit_dir;
        return checked_folder(out, true);
    }
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        out = std::string(xdg) + "/tessmux";
        return checked_folder(out, false);
    }
    // The shared temporary folder: anyone may have made "tessmux-<uid>" there first (another
    // user's folder, a link, a file), and then no module would open. A private folder in the
    // user's home takes its place, so that every process of the user still meets the same modules.
    const char* tmp = std::getenv("TMPDIR");
    out = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessmux-" + std::to_string(getuid());
    if (checked_folder(out, false) == 0) return 0;
    const std::string taken = out;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (cache && *cache == '/') {
        base = cache;
    } else if (home && *home == '/') {
        base = std::string(home) + "/.cache";
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) base.clear();
    }
    if (base.empty()) {
        out = taken;
        return TESSMUX_ERR_SYSTEM;
    }
    out = base + "/tessmux";
    return checked_folder(out, false);
}

std::string unusable_shared_folder() {
    if (const char* e = std::getenv("TESSMUX_STATE_DIR"); e && *e) return {};
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return {};
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/tessmux-" + std::to_string(getuid());
    struct stat sb {};
    if (lstat(path.c_str(), &sb) != 0) return {};
    if (S_ISDIR(sb.st_mode) && sb.st_uid == getuid()) return {};
    return path;
}

ModuleState::~ModuleState() {
    close();
}

void ModuleState::close() {
    shadowValid_ = false;
    if (st_) munmap(st_, sizeof(StateFile));
    if (fd_ >= 0) ::close(fd_);
    st_ = nullptr;
    fd_ = -1;
}

int ModuleState::open(const std::string& dir, const std::string& serial, bool create) {
    close();
    serial_ = serial;
    const std::string path = dir + "/" + serial + ".state";
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0600);
    struct stat sb {};
    if (fd >= 0 && (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != getuid())) {
        ::close(fd);
        fd = -1;
        errno = ELOOP;
    }
    if (fd < 0 && create && (errno == ELOOP || errno == EACCES || errno == EISDIR)) {
        // Not a state file of ours (a link, a folder, someone else's file): replace it.
        if (unlink(path.c_str()) != 0 && rmdir(path.c_str()) != 0) return TESSMUX_ERR_SYSTEM;
        fd = ::open(path.c_str(), flags | O_EXCL, 0600);
    }
    if (fd < 0) return errno == ENOENT ? TESSMUX_ERR_NOT_FOUND : TESSMUX_ERR_SYSTEM;
    // A file put in place by someone else (a copy, an editor) may carry wider permissions.
    if (fstat(fd, &sb) != 0 || ((sb.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return TESSMUX_ERR_SYSTEM;
    }
    if (lock_fd(fd, F_WRLCK, true) != 0) {
        ::close(fd);
        return TESSMUX_ERR_SYSTEM;
    }
    bool ok = fstat(fd, &sb) == 0 &&
              (sb.st_size == off_t(sizeof(StateFile)) || ftruncate(fd, sizeof(StateFile)) == 0);
    lock_fd(fd, F_UNLCK, false);
    if (!ok) {
        ::close(fd);
        return TESSMUX_ERR_SYSTEM;
    }
    void* p = mmap(nullptr, sizeof(StateFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return TESSMUX_ERR_SYSTEM;
    }
    fd_ = fd;
    st_ = static_cast<StateFile*>(p);
    return 0;
}

int ModuleState::lock(const ModuleSettings& settings, uint64_t seed) {
    if (!st_ || lock_fd(fd_, F_WRLCK, true) != 0) return TESSMUX_ERR_SYSTEM;
    // Someone outside the library may have truncated the file; touching the mapping beyond
    // its end would fault, so the size is restored first (the lost part reads as zero, which
    // the validity check below catches).
    struct stat sb {};
    if (fstat(fd_, &sb) != 0 ||
        (sb.st_size != off_t(sizeof(StateFile)) && ftruncate(fd_, sizeof(StateFile)) != 0)) {
        lock_fd(fd_, F_UNLCK, false);
        return TESSMUX_ERR_SYSTEM;
    }
    // A state exactly as this process left it was valid then; anything else is checked whole.
    if (!unchangedSinceUnlock() && !state_valid(*st_, serial_.c_str()))
        state_init(*st_, serial_, settings, seed);
    return 0;
}

bool ModuleState::unchangedSinceUnlock() const {
    return shadowValid_ && std::memcmp(st_, shadow_.get(), sizeof(StateFile)) == 0;
}

void ModuleState::unlock() {
    if (!st_) return;
    // The CRC only when the state changed: a copy compares in microseconds, the CRC of the
    // counts takes longer.
    if (!unchangedSinceUnlock()) {
        st_->crc = state_crc(*st_);
        if (!shadow_) shadow_ = std::make_unique<unsigned char[]>(sizeof(StateFile));
        std::memcpy(shadow_.get(), st_, sizeof(StateFile));
        shadowValid_ = true;
    }
    lock_fd(fd_, F_UNLCK, false);
}

int OwnerLock::acquire(const std::string& dir, const std::string& serial) {
    release();
    const std::string path = dir + "/" + serial + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return TESSMUX_ERR_SYSTEM;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int r;
    while ((r = fcntl(fd, F_SETLK, &fl)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        int e = errno;
        ::close(fd);
        return (e == EACCES || e == EAGAIN) ? TESSMUX_ERR_BUSY : TESSMUX_ERR_SYSTEM;
    }
    fd_ = fd;
    return 0;
}

void OwnerLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int owner_pid(const std::string& dir, const std::string& serial) {
    const std::string path = dir + "/" + serial + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int r = fcntl(fd, F_GETLK, &fl);
    ::close(fd);
    if (r != 0) return -1;
    return fl.l_type == F_UNLCK ? 0 : int(fl.l_pid);
}

std::vector<std::string> list_state_files(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        const std::string ext = ".state";
        if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext))
            continue;
        auto serial = normalise_serial(name.substr(0, name.size() - ext.size()));
        if (serial && *serial == name.substr(0, name.size() - ext.size())) out.push_back(*serial);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace tessmux
