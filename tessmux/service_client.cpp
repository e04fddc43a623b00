// SPDX-License-Identifier: Apache-2.0
// The library's side of the device service: one connection per process, made on the first open
// of a real module, starting the service when none answers. When the connection breaks (the
// service ended) every call on its handles fails as an unplugged module's does; the next open
// connects again.
#include "service_client.h"

#include "tessmux.h"
#include "tessmux/service.h"
#include "tessmux/state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace tessmux {

std::string service_socket_path(const std::string& state_dir) {
    return state_dir + "/tessmuxd.sock";
}

namespace {

std::mutex g_mutex;
int g_fd = -1;
pid_t g_pid = 0;
std::string g_path;          // the socket of the connection
std::set<int16_t> g_handles; // handles opened on the current connection
std::set<int16_t> g_lost;    // handles of a connection that broke, until they are closed
std::string g_reason;

const bool g_atfork = [] {
    pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); }, [] { g_mutex.unlock(); });
    return true;
}();

void disconnect() {
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_lost.insert(g_handles.begin(), g_handles.end());
    g_handles.clear();
}

int connect_to(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The service program: $TESSMUXD, else beside this library (../bin/tessmuxd, or ../../bin/tessmuxd
// from the multiarch library folder of an installed tree), else on PATH.
std::string service_program() {
    if (const char* e = getenv("TESSMUXD"); e && *e) return e;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&service_socket_path), &info) && info.dli_fname) {
        std::string lib = info.dli_fname;
        size_t slash = lib.rfind('/');
        if (slash != std::string::npos) {
            for (const char* up : {"/../bin/tessmuxd", "/../../bin/tessmuxd"}) {
                const std::string p = lib.substr(0, slash) + up;
                if (access(p.c_str(), X_OK) == 0) return p;
            }
        }
    }
    return "tessmuxd";
}

// Starts the service. It detaches itself (its own session, its own parent) and its first process
// ends once the socket is ready, so the service goes on when this program ends or crashes.
// posix_spawn, not fork: the fork handlers would wait for the mutex this thread holds.
void start_service() {
    const std::string program = service_program();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool ensure_connected() {
    std::string dir;
    if (state_dir(dir) < 0) return false;
    const std::string path = service_socket_path(dir);
    if (g_pid != getpid()) {
        g_fd = -1; // a forked child does not share its parent's connection
        g_handles.clear();
        g_lost.clear();
    }
    // Another state folder (TESSMUX_STATE_DIR changed) has its own service.
    if (g_fd >= 0 && g_path != path && g_handles.empty()) disconnect();
    if (g_fd >= 0) return true;
    int fd = connect_to(path);
    if (fd < 0) {
        start_service();
        for (int i = 0; i < 100 && fd < 0; ++i) {
            timespec ts{0, 50 * 1000000};
            nanosleep(&ts, nullptr);
            fd = connect_to(path);
        }
    }
    if (fd < 0) {
        g_reason = "the device service (tessmuxd) did not start";
        return false;
    }
    g_fd = fd;
    g_pid = getpid();
    g_path = path;
    return true;
}

bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool read_all(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// One request and its reply; counts (when given) receives up to max_counts channel counts.
// Returns false when the service cannot be reached (the connection is then dropped).
bool transact(ServiceRequest req, ServiceReply& reply, uint32_t* counts = nullptr,
              uint32_t max_counts = 0) {
    req.size = sizeof req;
    if (!write_all(g_fd, &req, sizeof req) || !read_all(g_fd, &reply, sizeof reply) ||
        reply.count > 8192) {
        disconnect();
        return false;
    }
    reply.text[sizeof reply.text - 1] = 0;
    uint32_t buf[8192];
    if (reply.count > 0 && !read_all(g_fd, buf, reply.count * 4)) {
        disconnect();
        return false;
    }
    if (counts) std::memcpy(counts, buf, std::min(reply.count, max_counts) * 4);
    return true;
}

void copy(char* dst, size_t n, const std::string& s) {
    std::memset(dst, 0, n);
    std::memcpy(dst, s.data(), std::min(n - 1, s.size()));
}

// A handle of a connection that broke: its module is gone as an unplugged one is.
bool lost(int16_t handle) {
    return g_pid == getpid() && g_lost.count(handle);
}

template <class F> int32_t on_handle(int16_t handle, ServiceRequest req, F done) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_pid != getpid() || !g_handles.count(handle))
        return lost(handle) ? TESSMUX_ERR_DEVICE : TESSMUX_ERR_HANDLE;
    req.handle = handle;
    ServiceReply reply{};
    if (!transact(req, reply)) return TESSMUX_ERR_DEVICE;
    return done(reply);
}

} // namespace

