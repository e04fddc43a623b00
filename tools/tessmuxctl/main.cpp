// SPDX-License-Identifier: Apache-2.0
// tessmuxctl: looks at and steers the simulated MCA modules of libtessmux (the state folder of
// the library: $TESSMUX_STATE_DIR, else $XDG_RUNTIME_DIR/tessmux, else /tmp/tessmux-<uid>).
#include "common/program_info.h"
#include "service_client.h"
#include "tessmux/audio_capture.h"
#include "tessmux/config.h"
#include "tessmux/control.h"
#include "tessmux/model.h"
#include "tessmux/saved_module.h"
#include "tessmux/serial_port.h"
#include "tessmux/settings_env.h"
#include "tessmux/state.h"
#include "tessmux/tessmux.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace tessmux;

namespace {

const char* kUsage =
    "usage: tessmuxctl COMMAND [ARGS]\n"
    "  list                           modules in the state folder and what they do\n"
    "  show SERIAL                    all details of one module\n"
    "  source SERIAL SPEC [RATE]      change the source (\"Cs-137\", \"Cs-137:2,Co-60:1\",\n"
    "                                 \"none\") and optionally its count rate (cps)\n"
    "  set SERIAL KEY=VALUE...        rate, background, detector (nai|hpge), dead_time_us,\n"
    "                                 time_scale (number or manual), ext_clock_hz\n"
    "  advance SECONDS [SERIAL...]    advance the manual clock of the modules (all that run\n"
    "                                 on the manual clock when no serial is given)\n"
    "  fault SERIAL FAULT...          open_fail=N, unplug, unplug_after=SECONDS, replug,\n"
    "                                 unplug_for=SECONDS, unplug_reset=SECONDS,\n"
    "                                 dead_time=TENTHS, none\n"
    "  reset SERIAL                   forget the module (it must not be open)\n"
    "  check                          check TESSMUX_CONFIG and the environment\n"
    "  add SERIAL DEVICE [output=events|spectrum] [dead_time_us=US]\n"
    "                                 make SERIAL the spectrometer on the serial port DEVICE\n"
    "                                 (best /dev/serial/by-id/...) in the device file\n"
    "  add SERIAL audio DEVICE [rate=HZ] [format=s16|s24|s32] [channel=N]\n"
    "      [polarity=positive|negative] [threshold=PERCENT] [gain=G] [shape_tolerance=T]\n"
    "      [height=peak|shaped] [width_us=US]\n"
    "                                 make SERIAL a sound card's input: the ALSA capture\n"
    "                                 device DEVICE (list shows them) in the device file\n"
    "list also shows the serial-port devices found (/dev/serial/by-id, or\n"
    "$TESSMUX_SERIAL_DIR) with what they answer and the module each is configured as,\n"
    "and the sound cards' capture devices (ALSA) for modules with backend = audio.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "tessmuxctl: %s\n", message.c_str());
    return 1;
}

std::optional<std::string> serial_arg(const char* text) {
    auto s = normalise_serial(text);
    if (!s) fail(std::string("'") + text + "' is not a serial number (1 to 15 hex digits)");
    return s;
}

const char* unit_name(int unit) {
    static const char* names[] = {"1us",   "10us", "100us", "1ms", "10ms",
                                  "100ms", "1sec", "10sec", "EXT"};
    return unit >= 0 && unit <= 8 ? names[unit] : "?";
}

std::string clock_text(const StateFile& s) {
    if (s.time_scale == 0) return "manual";
    char buf[32];
    std::snprintf(buf, sizeof buf, "x%g", s.time_scale);
    return buf;
}

