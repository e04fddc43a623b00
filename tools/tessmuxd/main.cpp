// SPDX-License-Identifier: Apache-2.0
// tessmuxd: the per-user device service. It owns the real devices (serial-port spectrometers)
// and runs their acquisition — histogram, real and live time, presets, MCS sweeps, LLD/ULD/ZERO —
// so an acquisition goes on when the program that started it ends or crashes, and a program that
// opens the module again finds it as it was. libtessmux starts it on demand and forwards the
// device functions of real modules to it over a user-only Unix socket in the state folder.
//
// One thread, one poll loop: the listening socket, the clients, the devices and a 100 ms tick
// (presets, unplug and replug, MCS dwell, saving). A sound-card module (audio_device.h) captures
// in a thread of its own and wakes the loop when it found pulses; its clock is the samples
// captured. The service ends when its state folder is removed, on SIGTERM, SIGINT or SIGHUP, or
// after a minute with no client and no module holding data. Each module's state is kept in the
// state folder (persist.h): a service that was killed leaves the histogram and the running
// acquisition to the next one, which takes them back when a program opens the module.
#include "audio_device.h"
#include "persist.h"

#include "common/program_info.h"
#include "tessmux.h"
#include "tessmux/line_protocol.h"
#include "tessmux/rng.h"
#include "tessmux/serial_port.h"
#include "tessmux/service.h"
#include "tessmux/state.h"
#include "tessmux/tessmux_audio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tessmux;

constexpr int kMaxMemory = 8192;
constexpr int64_t kTickNs = 100000000;

// Nanoseconds of a time unit 0..8. A serial device has no external clock input: EXT counts
// milliseconds, as the simulated module's default external clock does.
int64_t unit_ns(int unit) {
    static const int64_t ns[9] = {1000,        10000,        100000,        1000000,  10000000,
                                  100000000LL, 1000000000LL, 10000000000LL, 1000000LL};
    return unit >= 0 && unit <= 8 ? ns[unit] : 1000000000LL;
}

bool valid_memory(int m) {
    return m >= 64 && m <= kMaxMemory && (m & (m - 1)) == 0;
}

int32_t clamp_i32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : int32_t(v);
}

struct Module {
    std::string serial;
    std::string device, profile, output;
    double dead_time_ns = 5000;
    int owner = -1; // client descriptor that has it open
    int16_t handle = 0;

    // Link.
    int fd = -1;
    bool connected = false;
    DeviceInfo info;
    std::string reason; // why the device is not connected
    LineFramer framer;
    LineStats stats;
    std::vector<uint16_t> heights;
    std::vector<uint32_t> last_spectrum; // spectrum output: the device's histogram last seen
    int64_t next_attempt_ns = 0;         // when to look for an unplugged device again
    int64_t slow_refusal_until_ns = 0;   // a port that did not answer is left alone until then
    int64_t disconnected_ns = 0;

    // Acquisition, as the simulated module keeps it.
    int32_t lld = 300, uld = 4000, zero = 2770;
    int32_t pha_memory = 4096, pha_unit = 6, pha_stop_mode = 1;
    uint32_t pha_preset = 0;
    int32_t mcs_mode = 0, mcs_memory = 1024, mcs_unit = 3, mcs_dwell = 1;
    uint32_t mcs_preset = 0;
    int32_t data_mode = kModePha;
    bool acquiring = false;
    int64_t last_ns = 0;
    int64_t real_ns = 0;
    uint64_t events_seen = 0; // events the device processed during the acquisition (dead time)
    uint64_t sweeps = 0;
    int32_t mcs_channel = 0;
    int64_t mcs_elapsed_ns = 0;
    std::vector<uint32_t> counts = std::vector<uint32_t>(kMaxMemory, 0);
    RngState rng = rng_seed(0x7e55u);

    // On the disk.
    bool changed = false;   // since the last save
    int64_t saved_ns = 0;   // when it was last saved
    std::string saved_note; // a saved state that was refused (why), or a failed save

    // A sound card (backend = audio): the capture, and the acquisition's clock in samples.
    bool is_audio = false;
    tessmuxd::AudioConfig audio_config;
    std::unique_ptr<tessmuxd::AudioDevice> audio;
    tessmuxd::AudioCounters audio_seen;       // the counters as last taken (kept while unplugged)
    int64_t sample_cursor = 0;                // the capture's sample the clock has reached
    int64_t blocked_seen = 0;                 // the capture's blocked samples up to sample_cursor
    std::deque<tessmuxd::AudioPulse> waiting; // accepted, their samples not yet settled
    int64_t acq_samples = 0;                  // samples of the acquisition's real time
    int64_t blocked_samples = 0;              // of them, blocked by pulses (dead time)
    uint64_t overruns_acquiring = 0;          // overruns during the acquisition (time not measured)

    int64_t samples_ns(int64_t n) const {
        const int64_t rate = audio_config.rate;
        return n / rate * 1000000000LL + n % rate * 1000000000LL / rate;
    }
    int64_t live_ns() const {
        if (is_audio) return std::max<int64_t>(0, real_ns - samples_ns(blocked_samples));
        const double dead = double(events_seen) * dead_time_ns;
        return dead >= double(real_ns) ? 0 : real_ns - int64_t(dead);
    }
    int memory() const { return data_mode == kModeMcs ? mcs_memory : pha_memory; }
    bool has_data() const {
        return acquiring || real_ns > 0 ||
               std::any_of(counts.begin(), counts.end(), [](uint32_t c) { return c != 0; });
    }
    void clear() {
        std::fill(counts.begin(), counts.end(), 0);
        real_ns = 0;
        events_seen = 0;
        acq_samples = 0;
        blocked_samples = 0;
        overruns_acquiring = 0;
        sweeps = 0;
        mcs_channel = 0;
        mcs_elapsed_ns = 0;
    }
    bool preset_reached() const {
        if (data_mode == kModeMcs) return mcs_preset > 0 && sweeps >= mcs_preset;
        if (pha_preset == 0) return false;
        const int64_t p = int64_t(pha_preset) * unit_ns(pha_unit);
        return (pha_stop_mode == 0 ? real_ns : live_ns()) >= p;
    }
};