int16_t service_open(const std::string& serial, const ModuleSettings& s) {
    std::lock_guard<std::mutex> guard(g_mutex);
    ServiceRequest req{};
    req.op = uint32_t(ServiceOp::Open);
    copy(req.serial, sizeof req.serial, serial);
    copy(req.device, sizeof req.device, s.device);
    copy(req.profile, sizeof req.profile, s.profile);
    copy(req.output, sizeof req.output, s.output);
    req.dead_time_us = s.dead_time_us;
    if (s.backend == ModuleSettings::Backend::Audio) {
        req.audio_rate = s.audio.rate;
        req.audio_bits = s.audio.bits;
        req.audio_channel = s.audio.channel;
        req.audio_negative = s.audio.negative ? 1 : 0;
        req.audio_threshold = s.audio.threshold;
        req.audio_gain = s.audio.gain;
        req.audio_shape_tolerance = s.audio.shape_tolerance;
        req.audio_shaped = s.audio.shaped ? 1 : 0;
        req.audio_width_us = s.audio.width_us;
        req.audio_unplug_after_s = s.unplug_after_s;
        req.audio_overrun_after_s = s.overrun_after_s;
    }
    ServiceReply reply{};
    // A connection to a service that has ended since is noticed here; the next one starts anew.
    bool done = false;
    for (int attempt = 0; attempt < 2 && !done; ++attempt)
        done = ensure_connected() && transact(req, reply);
    if (!done) {
        if (g_reason.empty()) g_reason = "the device service does not answer";
        return TESSMUX_ERR_DEVICE;
    }
    g_reason = reply.text;
    if (reply.result < 0) return int16_t(reply.result);
    g_handles.insert(int16_t(reply.result));
    return int16_t(reply.result);
}

std::string service_last_reason() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_reason;
}

namespace {

ServiceRequest request(ServiceOp op) {
    ServiceRequest r{};
    r.op = uint32_t(op);
    return r;
}

int16_t s_close(int16_t handle) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (lost(handle)) {
        g_lost.erase(handle);
        return 0;
    }
    if (g_pid != getpid() || !g_handles.count(handle)) return TESSMUX_ERR_HANDLE;
    ServiceRequest req = request(ServiceOp::Close);
    req.handle = handle;
    ServiceReply reply{};
    g_handles.erase(handle);
    if (!transact(req, reply)) return 0; // the service is gone: so is the open
    return int16_t(reply.result);
}

int16_t simple(int16_t handle, ServiceRequest req) {
    return int16_t(on_handle(handle, req, [](const ServiceReply& r) { return r.result; }));
}

int16_t s_adc(int16_t handle, Adc which, int16_t value) {
    if (value < 0 || value > 4095) return TESSMUX_ERR_ARGUMENT;
    auto req = request(ServiceOp::Adc);
    req.arg[0] = int32_t(which);
    req.arg[1] = value;
    return simple(handle, req);
}

int16_t s_pha_preset(int16_t handle, int16_t memory, uint32_t preset, int16_t unit,
                     int16_t stop_mode) {
    auto req = request(ServiceOp::PhaPreset);
    req.arg[0] = memory;
    req.uarg = preset;
    req.arg[1] = unit;
    req.arg[2] = stop_mode;
    return simple(handle, req);
}

int16_t s_mcs_preset(int16_t handle, int16_t mode, int16_t memory, int16_t unit, int16_t dwell,
                     uint32_t preset_sweeps) {
    auto req = request(ServiceOp::McsPreset);
    req.arg[0] = mode;
    req.arg[1] = memory;
    req.arg[2] = unit;
    req.arg[3] = dwell;
    req.uarg = preset_sweeps;
    return simple(handle, req);
}

int16_t s_start(int16_t handle, int32_t mode) {
    auto req = request(ServiceOp::Start);
    req.arg[0] = mode;
    return simple(handle, req);
}

int16_t s_stop(int16_t handle) {
    return simple(handle, request(ServiceOp::Stop));
}

int16_t s_clear(int16_t handle) {
    return simple(handle, request(ServiceOp::Clear));
}