std::string faults_text(const StateFile& s) {
    std::string out;
    char buf[64];
    if (s.unplugged && s.unplug_at_ns >= 0) {
        std::snprintf(buf, sizeof buf, "unplugged(back in %gs) ",
                      double(s.unplug_at_ns - s.now_ns) * 1e-9);
        out += buf;
    } else if (s.unplugged) {
        out += "unplugged ";
    }
    if (s.open_fail_left > 0)
        std::snprintf(buf, sizeof buf, "open_fail=%d ", s.open_fail_left), out += buf;
    if (s.unplug_after_ns >= 0)
        std::snprintf(buf, sizeof buf, "unplug_after=%gs ", double(s.unplug_after_ns) * 1e-9),
            out += buf;
    if (s.dead_time_fault > 0)
        std::snprintf(buf, sizeof buf, "dead_time=%d ", s.dead_time_fault), out += buf;
    if (out.empty()) return "-";
    out.pop_back();
    return out;
}

int32_t dead_tenths(const StateFile& s) {
    if (s.dead_time_fault > 0) return s.dead_time_fault;
    if (!s.acquiring) return 0;
    return int32_t(std::llround(1000.0 * dead_fraction(s, *response_for(s))));
}

// "live/real" in PHA units, or "sweeps/channel" in MCS.
std::string times_text(const StateFile& s) {
    char buf[64];
    if (s.data_mode == kModeMcs) {
        std::snprintf(buf, sizeof buf, "sweep %llu ch %d", (unsigned long long)s.sweeps,
                      s.mcs_channel);
    } else {
        int64_t unit = time_unit_ns(s, s.pha_unit);
        std::snprintf(buf, sizeof buf, "live %lld real %lld %s", (long long)(s.live_ns / unit),
                      (long long)(s.real_ns / unit), unit_name(s.pha_unit));
    }
    return buf;
}

// The modules of the device file with the given backend: serial -> settings.
std::map<std::string, ModuleSettings> modules_of(ModuleSettings::Backend backend) {
    std::map<std::string, ModuleSettings> out;
    const std::string path = config_path(false);
    if (path.empty()) return out;
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    auto parsed = parse_config(text.str());
    if (auto* c = std::get_if<Config>(&parsed))
        for (const auto& [serial, m] : c->modules)
            if (m.backend == backend) out[serial] = m;
    return out;
}

std::map<std::string, ModuleSettings> serial_modules() {
    return modules_of(ModuleSettings::Backend::Serial);
}

// The sound cards' capture devices with the names for the device key, the capture PCMs of the
// ALSA configuration, and the modules with backend = audio with what the service knows of them.
void list_audio_devices() {
    const auto modules = modules_of(ModuleSettings::Backend::Audio);
    auto module_of = [&](const std::string& pcm) {
        std::string out;
        for (const auto& [serial, m] : modules)
            if (m.device == pcm) out += (out.empty() ? "" : ", ") + serial;
        return out.empty() ? std::string("-") : out;
    };
    std::printf("\nsound-card capture devices (ALSA; the name goes to device =):\n");
    const auto cards = list_capture_devices();
    if (cards.empty()) std::printf("  no sound card with a capture device found\n");
    for (const auto& d : cards) {
        std::printf("  %s  (%s: %s)\n    module: %s\n", d.pcm.c_str(), d.card.c_str(),
                    d.name.c_str(), module_of(d.pcm).c_str());
        // plughw: the same input with ALSA's conversions (any rate or format the card lacks).
        std::printf("    also plug%s\n", d.pcm.c_str());
    }
    const auto pcms = list_capture_pcms();
    if (!pcms.empty()) {
        std::printf("  capture devices of the ALSA configuration:");
        for (const auto& p : pcms) std::printf(" %s", p.c_str());
        std::printf("\n");
    }
    for (const auto& [serial, m] : modules) {
        const std::string held = service_module_status(serial);
        std::printf("  module %s: %s\n    %s\n", serial.c_str(), m.device.c_str(),
                    held.empty() ? "not open in the device service" : held.c_str());
    }
}

std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// What a port says who it is, or why it cannot be asked.
std::string identification(const std::string& path) {
    std::string reason;
    int fd = open_serial_port(path, reason);
    if (fd < 0) return reason;
    DeviceInfo info;
    const bool ok = identify_device(fd, info, reason);
    ::close(fd);
    if (!ok) return "not identified: " + reason;
    return info.model + (info.firmware.empty() ? "" : " (firmware " + info.firmware + ")");
}

