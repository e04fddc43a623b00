// SPDX-License-Identifier: Apache-2.0
#include "tessmux/saved_module.h"

#include "tessmux/crc32.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessmux {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'X', 'S', 'A', 'V', 'E', 'D'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeader = 424;
constexpr uint32_t kMaxChannels = 8192;
constexpr int kModePha = 1, kModeMcs = 2;

template <class T> void put(std::vector<uint8_t>& b, size_t at, T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof v);
    for (size_t i = 0; i < sizeof(T); ++i)
        b[at + i] = raw[i]; // the suite's hosts are little-endian
}

template <class T> T get(std::span<const uint8_t> b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

void put_text(std::vector<uint8_t>& b, size_t at, size_t size, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), std::min(s.size(), size - 1));
}

std::string get_text(std::span<const uint8_t> b, size_t at, size_t size) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, size));
}

bool memory_ok(int32_t m) {
    return m >= 64 && m <= int32_t(kMaxChannels) && (m & (m - 1)) == 0;
}

// Why the values cannot be a module's ("" when they can).
std::string problem(const SavedModule& m) {
    auto range = [](const char* what, int64_t v, int64_t lo, int64_t hi) -> std::string {
        if (v >= lo && v <= hi) return {};
        return std::string(what) + " " + std::to_string(v) + " out of range";
    };
    for (const std::string& p :
         {range("LLD", m.lld, 0, 4095), range("ULD", m.uld, 0, 4095),
          range("ZERO", m.zero, 0, 4095), range("PHA time unit", m.pha_unit, 0, 8),
          range("stop mode", m.pha_stop_mode, 0, 1), range("MCS mode", m.mcs_mode, 0, 1),
          range("MCS time unit", m.mcs_unit, 0, 8), range("MCS dwell", m.mcs_dwell, 1, 32767),
          range("PHA preset", m.pha_preset, 0, 2000000000),
          range("MCS preset", m.mcs_preset, 0, 2000000000),
          range("real time", m.real_ns, 0, INT64_MAX),
          range("MCS dwell time", m.mcs_elapsed_ns, 0, INT64_MAX),
          range("sample rate", m.audio_rate, 0, 1000000),
          range("blocked time", m.blocked_ns, 0, m.real_ns)})
        if (!p.empty()) return p;
    if (!memory_ok(m.pha_memory)) return "PHA memory " + std::to_string(m.pha_memory);
    if (!memory_ok(m.mcs_memory)) return "MCS memory " + std::to_string(m.mcs_memory);
    if (m.data_mode != kModePha && m.data_mode != kModeMcs)
        return "data mode " + std::to_string(m.data_mode);
    if (m.mcs_channel < 0 || m.mcs_channel >= m.mcs_memory)
        return "MCS channel " + std::to_string(m.mcs_channel) + " outside its memory";
    if (!std::isfinite(m.dead_time_ns) || m.dead_time_ns < 0 || m.dead_time_ns > 1e6)
        return "dead time per event not a time";
    if (m.output != "events" && m.output != "spectrum" && !m.output.empty())
        return "output '" + m.output + "'";
    return {};
}

} // namespace

std::vector<uint8_t> encode_saved_module(const SavedModule& m) {
    const uint32_t n = uint32_t(std::clamp<size_t>(m.counts.size(), 1, kMaxChannels));
    std::vector<uint8_t> b(kHeader + 4 * size_t(n) + 4, 0);
    std::memcpy(b.data(), kMagic, sizeof kMagic);
    put<uint32_t>(b, 8, kVersion);
    put<uint32_t>(b, 12, n);
    put_text(b, 16, 16, m.serial);
    put_text(b, 32, 256, m.device);
    put_text(b, 288, 16, m.output);
    const int32_t ints[12] = {m.lld,      m.uld,           m.zero,      m.pha_memory,
                              m.pha_unit, m.pha_stop_mode, m.mcs_mode,  m.mcs_memory,
                              m.mcs_unit, m.mcs_dwell,     m.data_mode, m.mcs_channel};
    for (size_t i = 0; i < 12; ++i) put<int32_t>(b, 304 + 4 * i, ints[i]);
    put<uint32_t>(b, 352, m.pha_preset);
    put<uint32_t>(b, 356, m.mcs_preset);
    put<uint32_t>(b, 360, m.acquiring ? 1u : 0u);
    put<uint32_t>(b, 364, m.audio_rate);
    put<int64_t>(b, 368, m.real_ns);
    put<int64_t>(b, 376, m.mcs_elapsed_ns);
    put<uint64_t>(b, 384, m.events_seen);
    put<uint64_t>(b, 392, m.sweeps);
    put<double>(b, 400, m.dead_time_ns);
    put<int64_t>(b, 408, m.saved_at);
    put<int64_t>(b, 416, m.blocked_ns);
    for (uint32_t i = 0; i < n; ++i)
        put<uint32_t>(b, kHeader + 4 * i, i < m.counts.size() ? m.counts[i] : 0);
    const size_t crc_at = b.size() - 4;
    put<uint32_t>(b, crc_at, tessmux::crc32_ieee({b.data(), crc_at}));
    return b;
}