int16_t s_read(int16_t handle, int16_t count, uint32_t* buffer) {
    if (!buffer || count < 1 || count > 8192) return TESSMUX_ERR_ARGUMENT;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_pid != getpid() || !g_handles.count(handle))
        return lost(handle) ? TESSMUX_ERR_DEVICE : TESSMUX_ERR_HANDLE;
    auto req = request(ServiceOp::Read);
    req.handle = handle;
    req.arg[0] = count;
    ServiceReply reply{};
    uint32_t tmp[8192];
    if (!transact(req, reply, tmp, 8192)) return TESSMUX_ERR_DEVICE;
    if (reply.result < 0) return int16_t(reply.result);
    std::memcpy(buffer, tmp, size_t(count) * 4);
    return 0;
}

int16_t s_status(int16_t handle, int32_t* first, int32_t* second) {
    if (!first || !second) return TESSMUX_ERR_ARGUMENT;
    return int16_t(on_handle(handle, request(ServiceOp::Status), [&](const ServiceReply& r) {
        if (r.result >= 0) {
            *first = r.first;
            *second = r.second;
        }
        return r.result;
    }));
}

int32_t s_dead_time(int16_t handle) {
    return on_handle(handle, request(ServiceOp::DeadTime),
                     [](const ServiceReply& r) { return r.result; });
}

int16_t s_unused_open(const char*) {
    return TESSMUX_ERR_ARGUMENT;
}
int16_t s_unused_loop(int32_t) {
    return TESSMUX_ERR_ARGUMENT;
}
int16_t s_unused_version(char*) {
    return TESSMUX_ERR_ARGUMENT;
}

} // namespace

std::string service_info(int16_t handle) {
    std::string text;
    on_handle(handle, request(ServiceOp::Info), [&](const ServiceReply& r) {
        text = r.text;
        return r.result;
    });
    return text;
}

int16_t service_audio_view(int16_t handle, TessmuxAudioView& view) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_pid != getpid() || !g_handles.count(handle))
        return lost(handle) ? TESSMUX_ERR_DEVICE : TESSMUX_ERR_HANDLE;
    auto req = request(ServiceOp::AudioView);
    req.handle = handle;
    ServiceReply reply{};
    static_assert(sizeof(TessmuxAudioView) % 4 == 0 && sizeof(TessmuxAudioView) / 4 <= 8192);
    constexpr uint32_t words = sizeof(TessmuxAudioView) / 4;
    std::vector<uint32_t> tmp(words);
    if (!transact(req, reply, tmp.data(), words)) return TESSMUX_ERR_DEVICE;
    if (reply.result < 0) return int16_t(reply.result);
    if (reply.count != words) return TESSMUX_ERR_DEVICE; // a service of another build
    std::memcpy(&view, tmp.data(), sizeof view);
    view.device[sizeof view.device - 1] = 0;
    view.unresolved_warning[sizeof view.unresolved_warning - 1] = 0;
    view.mean_length = std::clamp(view.mean_length, 0, TESSMUX_AUDIO_TRACE_SAMPLES);
    view.trace_count = std::clamp(view.trace_count, 0, TESSMUX_AUDIO_TRACES);
    for (auto& t : view.traces) t.length = std::clamp(t.length, 0, TESSMUX_AUDIO_TRACE_SAMPLES);
    return 0;
}

int16_t service_audio_set(int16_t handle, const TessmuxAudioSettings& s) {
    auto req = request(ServiceOp::AudioSettings);
    req.audio_negative = s.negative ? 1 : 0;
    req.audio_threshold = s.threshold;
    req.audio_gain = s.gain;
    req.audio_shape_tolerance = s.shape_tolerance;
    return simple(handle, req);
}

const Backend& service_backend() {
    static const Backend b = {s_unused_open, s_close,      s_unused_loop, s_unused_version, s_adc,
                              s_pha_preset,  s_mcs_preset, s_start,       s_stop,           s_clear,
                              s_read,        s_status,     s_dead_time};
    return b;
}

std::string service_module_status(const std::string& serial) {
    std::string dir;
    if (state_dir(dir) < 0) return {};
    const int fd = connect_to(service_socket_path(dir)); // a service that runs; none is started
    if (fd < 0) return {};
    ServiceRequest req{};
    req.op = uint32_t(ServiceOp::Info);
    req.size = sizeof req;
    copy(req.serial, sizeof req.serial, serial);
    ServiceReply reply{};
    std::string text;
    if (write_all(fd, &req, sizeof req) && read_all(fd, &reply, sizeof reply) &&
        reply.result >= 0) {
        reply.text[sizeof reply.text - 1] = 0;
        text = reply.text;
    }
    ::close(fd);
    return text;
}

} // namespace tessmux