void list_serial_devices() {
    const char* env = std::getenv("TESSMUX_SERIAL_DIR");
    const std::string folder = env && *env ? env : "/dev/serial/by-id";
    const auto modules = serial_modules();
    std::vector<std::string> ports;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ports.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(ports.begin(), ports.end());
    std::printf("\nserial-port devices (%s):\n", folder.c_str());
    if (ports.empty()) std::printf("  none found (is the spectrometer plugged in?)\n");
    for (const auto& port : ports) {
        std::string module = "-";
        for (const auto& [serial, m] : modules)
            if (m.device == port || real_path(m.device) == real_path(port)) module = serial;
        // A port the device service holds is not asked again: the service says what it knows.
        const std::string held = module == "-" ? "" : service_module_status(module);
        std::printf("  %s -> %s\n    module: %s\n    %s: %s\n", port.c_str(),
                    real_path(port).c_str(), module.c_str(),
                    held.empty() ? "answers" : "in the device service",
                    held.empty() ? identification(port).c_str() : held.c_str());
    }
    for (const auto& entry : modules) {
        const std::string& device = entry.second.device;
        if (std::none_of(ports.begin(), ports.end(), [&](const std::string& p) {
                return p == device || real_path(p) == real_path(device);
            }))
            std::printf("  module %s: %s is not plugged in\n", entry.first.c_str(), device.c_str());
    }
    // What the device service keeps of each module for the next service, and what it refused.
    std::string dir;
    if (state_dir(dir) < 0) return;
    for (const auto& entry : modules) {
        const std::string& serial = entry.first;
        const std::string path = saved_module_path(dir, serial);
        SavedModule saved;
        std::string reason;
        switch (read_saved_module(path, serial, saved, reason)) {
        case SavedLoad::Loaded: {
            uint64_t counts = 0;
            for (uint32_t c : saved.counts) counts += c;
            std::printf("  module %s saved: %s, real %.1f s, %llu counts\n", serial.c_str(),
                        saved.acquiring ? "acquiring" : "stopped", double(saved.real_ns) * 1e-9,
                        (unsigned long long)counts);
            break;
        }
        case SavedLoad::Refused:
            std::printf("  module %s: saved state refused: %s\n", serial.c_str(), reason.c_str());
            break;
        case SavedLoad::Missing:
            break;
        }
        if (read_saved_module(path + ".damaged", serial, saved, reason) == SavedLoad::Refused)
            std::printf("  module %s: saved state refused and set aside: %s\n", serial.c_str(),
                        reason.c_str());
    }
}

// The keys `add` takes for a sound card's entry (values checked as the device file checks them).
const char* const kAudioKeys[] = {"rate", "format",          "channel", "polarity", "threshold",
                                  "gain", "shape_tolerance", "height",  "width_us"};
constexpr const char* kAudioKeysText =
    "rate=HZ, format=s16|s24|s32, channel=N, polarity=positive|negative, threshold=PERCENT, "
    "gain=G, shape_tolerance=T, height=peak|shaped, width_us=US";