int64_t now_ns() {
    return monotonic_ns();
}

volatile std::sig_atomic_t g_end = 0; // a termination signal came: save and end

SavedModule to_saved(const Module& m) {
    SavedModule s;
    s.serial = m.serial;
    s.device = m.device;
    s.output = m.output;
    s.lld = m.lld;
    s.uld = m.uld;
    s.zero = m.zero;
    s.pha_memory = m.pha_memory;
    s.pha_unit = m.pha_unit;
    s.pha_stop_mode = m.pha_stop_mode;
    s.mcs_mode = m.mcs_mode;
    s.mcs_memory = m.mcs_memory;
    s.mcs_unit = m.mcs_unit;
    s.mcs_dwell = m.mcs_dwell;
    s.data_mode = m.data_mode;
    s.mcs_channel = m.mcs_channel;
    s.pha_preset = m.pha_preset;
    s.mcs_preset = m.mcs_preset;
    s.acquiring = m.acquiring;
    s.real_ns = m.real_ns;
    s.mcs_elapsed_ns = m.mcs_elapsed_ns;
    s.events_seen = m.events_seen;
    s.sweeps = m.sweeps;
    s.dead_time_ns = m.dead_time_ns;
    if (m.is_audio) {
        s.audio_rate = uint32_t(m.audio_config.rate);
        s.blocked_ns = std::min(m.real_ns, m.samples_ns(m.blocked_samples));
    }
    s.counts = m.counts;
    return s;
}

// A saved module into a new one. Its clocks go on from now: the time while no service ran is
// not measured time.
void from_saved(const SavedModule& s, Module& m) {
    m.device = s.device;
    m.output = s.output;
    m.lld = s.lld;
    m.uld = s.uld;
    m.zero = s.zero;
    m.pha_memory = s.pha_memory;
    m.pha_unit = s.pha_unit;
    m.pha_stop_mode = s.pha_stop_mode;
    m.mcs_mode = s.mcs_mode;
    m.mcs_memory = s.mcs_memory;
    m.mcs_unit = s.mcs_unit;
    m.mcs_dwell = s.mcs_dwell;
    m.data_mode = s.data_mode;
    m.mcs_channel = s.mcs_channel;
    m.pha_preset = s.pha_preset;
    m.mcs_preset = s.mcs_preset;
    m.acquiring = s.acquiring;
    m.real_ns = s.real_ns;
    m.mcs_elapsed_ns = s.mcs_elapsed_ns;
    m.events_seen = s.events_seen;
    m.sweeps = s.sweeps;
    m.dead_time_ns = s.dead_time_ns;
    // A sound card's dead time goes on from its blocked samples at the saved rate (the open that
    // follows keeps them when the rate is still the same).
    m.is_audio = s.audio_rate > 0;
    if (m.is_audio) {
        m.audio_config.rate = int(s.audio_rate);
        m.blocked_samples = (s.blocked_ns / 1000000000LL) * s.audio_rate +
                            (s.blocked_ns % 1000000000LL) * s.audio_rate / 1000000000LL;
    }
    std::fill(m.counts.begin(), m.counts.end(), 0);
    std::copy_n(s.counts.begin(), std::min(s.counts.size(), m.counts.size()), m.counts.begin());
    m.last_ns = now_ns();
}