bool decode_saved_module(std::span<const uint8_t> b, SavedModule& out, std::string& reason) {
    if (b.size() < kHeader + 8 || std::memcmp(b.data(), kMagic, sizeof kMagic) != 0) {
        reason = "not a saved module";
        return false;
    }
    if (get<uint32_t>(b, 8) != kVersion) {
        reason = "saved by another version (" + std::to_string(get<uint32_t>(b, 8)) + ")";
        return false;
    }
    const uint32_t n = get<uint32_t>(b, 12);
    if (n < 1 || n > kMaxChannels || b.size() != kHeader + 4 * size_t(n) + 4) {
        reason = "cut short or of a wrong size";
        return false;
    }
    const size_t crc_at = b.size() - 4;
    if (tessmux::crc32_ieee(b.first(crc_at)) != get<uint32_t>(b, crc_at)) {
        reason = "damaged (checksum)";
        return false;
    }
    SavedModule m;
    m.serial = get_text(b, 16, 16);
    m.device = get_text(b, 32, 256);
    m.output = get_text(b, 288, 16);
    int32_t* ints[12] = {&m.lld,      &m.uld,           &m.zero,      &m.pha_memory,
                         &m.pha_unit, &m.pha_stop_mode, &m.mcs_mode,  &m.mcs_memory,
                         &m.mcs_unit, &m.mcs_dwell,     &m.data_mode, &m.mcs_channel};
    for (size_t i = 0; i < 12; ++i) *ints[i] = get<int32_t>(b, 304 + 4 * i);
    m.pha_preset = get<uint32_t>(b, 352);
    m.mcs_preset = get<uint32_t>(b, 356);
    const uint32_t flags = get<uint32_t>(b, 360);
    m.acquiring = (flags & 1u) != 0;
    m.real_ns = get<int64_t>(b, 368);
    m.mcs_elapsed_ns = get<int64_t>(b, 376);
    m.events_seen = get<uint64_t>(b, 384);
    m.sweeps = get<uint64_t>(b, 392);
    m.dead_time_ns = get<double>(b, 400);
    m.saved_at = get<int64_t>(b, 408);
    m.audio_rate = get<uint32_t>(b, 364);
    m.blocked_ns = get<int64_t>(b, 416);
    m.counts.resize(n);
    for (uint32_t i = 0; i < n; ++i) m.counts[i] = get<uint32_t>(b, kHeader + 4 * i);
    // A sound checksum says the bytes are as written, not that a service wrote them.
    if ((flags & ~1u) != 0) {
        reason = "unknown flags";
        return false;
    }
    if (const std::string p = problem(m); !p.empty()) {
        reason = "a value no module has (" + p + ")";
        return false;
    }
    out = std::move(m);
    return true;
}

std::string saved_module_path(const std::string& state_dir, const std::string& serial) {
    return state_dir + "/" + serial + ".saved";
}

int write_saved_module(const std::string& path, const SavedModule& m) {
    const std::vector<uint8_t> bytes = encode_saved_module(m);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    size_t done = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w > 0)
            done += size_t(w);
        else if (w < 0 && errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    const size_t slash = path.rfind('/');
    const int dir = ::open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the rename survives a power loss
        ::close(dir);
    }
    return 0;
}

SavedLoad read_saved_module(const std::string& path, const std::string& serial, SavedModule& out,
                            std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return SavedLoad::Missing;
        reason = path + ": " + std::strerror(errno);
        return SavedLoad::Refused;
    }
    struct stat st {};
    std::vector<uint8_t> bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_size <= off_t(kHeader + 4 * kMaxChannels + 4);
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (r <= 0) break;
            done += size_t(r);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (!ok) {
        reason = path + ": not a saved module";
        return SavedLoad::Refused;
    }
    std::string why;
    if (!decode_saved_module(bytes, out, why)) {
        reason = path + ": " + why;
        return SavedLoad::Refused;
    }
    if (out.serial != serial) {
        reason = path + ": holds module " + out.serial + ", not " + serial;
        return SavedLoad::Refused;
    }
    return SavedLoad::Loaded;
}

} // namespace tessmux