// `add SERIAL DEVICE [options]` (a serial port) or `add SERIAL audio DEVICE [options]` (a sound
// card's ALSA capture device).
int cmd_add(const std::string& serial, const std::vector<std::string>& args) {
    const bool audio = args[0] == "audio";
    if (audio && args.size() < 2)
        return fail("add SERIAL audio DEVICE needs the ALSA capture device (tessmuxctl list "
                    "shows them)");
    const std::string& device = audio ? args[1] : args[0];
    const std::vector<std::string> options(args.begin() + (audio ? 2 : 1), args.end());
    if (!audio && (device.empty() || device.front() != '/'))
        return fail("the device is the absolute path of a serial port, best "
                    "/dev/serial/by-id/... (or: add SERIAL audio DEVICE for a sound card)");
    std::string entry = "\n[module " + serial + "]\nbackend = " + (audio ? "audio" : "serial") +
                        "\ndevice = " + device + "\n" +
                        (audio ? std::string() : std::string("profile = open-gamma\n"));
    for (const auto& o : options) {
        const size_t eq = o.find('=');
        const std::string key = o.substr(0, eq);
        const bool known = eq != std::string::npos &&
                           (audio ? std::find(std::begin(kAudioKeys), std::end(kAudioKeys), key) !=
                                        std::end(kAudioKeys)
                                  : key == "output" || key == "dead_time_us");
        if (!known)
            return fail("unknown option '" + o + "' (" +
                        (audio ? std::string(kAudioKeysText)
                               : std::string("output=events|spectrum, dead_time_us=US")) +
                        ")");
        entry += key + " = " + o.substr(eq + 1) + "\n";
    }
    const std::string path = config_path(true);
    if (path.empty()) return fail("no place for the device file: set TESSMUX_CONFIG or HOME");
    std::string text;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
    } else {
        // A new file lists every module: the others stay simulated modules as before.
        text = "# Modules of the gamma suite (tessmux/README.md).\n[module *]\n";
    }
    std::string candidate = text;
    if (!candidate.empty() && candidate.back() != '\n') candidate += '\n';
    candidate += entry;
    auto parsed = parse_config(candidate);
    if (auto* e = std::get_if<ConfigError>(&parsed)) {
        if (exists && std::holds_alternative<ConfigError>(parse_config(text)))
            return fail(path + " has an error already; tessmuxctl check shows it");
        return fail("cannot add module " + serial + ": " + e->message);
    }
    const std::string id = audio ? std::string() : identification(device);
    if (const size_t slash = path.rfind('/'); slash != std::string::npos) {
        const std::string folder = path.substr(0, slash);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec); // ~/.config may not be there yet
    }
    const std::string tmp = path + ".new";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << candidate;
        if (!f.flush()) return fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot write " + path);
    if (audio) {
        std::printf("module %s is the sound card's capture device %s in %s\n", serial.c_str(),
                    device.c_str(), path.c_str());
        return 0;
    }
    std::printf("module %s is %s in %s\n%s answers: %s\n", serial.c_str(), device.c_str(),
                path.c_str(), device.c_str(), id.c_str());
    if (const std::string advice = permission_advice(device); !advice.empty())
        std::printf("%s\n", advice.c_str());
    return 0;
}

int cmd_list() {
    std::string dir;
    if (state_dir(dir) < 0) return fail("state folder " + dir + " is not usable");
    auto serials = list_state_files(dir);
    std::printf("%-15s %-8s %-4s %-9s %-28s %12s %6s %-6s %-24s %s\n", "SERIAL", "OPEN_BY", "MODE",
                "STATE", "TIMES", "COUNTS", "DT%", "CLOCK", "SOURCE", "FAULTS");
    int status = 0;
    for (const auto& serial : serials) {
        std::string error;
        int pid = owner_pid(dir, serial);
        int r = with_state(
            serial, false,
            [&](StateFile& s) {
                std::string src = format_source(state_settings(s).source);
                std::printf("%-15s %-8s %-4s %-9s %-28s %12llu %6.1f %-6s %-24s %s\n",
                            serial.c_str(), pid > 0 ? std::to_string(pid).c_str() : "-",
                            s.data_mode == kModeMcs ? "MCS" : "PHA",
                            s.unplugged   ? "unplugged"
                            : s.acquiring ? "acquiring"
                                          : "stopped",
                            times_text(s).c_str(), (unsigned long long)s.total_counts,
                            dead_tenths(s) / 10.0, clock_text(s).c_str(), src.c_str(),
                            faults_text(s).c_str());
                return 0;
            },
            error);
        if (r < 0) status = fail(serial + ": " + error);
    }
    list_serial_devices();
    list_audio_devices();
    return status;
}