class Service {
public:
    int run(const std::string& dir, int ready_fd) {
        dir_ = dir;
        store_ = std::make_unique<tessmuxd::ModuleStore>(dir);
        lock_fd_ = ::open((dir + "/tessmuxd.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return 0; // one runs already
        {
            std::string pid = std::to_string(getpid()) + "\n";
            if (::ftruncate(lock_fd_, 0) == 0 && ::write(lock_fd_, pid.data(), pid.size())) {
            }
        }
        const std::string path = service_socket_path(dir);
        listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        if (listen_fd_ < 0 || path.size() >= sizeof addr.sun_path) return 1;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        const mode_t old = umask(0177);
        const int b = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        umask(old);
        if (b < 0 || ::chmod(path.c_str(), 0600) < 0 || ::listen(listen_fd_, 16) < 0) return 1;
        ::close(ready_fd); // the starter may connect now
        int64_t idle_since = now_ns();
        int64_t last_tick = 0;
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({listen_fd_, POLLIN, 0});
            for (auto& [fd, c] : clients_) fds.push_back({fd, POLLIN, 0});
            for (auto& [serial, m] : modules_)
                if (m->connected) fds.push_back({m->fd, POLLIN, 0});
            int n = ::poll(fds.data(), nfds_t(fds.size()), 100);
            if (n < 0 && errno != EINTR) return 1;
            if (g_end) {
                save_all();
                ::unlink(path.c_str());
                return 0;
            }
            for (const auto& p : fds) {
                if (!p.revents) continue;
                if (p.fd == listen_fd_)
                    accept_client();
                else if (clients_.count(p.fd))
                    client_ready(p.fd);
                else
                    device_ready(p.fd, p.revents);
            }
            const int64_t now = now_ns();
            if (now - last_tick >= kTickNs) {
                last_tick = now;
                for (auto& [serial, m] : modules_) {
                    tick(*m, now);
                    save(*m, false);
                }
                struct stat st {};
                if (::stat(dir_.c_str(), &st) != 0 || ::stat(path.c_str(), &st) != 0)
                    return 0; // the state folder (or our socket) was taken away
                const bool busy =
                    !clients_.empty() || std::any_of(modules_.begin(), modules_.end(),
                                                     [](auto& e) { return e.second->has_data(); });
                if (busy) idle_since = now;
                if (now - idle_since > 60LL * 1000000000) {
                    save_all();
                    ::unlink(path.c_str());
                    return 0;
                }
            }
        }
    }

private:
    struct Client {
        std::string in;
    };

    void accept_client() {
        for (;;) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
                ::close(fd); // only this user's programs may use this user's devices
                continue;
            }
            clients_[fd] = Client{};
        }
    }

    void drop_client(int fd) {
        for (auto& [serial, m] : modules_)
            if (m->owner == fd) {
                m->owner = -1; // the module goes on; the open is released
                save(*m, true);
            }
        clients_.erase(fd);
        ::close(fd);
    }

    void client_ready(int fd) {
        Client& c = clients_[fd];
        char buf[4096];
        for (;;) {
            ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                drop_client(fd);
                return;
            }
            if (r < 0) break;
            c.in.append(buf, size_t(r));
        }
        while (c.in.size() >= sizeof(ServiceRequest)) {
            ServiceRequest req;
            std::memcpy(&req, c.in.data(), sizeof req);
            c.in.erase(0, sizeof req);
            std::vector<uint32_t> counts;
            ServiceReply reply{};
            if (req.size != sizeof req) {
                // A program of another version: what follows cannot be read either.
                reply.result = TESSMUX_ERR_DEVICE;
                set_text(reply, kServiceVersionRefusal);
                send_all(fd, std::string(reinterpret_cast<const char*>(&reply), sizeof reply));
                drop_client(fd);
                return;
            }
            handle(fd, req, reply, counts);
            reply.count = uint32_t(counts.size());
            std::string out(reinterpret_cast<const char*>(&reply), sizeof reply);
            out.append(reinterpret_cast<const char*>(counts.data()), counts.size() * 4);
            if (!send_all(fd, out)) {
                drop_client(fd);
                return;
            }
        }
    }

    bool send_all(int fd, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t w = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (w > 0) {
                done += size_t(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 2000) <= 0) return false; // a client that does not read
            } else {
                return false;
            }
        }
        return true;
    }

    static std::string field(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

    void set_text(ServiceReply& reply, const std::string& text) {
        std::snprintf(reply.text, sizeof reply.text, "%s", text.c_str());
    }

    void handle(int client, const ServiceRequest& req, ServiceReply& reply,
                std::vector<uint32_t>& out) {
        const auto op = ServiceOp(req.op);
        if (op == ServiceOp::Open) {
            open_module(client, req, reply);
            return;
        }
        Module* m = nullptr;
        for (auto& [serial, mod] : modules_)
            if (mod->owner == client && mod->handle == req.handle) m = mod.get();
        if (op == ServiceOp::Info && req.handle == 0) {
            // The status of a module by its serial, for tessmuxctl: no open needed.
            auto it = modules_.find(field(req.serial, sizeof req.serial));
            m = it == modules_.end() ? nullptr : it->second.get();
            if (m) {
                advance(*m, now_ns());
                set_text(reply, m->is_audio ? audio_info_text(*m) : info_text(*m));
            }
            reply.result = m ? 0 : TESSMUX_ERR_NOT_FOUND;
            return;
        }
        if (!m) {
            reply.result = TESSMUX_ERR_HANDLE;
            return;
        }
        const int64_t now = now_ns();
        advance(*m, now);
        if (op == ServiceOp::Close) {
            m->owner = -1;
            save(*m, true);
            reply.result = 0;
            return;
        }
        if (op == ServiceOp::Info) {
            set_text(reply, m->is_audio ? audio_info_text(*m) : info_text(*m));
            reply.result = 0;
            return;
        }
        if (op == ServiceOp::AudioView || op == ServiceOp::AudioSettings) {
            // Answered while the device is gone too: the view then shows the last counters.
            reply.result = m->is_audio ? op == ServiceOp::AudioView ? audio_view(*m, out)
                                                                    : audio_settings(*m, req)
                                       : TESSMUX_ERR_ARGUMENT;
            if (!m->is_audio) set_text(reply, "module " + m->serial + " is not a sound card");
            return;
        }
        if (!m->connected) {
            set_text(reply, m->reason);
            reply.result = TESSMUX_ERR_DEVICE; // unplugged: every call fails until it is back
            return;
        }
        const bool was_acquiring = m->acquiring;
        reply.result = command(*m, op, req, reply, out);
        if (op != ServiceOp::Read && op != ServiceOp::Status && op != ServiceOp::DeadTime)
            m->changed = true;
        if (was_acquiring && !m->acquiring) save(*m, true); // stopped: kept at once
    }

    // Saves the module when due (forced: at once, if anything changed).
    void save(Module& m, bool force) {
        const int64_t now = now_ns();
        if (!tessmuxd::ModuleStore::due(m.changed, m.saved_ns, now, force)) return;
        SavedModule s = to_saved(m);
        const int error = store_->save(s);
        m.saved_ns = now;
        if (error == 0) {
            m.changed = false;
            if (m.saved_note.rfind("cannot save", 0) == 0) m.saved_note.clear();
        } else {
            // Tried again in a second; the status says why meanwhile.
            m.saved_note = std::string("cannot save its state: ") + std::strerror(error);
        }
    }

    void save_all() {
        for (auto& [serial, m] : modules_) save(*m, true);
    }

    int32_t command(Module& m, ServiceOp op, const ServiceRequest& req, ServiceReply& reply,
                    std::vector<uint32_t>& out) {
        switch (op) {
        case ServiceOp::Adc: {
            const int v = req.arg[1];
            if (v < 0 || v > 4095) return TESSMUX_ERR_ARGUMENT;
            (req.arg[0] == 0 ? m.lld : req.arg[0] == 1 ? m.uld : m.zero) = v;
            return 0;
        }
        case ServiceOp::PhaPreset: {
            const int memory = req.arg[0], unit = req.arg[1], stop = req.arg[2];
            if (!valid_memory(memory) || req.uarg > 2000000000u || unit < 0 || unit > 8 ||
                stop < 0 || stop > 1)
                return TESSMUX_ERR_ARGUMENT;
            if (m.data_mode == kModePha && m.pha_memory != memory) m.clear();
            m.pha_memory = memory;
            m.pha_preset = req.uarg;
            m.pha_unit = unit;
            m.pha_stop_mode = stop;
            if (m.data_mode == kModePha && m.acquiring && m.preset_reached()) m.acquiring = false;
            return 0;
        }
        case ServiceOp::McsPreset: {
            const int mode = req.arg[0], memory = req.arg[1], unit = req.arg[2], dwell = req.arg[3];
            if (mode < 0 || mode > 1 || !valid_memory(memory) || unit < 0 || unit > 8 ||
                dwell < 1 || dwell > 32767 || req.uarg > 2000000000u)
                return TESSMUX_ERR_ARGUMENT;
            if (m.data_mode == kModeMcs && m.mcs_memory != memory) m.clear();
            m.mcs_mode = mode;
            m.mcs_memory = memory;
            m.mcs_unit = unit;
            m.mcs_dwell = dwell;
            m.mcs_preset = req.uarg;
            if (m.mcs_elapsed_ns >= int64_t(dwell) * unit_ns(unit)) m.mcs_elapsed_ns = 0;
            if (m.data_mode == kModeMcs && m.acquiring && m.preset_reached()) m.acquiring = false;
            return 0;
        }
        case ServiceOp::Start: {
            const int mode = req.arg[0] == kModeMcs ? kModeMcs : kModePha;
            if (m.data_mode != mode) {
                m.clear();
                m.data_mode = mode;
            }
            if (m.preset_reached()) {
                m.acquiring = false;
                return 0;
            }
            if (!m.acquiring) m.last_ns = now_ns();
            m.acquiring = true;
            return 0;
        }
        case ServiceOp::Stop:
            m.acquiring = false;
            return 0;
        case ServiceOp::Clear:
            m.clear();
            return 0;
        case ServiceOp::Read: {
            const int count = req.arg[0];
            if (count < 1 || count > kMaxMemory) return TESSMUX_ERR_ARGUMENT;
            const int n = std::min(count, m.memory());
            out.assign(size_t(count), 0);
            std::copy(m.counts.begin(), m.counts.begin() + n, out.begin());
            return 0;
        }
        case ServiceOp::Status:
            if (m.data_mode == kModeMcs) {
                reply.first = clamp_i32(int64_t(std::min<uint64_t>(m.sweeps, INT32_MAX)));
                reply.second = m.mcs_channel;
            } else {
                const int64_t u = unit_ns(m.pha_unit);
                reply.first = clamp_i32(m.live_ns() / u);
                reply.second = clamp_i32(m.real_ns / u);
            }
            return m.acquiring ? 0 : 1;
        case ServiceOp::DeadTime:
            if (!m.acquiring || m.real_ns <= 0) return 0;
            return int32_t(
                std::llround(1000.0 * double(m.real_ns - m.live_ns()) / double(m.real_ns)));
        default:
            return TESSMUX_ERR_ARGUMENT;
        }
    }

    // The view of a sound-card module as a TessmuxAudioView record in `out`.
    int32_t audio_view(Module& m, std::vector<uint32_t>& out) {
        TessmuxAudioView v{};
        const auto& c = m.audio_config;
        std::snprintf(v.device, sizeof v.device, "%s", c.device.c_str());
        v.rate = c.rate;
        v.bits = c.bits;
        v.channel = c.channel;
        v.negative = c.negative ? 1 : 0;
        v.threshold = c.threshold_percent;
        v.gain = c.gain;
        v.shape_tolerance = c.shape_tolerance;
        v.shaped = c.shaped ? 1 : 0;
        v.running = m.audio && m.connected ? 1 : 0;
        const auto k = m.audio ? m.audio->counters() : m.audio_seen;
        v.samples = uint64_t(std::max<int64_t>(0, k.samples));
        v.accepted = k.accepted;
        v.pileup = k.pileup;
        v.shape = k.shape;
        v.clipped = k.clipped;
        v.overruns = k.overruns;
        v.pulse_rate = k.pulse_rate;
        v.resolving_us = k.resolving_us;
        v.unresolved = k.unresolved_percent;
        std::snprintf(v.unresolved_warning, sizeof v.unresolved_warning, "%s",
                      k.unresolved_warning.c_str());
        if (m.audio) {
            const auto s = m.audio->scope();
            v.settled = s.settled ? 1 : 0;
            v.width = s.width;
            v.pre_trigger = s.pre_trigger;
            v.learned = s.learned;
            v.baseline = s.baseline * 100;
            v.noise = s.noise * 100;
            v.trigger_level = s.trigger_level * 100;
            v.mean_length = int32_t(std::min<size_t>(s.mean.size(), TESSMUX_AUDIO_TRACE_SAMPLES));
            for (int i = 0; i < v.mean_length; ++i) v.mean[i] = float(s.mean[size_t(i)]);
            // The newest pulses, oldest first.
            const size_t n = std::min<size_t>(s.traces.size(), TESSMUX_AUDIO_TRACES);
            v.trace_count = int32_t(n);
            for (size_t i = 0; i < n; ++i) {
                const auto& t = s.traces[s.traces.size() - n + i];
                auto& d = v.traces[i];
                d.length = int32_t(std::min<size_t>(t.samples.size(), TESSMUX_AUDIO_TRACE_SAMPLES));
                d.verdict = int32_t(t.verdict);
                d.height = t.height * 100;
                for (int j = 0; j < d.length; ++j) d.samples[j] = float(t.samples[size_t(j)] * 100);
            }
        }
        out.resize(sizeof v / 4);
        std::memcpy(out.data(), &v, sizeof v);
        return 0;
    }

    // The run-time pulse settings of a sound-card module, in the ranges of the device file.
    int32_t audio_settings(Module& m, const ServiceRequest& req) {
        const double threshold = req.audio_threshold, gain = req.audio_gain,
                     tolerance = req.audio_shape_tolerance;
        if (!(threshold >= 0 && threshold <= 50) || !(gain >= 0.01 && gain <= 100) ||
            !(tolerance >= 0 && tolerance <= 1))
            return TESSMUX_ERR_ARGUMENT;
        auto c = m.audio_config;
        c.negative = req.audio_negative != 0;
        c.threshold_percent = threshold;
        c.gain = gain;
        c.shape_tolerance = tolerance;
        m.audio_config = c;
        if (m.audio) m.audio->set_pulse_settings(c);
        return 0;
    }

    std::string info_text(const Module& m) const {
        char buf[1024];
        std::snprintf(
            buf, sizeof buf,
            "%s %s | %s | %s, real %.1f s, live %.1f s | events %llu | garbled lines %llu | "
            "overlong lines %llu | partial lines %llu | text lines %llu | live time from %.3g us "
            "dead time per event (the device reports none)%s%s%s%s",
            m.info.model.empty() ? "device" : m.info.model.c_str(), m.info.firmware.c_str(),
            m.device.c_str(), m.acquiring ? "acquiring" : "stopped", double(m.real_ns) * 1e-9,
            double(m.live_ns()) * 1e-9, (unsigned long long)m.stats.events,
            (unsigned long long)m.stats.garbled_lines,
            (unsigned long long)(m.stats.overlong_lines + m.framer.overlong_lines()),
            (unsigned long long)m.framer.partial_lines(), (unsigned long long)m.stats.message_lines,
            m.dead_time_ns / 1000.0,
            m.connected ? "" : " | not connected: ", m.connected ? "" : m.reason.c_str(),
            m.saved_note.empty() ? "" : " | ", m.saved_note.c_str());
        return buf;
    }

    std::string audio_info_text(const Module& m) const {
        const auto& c = m.audio_config;
        const auto& k = m.audio_seen;
        char noise[48] = "not yet known";
        if (k.noise_percent >= 0)
            std::snprintf(noise, sizeof noise, "%.3g %% of full scale", k.noise_percent);
        char buf[1024];
        std::snprintf(
            buf, sizeof buf,
            "sound card %s | %d Hz s%d channel %d, %s pulses | %s, real %.1f s, live %.1f s | "
            "pulses accepted %llu | rejected: pile-up %llu, shape %llu, clipped %llu | "
            "baseline noise %s | overruns %llu (%llu while acquiring: the samples lost were not "
            "measured, real time counts only samples captured)%s%s%s%s",
            c.device.c_str(), c.rate, c.bits, c.channel, c.negative ? "negative" : "positive",
            m.acquiring ? "acquiring" : "stopped", double(m.real_ns) * 1e-9,
            double(m.live_ns()) * 1e-9, (unsigned long long)k.accepted,
            (unsigned long long)k.pileup, (unsigned long long)k.shape,
            (unsigned long long)k.clipped, noise, (unsigned long long)k.overruns,
            (unsigned long long)m.overruns_acquiring, k.unresolved_warning.empty() ? "" : " | ",
            k.unresolved_warning.c_str(),
            m.connected ? "" : " | not connected: ", m.connected ? "" : m.reason.c_str());
        return buf;
    }

    static tessmuxd::AudioConfig audio_config_of(const ServiceRequest& req,
                                                 const std::string& device) {
        tessmuxd::AudioConfig c;
        c.device = device;
        c.rate = req.audio_rate;
        c.bits = req.audio_bits;
        c.channel = req.audio_channel;
        c.negative = req.audio_negative != 0;
        c.threshold_percent = req.audio_threshold;
        c.gain = req.audio_gain;
        c.shape_tolerance = req.audio_shape_tolerance;
        c.shaped = req.audio_shaped != 0;
        c.width_us = req.audio_width_us;
        c.unplug_after_s = std::isfinite(req.audio_unplug_after_s) ? req.audio_unplug_after_s : -1;
        c.overrun_after_s =
            std::isfinite(req.audio_overrun_after_s) ? req.audio_overrun_after_s : -1;
        return c;
    }

    void open_module(int client, const ServiceRequest& req, ServiceReply& reply) {
        const std::string serial = field(req.serial, sizeof req.serial);
        auto& slot = modules_[serial];
        if (!slot) {
            slot = std::make_unique<Module>();
            slot->serial = serial;
            restore(*slot);
        }
        Module& m = *slot;
        if (m.owner >= 0) {
            reply.result = TESSMUX_ERR_BUSY;
            set_text(reply, "module " + serial + " is open in another program");
            return;
        }
        const std::string device = field(req.device, sizeof req.device);
        const std::string output = field(req.output, sizeof req.output);
        const bool is_audio = req.audio_rate > 0;
        const auto audio_config = audio_config_of(req, device);
        if (req.audio_rate < 0 || req.audio_rate > 1000000 || req.audio_channel < 0 ||
            req.audio_channel > 31 ||
            (is_audio && req.audio_bits != 16 && req.audio_bits != 24 && req.audio_bits != 32) ||
            !std::isfinite(req.audio_gain) || !std::isfinite(req.audio_threshold) ||
            !std::isfinite(req.audio_shape_tolerance) || !std::isfinite(req.audio_width_us)) {
            reply.result = TESSMUX_ERR_ARGUMENT;
            set_text(reply, "the sound card's settings are out of range");
            if (!m.has_data()) modules_.erase(serial);
            return;
        }
        if (device != m.device || output != m.output || is_audio != m.is_audio ||
            (is_audio && !(audio_config == m.audio_config))) {
            take_audio(m); // what a sound card captured under the old settings
            disconnect(m, "configuration changed");
            m.slow_refusal_until_ns = 0;
            m.device = device;
            m.output = output;
            // A changed sample rate would change what the samples of this acquisition mean.
            if (is_audio != m.is_audio || audio_config.rate != m.audio_config.rate) m.clear();
            m.is_audio = is_audio;
            m.audio_config = audio_config;
        }
        m.profile = field(req.profile, sizeof req.profile);
        if (std::isfinite(req.dead_time_us) && req.dead_time_us >= 0 && req.dead_time_us <= 1000)
            m.dead_time_ns = req.dead_time_us * 1000.0;
        // A port that took long to refuse (it did not answer) is not asked again for 5 s: a
        // program's reconnect attempts every second would hold the service up all the time.
        if (!m.connected && now_ns() >= m.slow_refusal_until_ns) {
            const int64_t t0 = now_ns();
            connect(m, t0);
            if (!m.connected && now_ns() - t0 > 1000000000LL)
                m.slow_refusal_until_ns = now_ns() + 5000000000LL;
        }
        if (!m.connected) {
            reply.result = TESSMUX_ERR_DEVICE;
            set_text(reply, m.reason);
            if (!m.has_data()) modules_.erase(serial);
            return;
        }
        advance(m, now_ns());
        m.owner = client;
        m.handle = next_handle_;
        next_handle_ = next_handle_ >= INT16_MAX ? kServiceHandleBase : int16_t(next_handle_ + 1);
        reply.result = m.handle;
        set_text(reply, m.is_audio ? audio_info_text(m) : info_text(m));
    }

    // What an earlier service left of the module: taken back whole, or refused with the reason
    // (the module then starts empty and the status says why).
    void restore(Module& m) {
        SavedModule s;
        std::string reason;
        switch (store_->load(m.serial, s, reason)) {
        case SavedLoad::Loaded:
            from_saved(s, m);
            m.saved_note = "taken back from the state a service left";
            break;
        case SavedLoad::Refused:
            m.saved_note = "saved state refused: " + reason;
            break;
        case SavedLoad::Missing:
            break;
        }
    }

    void connect(Module& m, int64_t) {
        std::string reason;
        if (m.is_audio) {
            auto device = std::make_unique<tessmuxd::AudioDevice>();
            if (!device->open(m.audio_config, reason)) {
                m.reason = reason;
                return;
            }
            m.audio = std::move(device);
            m.fd = m.audio->event_fd();
            m.connected = true;
            m.reason.clear();
            m.info = DeviceInfo{};
            m.info.model = "sound card";
            m.sample_cursor = 0; // the new capture counts its samples from 0
            m.blocked_seen = 0;
            m.waiting.clear();
            return;
        }
        int fd = open_serial_port(m.device, reason);
        if (fd < 0) {
            m.reason = reason;
            return;
        }
        DeviceInfo info;
        if (!identify_device(fd, info, reason)) {
            ::close(fd);
            m.reason = m.device + ": " + reason;
            return;
        }
        // The histogram output gives the device's whole histogram: what grows after this
        // reading is new.
        std::vector<uint32_t> baseline;
        if (m.output == "spectrum" && !read_device_spectrum(fd, baseline, reason)) {
            ::close(fd);
            m.reason = m.device + ": " + reason;
            return;
        }
        if (!send_command(fd, m.output == "spectrum" ? "set out spectrum" : "set out events")) {
            ::close(fd);
            m.reason = m.device + ": the device does not take commands";
            return;
        }
        m.fd = fd;
        m.info = info;
        m.connected = true;
        m.reason.clear();
        m.framer.reset(false);
        m.last_spectrum = baseline;
        // Time while the device was away is not measured time: the clock goes on from now.
        m.last_ns = now_ns();
    }

    void disconnect(Module& m, const std::string& reason) {
        if (m.audio) {
            // Its capture thread ends; what it found was taken before (take_audio). The device
            // is asked again in a second.
            m.audio_seen = m.audio->counters();
            m.audio.reset(); // its event descriptor is its own
            m.next_attempt_ns = now_ns() + 1000000000LL;
        } else if (m.fd >= 0) {
            ::close(m.fd);
        }
        m.fd = -1;
        if (m.connected) m.disconnected_ns = now_ns();
        m.connected = false;
        m.reason = reason;
    }

    void device_ready(int fd, short revents) {
        Module* m = nullptr;
        for (auto& [serial, mod] : modules_)
            if (mod->connected && mod->fd == fd) m = mod.get();
        if (!m) return;
        if (m->is_audio) {
            take_audio(*m);
            return;
        }
        char buf[16384];
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                take(*m, std::string_view(buf, size_t(r)));
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;
            disconnect(*m, m->device + " was unplugged");
            return;
        }
        if (revents & (POLLHUP | POLLERR)) disconnect(*m, m->device + " was unplugged");
    }

    // Bytes from the device: complete lines become events of the running acquisition.
    void take(Module& m, std::string_view bytes) {
        advance(m, now_ns());
        m.framer.feed(bytes, [&](std::string_view line) {
            LineKind kind;
            if (m.output == "spectrum") {
                std::vector<uint32_t> spectrum;
                kind = parse_spectrum_line(line, spectrum);
                if (kind == LineKind::Data) take_spectrum(m, spectrum);
            } else {
                m.heights.clear();
                kind = parse_events_line(line, m.heights);
                if (kind == LineKind::Data) {
                    m.stats.events += m.heights.size();
                    for (uint16_t h : m.heights) count_event(m, h, 1);
                }
            }
            if (kind == LineKind::Data) ++m.stats.data_lines;
            if (kind == LineKind::Message) ++m.stats.message_lines;
            if (kind == LineKind::Garbled) ++m.stats.garbled_lines;
        });
        check_preset(m);
    }

    // A histogram line: what grew since the last one are the new events (a histogram that shrank
    // was reset on the device, so all of it is new).
    void take_spectrum(Module& m, const std::vector<uint32_t>& s) {
        bool reset = m.last_spectrum.size() != s.size();
        for (size_t i = 0; !reset && i < s.size(); ++i) reset = s[i] < m.last_spectrum[i];
        if (m.last_spectrum.empty()) reset = true;
        for (size_t i = 0; i < s.size(); ++i) {
            const uint64_t d = reset ? s[i] : s[i] - m.last_spectrum[i];
            if (d) {
                m.stats.events += d;
                count_event(m, uint16_t(i), d);
            }
        }
        m.last_spectrum = s;
    }

    // A sound card's pulses and settled samples since the last take, in the order of the
    // samples: the clock moves to each pulse (counted at its height), then to the end of each
    // block, whose blocked samples (dead time) are taken for the part the acquisition covered.
    void take_audio(Module& m) {
        if (!m.audio) return;
        tessmuxd::AudioTake batch;
        std::string reason;
        const bool ok = m.audio->take(batch, reason);
        const auto before = m.audio_seen.overruns;
        m.audio_seen = m.audio->counters();
        if (m.acquiring) m.overruns_acquiring += m.audio_seen.overruns - before;
        m.waiting.insert(m.waiting.end(), batch.pulses.begin(), batch.pulses.end());
        for (const auto& step : batch.steps) {
            const int64_t from = m.sample_cursor, acq_from = m.acq_samples;
            while (!m.waiting.empty() && m.waiting.front().sample < step.settled) {
                const auto p = m.waiting.front();
                m.waiting.pop_front();
                move_to_sample(m, p.sample);
                if (m.acquiring) count_event(m, p.height, 1, true);
                check_preset(m);
            }
            move_to_sample(m, step.settled);
            const int64_t blocked = step.blocked - m.blocked_seen;
            m.blocked_seen = step.blocked;
            const int64_t span = step.settled - from, acquired = m.acq_samples - acq_from;
            if (span > 0 && acquired > 0 && blocked > 0)
                m.blocked_samples +=
                    acquired >= span ? blocked : int64_t(double(blocked) * acquired / span + 0.5);
            check_preset(m);
        }
        if (!ok) disconnect(m, reason);
    }

    void move_to_sample(Module& m, int64_t sample) {
        const int64_t n = sample - m.sample_cursor;
        if (n <= 0) return;
        m.sample_cursor = sample;
        if (!m.acquiring) return;
        m.acq_samples += n;
        move_clock(m, m.samples_ns(m.acq_samples) - m.samples_ns(m.acq_samples - n));
    }

    // n events at pulse height h on the device's 0..4096 scale: an integer height of a serial
    // device (spread over the channels it covers when the module has more), or a sound card's
    // measured height (continuous). The one mapping of heights to channels for both.
    void count_event(Module& m, double h, uint64_t n, bool continuous = false) {
        if (!m.acquiring) return;
        m.events_seen += n;
        m.changed = true;
        // ZERO moves the scale by 0.1 step per unit, LLD and ULD cut on the moved scale.
        const double hs = h + (m.zero - 2770) / 10.0;
        if (hs < m.lld || hs >= m.uld + 1 || hs < 0 || hs >= kDeviceChannels) return;
        const int memory = m.memory();
        if (m.data_mode == kModeMcs) {
            uint64_t v = uint64_t(m.counts[size_t(m.mcs_channel)]) + n;
            m.counts[size_t(m.mcs_channel)] = uint32_t(std::min<uint64_t>(v, UINT32_MAX));
            return;
        }
        // Fewer channels than the device: heights combine; more: each one spreads evenly over
        // the channels it covers.
        const int per = memory > kDeviceChannels && !continuous ? memory / kDeviceChannels : 1;
        for (uint64_t i = 0; i < n; ++i) {
            const double pos = per > 1 ? hs + rng_uniform(m.rng) : hs;
            int c = int(std::floor(pos * memory / kDeviceChannels));
            c = std::clamp(c, 0, memory - 1);
            if (m.counts[size_t(c)] < UINT32_MAX) ++m.counts[size_t(c)];
            if (per == 1) {
                const uint64_t v = uint64_t(m.counts[size_t(c)]) + (n - 1);
                m.counts[size_t(c)] = uint32_t(std::min<uint64_t>(v, UINT32_MAX));
                break;
            }
        }
    }

    // Moves the acquisition's clocks to now (only while the device is there). A sound card's
    // clock is its samples: it moves by what was captured.
    void advance(Module& m, int64_t now) {
        if (m.is_audio) {
            take_audio(m);
            m.last_ns = now;
            return;
        }
        if (!m.acquiring || !m.connected) {
            m.last_ns = now;
            return;
        }
        int64_t dt = now - m.last_ns;
        m.last_ns = now;
        move_clock(m, dt);
    }

    // Moves the acquisition's real time by dt: presets, MCS dwell.
    void move_clock(Module& m, int64_t dt) {
        if (dt <= 0 || !m.acquiring) return;
        if (m.data_mode == kModePha && m.pha_preset > 0 && m.pha_stop_mode == 0) {
            // A real-time preset ends exactly at the preset.
            const int64_t p = int64_t(m.pha_preset) * unit_ns(m.pha_unit);
            dt = std::min(dt, std::max<int64_t>(0, p - m.real_ns));
        }
        m.real_ns += dt;
        m.changed = true;
        if (m.data_mode == kModeMcs) {
            const int64_t dwell = int64_t(m.mcs_dwell) * unit_ns(m.mcs_unit);
            m.mcs_elapsed_ns += dt;
            while (m.mcs_elapsed_ns >= dwell && m.acquiring) {
                m.mcs_elapsed_ns -= dwell;
                if (++m.mcs_channel >= m.mcs_memory) {
                    m.mcs_channel = 0;
                    ++m.sweeps;
                    if (m.mcs_preset > 0 && m.sweeps >= m.mcs_preset) {
                        m.acquiring = false;
                        save(m, true); // the final sweeps
                    }
                }
                if (m.acquiring && m.mcs_mode == 1) m.counts[size_t(m.mcs_channel)] = 0;
            }
        }
        check_preset(m);
    }

    void check_preset(Module& m) {
        if (m.acquiring && m.preset_reached()) {
            m.acquiring = false;
            m.changed = true;
            save(m, true); // the final counts of the acquisition
        }
    }

    void tick(Module& m, int64_t now) {
        if (m.is_audio) {
            // A sound card that failed or went away is asked again every second.
            if (!m.connected && now >= m.next_attempt_ns) {
                m.next_attempt_ns = now + 1000000000LL;
                connect(m, now);
            }
            advance(m, now);
            return;
        }
        if (m.connected) {
            // A by-id link that went away is an unplug even before the port says so.
            struct stat st {};
            if (::stat(m.device.c_str(), &st) != 0) disconnect(m, m.device + " was unplugged");
        } else if (!m.device.empty() && now >= m.next_attempt_ns) {
            // A port that is there but did not answer is asked again only every 5 s: asking
            // holds the service up to 2.6 s, and the other modules' programs wait meanwhile.
            struct stat st {};
            m.next_attempt_ns = now + 250000000;
            if (::stat(m.device.c_str(), &st) == 0) {
                connect(m, now);
                if (!m.connected) m.next_attempt_ns = now_ns() + 5000000000LL;
            }
        }
        advance(m, now);
    }

    std::string dir_;
    std::unique_ptr<tessmuxd::ModuleStore> store_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::map<int, Client> clients_;
    std::map<std::string, std::unique_ptr<Module>> modules_;
    int16_t next_handle_ = kServiceHandleBase;
};

} // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: tessmuxd\nThe device service of real modules; libtessmux starts it when a module "
        "of a real\nbackend is opened. Each module's histogram, times and presets are kept in "
        "the state\nfolder (SERIAL.saved), so that the next service takes them back.\n";
    if (mca::answeredHelpOrVersion(argc, argv, "tessmuxd", kUsage)) return 0;
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string dir;
    if (state_dir(dir) < 0) return 1;
    for (int fd = 3; fd < 1024; ++fd) ::close(fd); // nothing of the program that started us
    // Detach: the first process waits until the service listens (or gave up) and ends, so the
    // library that started it can connect at once; the service has its own session.
    int ready[2];
    if (pipe(ready) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) {
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
        }
        return 0;
    }
    ::close(ready[0]);
    setsid();
    // A termination signal ends the loop, which saves every module first.
    struct sigaction end {};
    end.sa_handler = [](int) { g_end = 1; };
    sigemptyset(&end.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &end, nullptr);
    Service s;
    return s.run(dir, ready[1]);
}
