// SPDX-License-Identifier: Apache-2.0
#include "settings_env.h"

#include "tessmux.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessmux {

std::string user_config_path() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return std::string(x) + "/tessmux/tessmux.conf";
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return std::string(h) + "/.config/tessmux/tessmux.conf";
    return {};
}

std::string config_path(bool for_writing) {
    if (const char* e = std::getenv("TESSMUX_CONFIG"); e && *e) return e;
    std::string user = user_config_path();
    struct stat st {};
    if (for_writing || (!user.empty() && ::stat(user.c_str(), &st) == 0)) return user;
    return {};
}

int load_settings(const std::string& serial, ModuleSettings& out, std::string* error) {
    const std::string config_file = config_path(false);
    const char* path = config_file.c_str();
    if (config_file.empty()) {
        out = ModuleSettings{};
        return 0;
    }
    auto fail = [&](const std::string& why, int code) {
        if (error) *error = std::string(path) + ": " + why;
        return code;
    };
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot be opened", TESSMUX_ERR_SYSTEM);
    struct stat sb {};
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return fail("is not a regular file", TESSMUX_ERR_SYSTEM);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return fail("cannot be read", TESSMUX_ERR_SYSTEM);
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (text.size() > kMaxConfigBytes) break;
    }
    ::close(fd);
    auto parsed = parse_config(text);
    if (auto* e = std::get_if<ConfigError>(&parsed))
        return fail("line " + std::to_string(e->line) + ": " + e->message, TESSMUX_ERR_SYSTEM);
    const auto& config = std::get<Config>(parsed);
    if (auto it = config.modules.find(serial); it != config.modules.end()) {
        out = it->second;
        return 0;
    }
    if (config.any) {
        out = *config.any;
        return 0;
    }
    return fail("lists no module " + serial, TESSMUX_ERR_NOT_FOUND);
}

bool env_time_scale(std::optional<double>& out) {
    out.reset();
    const char* v = std::getenv("TESSMUX_TIME_SCALE");
    if (!v || !*v) return true;
    double scale;
    if (!parse_time_scale(v, scale)) return false;
    out = scale;
    return true;
}

bool env_seed(std::optional<uint64_t>& out) {
    out.reset();
    const char* v = std::getenv("TESSMUX_SEED");
    if (!v || !*v) return true;
    uint64_t seed;
    if (!parse_u64(v, seed)) return false;
    out = seed;
    return true;
}

uint64_t choose_seed(const ModuleSettings& settings, const std::optional<uint64_t>& env) {
    if (env) return *env;
    if (settings.seed) return *settings.seed;
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed))
        seed = uint64_t(getpid()) * 0x9E3779B97F4A7C15ULL ^ uint64_t(time(nullptr));
    return seed;
}

} // namespace tessmux