int cmd_show(const std::string& serial) {
    std::string dir, error;
    if (state_dir(dir) < 0) return fail("state folder " + dir + " is not usable");
    int pid = owner_pid(dir, serial);
    int r = with_state(
        serial, false,
        [&](StateFile& s) {
            auto st = state_settings(s);
            std::printf("serial: %s\nopen_by: %s\nstate: %s\nmode: %s\n", serial.c_str(),
                        pid > 0 ? std::to_string(pid).c_str() : "-",
                        s.unplugged   ? "unplugged"
                        : s.acquiring ? "acquiring"
                                      : "stopped",
                        s.data_mode == kModeMcs ? "MCS" : "PHA");
            std::printf("source: %s\nrate_cps: %g\nbackground_cps: %g\ndetector: %s\n",
                        format_source(st.source).c_str(), s.rate_cps, s.background_cps,
                        s.detector ? "hpge" : "nai");
            std::printf("dead_time_us: %g\nclock: %s\nmodule_time_s: %.9f\next_clock_hz: %g\n",
                        s.dead_time_s * 1e6, clock_text(s).c_str(), double(s.now_ns) * 1e-9,
                        s.ext_clock_hz);
            std::printf("lld: %d\nuld: %d\nzero: %d\n", s.lld, s.uld, s.zero);
            std::printf("pha_preset: memory %d preset %u unit %s stop %s\n", s.pha_memory,
                        s.pha_preset, unit_name(s.pha_unit), s.pha_stop_mode ? "live" : "real");
            std::printf("mcs_preset: %s memory %d unit %s dwell %d sweeps %u\n",
                        s.mcs_mode ? "MCSR" : "MCSS", s.mcs_memory, unit_name(s.mcs_unit),
                        s.mcs_dwell, s.mcs_preset);
            std::printf("real_s: %.9f\nlive_s: %.9f\ndead_s: %.9f\n", double(s.real_ns) * 1e-9,
                        double(s.live_ns) * 1e-9, double(s.dead_ns) * 1e-9);
            std::printf(
                "sweeps: %llu\nsweep_channel: %d\ntotal_counts: %llu\ndead_time_tenths: %d\n",
                (unsigned long long)s.sweeps, s.mcs_channel, (unsigned long long)s.total_counts,
                dead_tenths(s));
            std::printf("faults: %s\n", faults_text(s).c_str());
            return 0;
        },
        error);
    return r < 0 ? fail(error) : 0;
}

// Applies key=value to a module's settings; returns an error text or empty.
std::string set_key(StateFile& s, const std::string& kv) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) return "expected KEY=VALUE, got '" + kv + "'";
    std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
    double v;
    if (key == "rate") {
        if (!parse_double(value, v) || v < 0 || v > 1e7) return "rate is 0..1e7 cps";
        s.rate_cps = v;
    } else if (key == "background") {
        if (!parse_double(value, v) || v < 0 || v > 1e6) return "background is 0..1e6 cps";
        s.background_cps = v;
    } else if (key == "detector") {
        if (value != "nai" && value != "hpge") return "detector is nai or hpge";
        s.detector = value == "hpge" ? 1 : 0;
    } else if (key == "dead_time_us") {
        if (!parse_double(value, v) || v < 0 || v > 1000) return "dead_time_us is 0..1000";
        s.dead_time_s = v * 1e-6;
    } else if (key == "time_scale") {
        if (!parse_time_scale(value, v)) return "time_scale is a number > 0 and <= 1e6, or manual";
        s.time_scale = v;
    } else if (key == "ext_clock_hz") {
        if (!parse_double(value, v) || v < 0.1 || v > 1e6) return "ext_clock_hz is 0.1..1e6";
        s.ext_clock_hz = v;
        int64_t dwell = int64_t(s.mcs_dwell) * time_unit_ns(s, s.mcs_unit);
        if (s.mcs_channel_elapsed_ns >= dwell) s.mcs_channel_elapsed_ns = 0;
    } else {
        return "unknown key '" + key + "'";
    }
    return {};
}

std::string set_fault(StateFile& s, const std::string& f) {
    size_t eq = f.find('=');
    std::string key = f.substr(0, eq), value = eq == std::string::npos ? "" : f.substr(eq + 1);
    double v;
    if (key == "open_fail") {
        if (!parse_double(value, v) || v < 0 || v > 1000 || v != std::floor(v))
            return "open_fail=N with N 0..1000";
        s.open_fail_left = int32_t(v);
    } else if (key == "unplug") {
        s.unplugged = 1;
        s.acquiring = 0;
        s.unplug_at_ns = -1;
    } else if (key == "unplug_after") {
        if (!parse_double(value, v) || v < 0 || v > 1e9) return "unplug_after=SECONDS";
        s.unplug_after_ns = std::llround(v * 1e9);
        s.unplug_at_ns = s.acquiring ? s.now_ns + s.unplug_after_ns : -1;
    } else if (key == "unplug_for" || key == "unplug_reset") {
        // The cable is out for a while (the module keeps its power: it goes on acquiring and
        // keeps its memory), or the module loses its power (memory and acquisition are gone).
        if (!parse_double(value, v) || v <= 0 || v > 1e9) return key + "=SECONDS";
        s.unplugged = 1;
        s.unplug_at_ns = s.now_ns + std::llround(v * 1e9);
        if (key == "unplug_reset") {
            s.acquiring = 0;
            clear_data(s);
        }
    } else if (key == "replug") {
        if (s.unplugged) s.unplug_at_ns = -1;
        s.unplugged = 0;
    } else if (key == "dead_time") {
        if (!parse_double(value, v) || v < 0 || v > 1e6 || v != std::floor(v))
            return "dead_time=TENTHS with 0..1000000 (0 ends the fault)";
        s.dead_time_fault = int32_t(v);
    } else if (key == "none") {
        s.open_fail_left = 0;
        s.unplugged = 0;
        s.unplug_after_ns = -1;
        s.unplug_at_ns = -1;
        s.dead_time_fault = 0;
    } else {
        return "unknown fault '" + key + "'";
    }
    return {};
}

// Runs a modifying command on one module, creating its state from the configuration if needed.
template <class F> int modify(const std::string& serial, F f) {
    std::string error, why;
    int r = with_state(
        serial, true,
        [&](StateFile& s) {
            // Work on a copy so that a command that fails half-way changes nothing.
            auto copy = std::make_unique<StateFile>(s);
            why = f(*copy);
            if (!why.empty()) return -1;
            s = *copy;
            return 0;
        },
        error);
    if (!why.empty()) return fail(why);
    return r < 0 ? fail(error) : 0;
}

int cmd_advance(double seconds, const std::vector<std::string>& named) {
    std::string dir;
    if (state_dir(dir) < 0) return fail("state folder " + dir + " is not usable");
    const bool all = named.empty();
    auto serials = all ? list_state_files(dir) : named;
    const int64_t dt = std::llround(seconds * 1e9);
    int status = 0;
    for (const auto& serial : serials) {
        std::string error;
        int r = with_state(
            serial, false,
            [&](StateFile& s) {
                if (s.time_scale != 0) return all ? 0 : -1;
                advance(s, dt);
                return 0;
            },
            error);
        if (r < 0)
            status =
                fail(serial + ": " +
                     (error.empty() ? "does not run on the manual clock (set time_scale=manual)"
                                    : error));
    }
    return status;
}

int cmd_reset(const std::string& serial) {
    std::string dir;
    if (state_dir(dir) < 0) return fail("state folder " + dir + " is not usable");
    int pid = owner_pid(dir, serial);
    if (pid > 0) return fail(serial + " is open in process " + std::to_string(pid));
    if (std::remove((dir + "/" + serial + ".state").c_str()) != 0)
        return fail("no module " + serial + " in " + dir);
    std::remove((dir + "/" + serial + ".lock").c_str());
    return 0;
}

int cmd_check() {
    std::string dir, error;
    int r = state_dir(dir);
    std::printf("state folder: %s%s\n", dir.c_str(), r < 0 ? " (NOT USABLE)" : "");
    if (const std::string taken = unusable_shared_folder(); !taken.empty())
        std::printf("%s is not this user's own folder (another user made it, or a link or file "
                    "stands there): the modules live in %s instead. Remove %s, or set "
                    "TESSMUX_STATE_DIR to a folder of your own.\n",
                    taken.c_str(), dir.c_str(), taken.c_str());
    std::optional<double> scale;
    std::optional<uint64_t> seed;
    bool ok = r == 0;
    if (!env_time_scale(scale)) ok = false, std::printf("TESSMUX_TIME_SCALE: invalid\n");
    if (!env_seed(seed)) ok = false, std::printf("TESSMUX_SEED: invalid\n");
    ModuleSettings settings;
    if (load_settings("0", settings, &error) == TESSMUX_ERR_SYSTEM)
        ok = false, std::printf("TESSMUX_CONFIG: %s\n", error.c_str());
    else
        std::printf("configuration: %s\n", config_path(false).empty()
                                               ? "none (defaults)"
                                               : (config_path(false) + " valid").c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return std::fputs(kUsage, stderr), 2;
    if (mca::answeredHelpOrVersion(argc, argv, "tessmuxctl", kUsage)) return 0;
    const std::string cmd = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "list" && args.empty()) return cmd_list();
    if (cmd == "check" && args.empty()) return cmd_check();
    if (cmd == "help" || cmd == "--help" || cmd == "-h") return std::fputs(kUsage, stdout), 0;
    if (cmd == "advance" && !args.empty()) {
        double seconds;
        if (!parse_double(args[0], seconds) || seconds < 0 || seconds > 1e9)
            return fail("SECONDS must be a number 0..1e9");
        std::vector<std::string> serials;
        for (size_t i = 1; i < args.size(); ++i) {
            auto s = serial_arg(args[i].c_str());
            if (!s) return 1;
            serials.push_back(*s);
        }
        return cmd_advance(seconds, serials);
    }
    if (args.empty()) return std::fputs(kUsage, stderr), 2;
    auto serial = serial_arg(args[0].c_str());
    if (!serial) return 1;
    if (cmd == "show" && args.size() == 1) return cmd_show(*serial);
    if (cmd == "add" && args.size() >= 2)
        return cmd_add(*serial, std::vector<std::string>(args.begin() + 1, args.end()));
    if (cmd == "reset" && args.size() == 1) return cmd_reset(*serial);
    if (cmd == "source" && (args.size() == 2 || args.size() == 3)) {
        std::vector<SourceEntry> source;
        std::string error;
        if (!parse_source(args[1], source, error)) return fail(error);
        double rate = -1;
        if (args.size() == 3 && (!parse_double(args[2], rate) || rate < 0 || rate > 1e7))
            return fail("RATE is 0..1e7 counts per second");
        return modify(*serial, [&](StateFile& s) -> std::string {
            ModuleSettings m = state_settings(s);
            m.source = source;
            StateFile copy = s;
            state_apply(copy, m); // fills the source slots the same way the library does
            std::memcpy(s.source, copy.source, sizeof s.source);
            s.source_count = copy.source_count;
            s.source_in_bq = 0; // relative weights, scaled to the rate
            if (rate >= 0) s.rate_cps = rate;
            return {};
        });
    }
    if (cmd == "set" && args.size() >= 2)
        return modify(*serial, [&](StateFile& s) -> std::string {
            for (size_t i = 1; i < args.size(); ++i)
                if (auto e = set_key(s, args[i]); !e.empty()) return e;
            return {};
        });
    if (cmd == "fault" && args.size() >= 2)
        return modify(*serial, [&](StateFile& s) -> std::string {
            for (size_t i = 1; i < args.size(); ++i)
                if (auto e = set_fault(s, args[i]); !e.empty()) return e;
            return {};
        });
    return std::fputs(kUsage, stderr), 2;
}
