// SPDX-License-Identifier: Apache-2.0
#include "config.h"

#include "nuclides.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessmux {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t p = s.find(sep);
        parts.push_back(trim(s.substr(0, p)));
        if (p == std::string_view::npos) break;
        s.remove_prefix(p + 1);
    }
    return parts;
}

bool number_in(std::string_view text, double lo, double hi, double& out) {
    return parse_double(text, out) && out >= lo && out <= hi;
}

bool int_in(std::string_view text, int64_t lo, int64_t hi, int32_t& out) {
    double v;
    if (!number_in(text, double(lo), double(hi), v) || v != std::floor(v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Parses "name:value, name:value" faults into s. Returns an error text or empty.
std::string parse_faults(std::string_view text, ModuleSettings& s) {
    for (auto item : split(text, ',')) {
        if (item.empty()) continue;
        size_t colon = item.find(':');
        std::string key = lower(trim(item.substr(0, colon)));
        std::string_view value =
            colon == std::string_view::npos ? std::string_view() : trim(item.substr(colon + 1));
        if (key == "open_fail") {
            if (!int_in(value, 0, 1000, s.open_fail)) return "open_fail needs a count 0..1000";
        } else if (key == "unplug_after") {
            if (!number_in(value, 0, 1e9, s.unplug_after_s))
                return "unplug_after needs seconds 0..1e9";
        } else if (key == "overrun_after") {
            if (!number_in(value, 0, 1e9, s.overrun_after_s))
                return "overrun_after needs seconds 0..1e9";
        } else if (key == "dead_time") {
            if (!int_in(value, 0, 1000000, s.dead_time_fault))
                return "dead_time needs tenths of a percent 0..1000000";
        } else if (key == "none") {
            s.open_fail = 0;
            s.unplug_after_s = -1;
            s.overrun_after_s = -1;
            s.dead_time_fault = 0;
        } else {
            return "unknown fault '" + std::string(item.substr(0, colon)) + "'";
        }
    }
    return {};
}

// Applies one "key = value" line to a module's settings. Returns an error text or empty.
std::string apply_key(const std::string& key, std::string_view value, ModuleSettings& s) {
    double v;
    if (key == "source" || key == "activity") {
        std::string error;
        if (!parse_source(value, s.source, error)) return error;
        s.source_in_bq = key == "activity";
    } else if (key == "rate") {
        // The simulated module's count rate, or a sound card's sample rate (checked once the
        // section's backend is known).
        if (!number_in(value, 0, 1e7, v)) return "rate needs counts per second 0..1e7";
        s.rate_cps = v;
        s.audio.rate = v == std::floor(v) ? int32_t(v) : -1;
    } else if (key == "background") {
        if (!number_in(value, 0, 1e6, s.background_cps))
            return "background needs counts per second 0..1e6";
    } else if (key == "detector") {
        std::string d = lower(value);
        if (d == "nai")
            s.detector = Detector::NaI;
        else if (d == "hpge")
            s.detector = Detector::HPGe;
        else
            return "detector is nai or hpge";
    } else if (key == "dead_time_us") {
        if (!number_in(value, 0, 1000, s.dead_time_us))
            return "dead_time_us needs microseconds 0..1000";
    } else if (key == "time_scale") {
        if (!parse_time_scale(value, s.time_scale))
            return "time_scale is a number > 0 and <= 1e6, or manual";
    } else if (key == "ext_clock_hz") {
        if (!number_in(value, 0.1, 1e6, s.ext_clock_hz)) return "ext_clock_hz needs 0.1..1e6";
    } else if (key == "fault") {
        std::string error = parse_faults(value, s);
        if (!error.empty()) return error;
    } else if (key == "backend") {
        std::string b = lower(value);
        if (b == "sim")
            s.backend = ModuleSettings::Backend::Sim;
        else if (b == "serial")
            s.backend = ModuleSettings::Backend::Serial;
        else if (b == "audio")
            s.backend = ModuleSettings::Backend::Audio;
        else
            return "backend is sim, serial or audio";
    } else if (key == "device") {
        // A serial port's path or an ALSA device name: which one is checked with the backend.
        if (value.empty() || value.size() > 255 ||
            std::any_of(value.begin(), value.end(),
                        [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
            return "device needs a serial port's path or an ALSA capture device (at most 255 "
                   "bytes, no spaces)";
        s.device = std::string(value);
    } else if (key == "format") {
        const std::string f = lower(value);
        if (f != "s16" && f != "s24" && f != "s32") return "format is s16, s24 or s32";
        s.audio.bits = std::atoi(f.c_str() + 1);
    } else if (key == "channel") {
        if (!int_in(value, 0, 31, s.audio.channel)) return "channel needs 0..31 (0 is the first)";
    } else if (key == "polarity") {
        const std::string p = lower(value);
        if (p != "positive" && p != "negative") return "polarity is positive or negative";
        s.audio.negative = p == "negative";
    } else if (key == "threshold") {
        if (!number_in(value, 0, 50, s.audio.threshold))
            return "threshold needs percent of full scale 0..50 (0: from the noise alone)";
    } else if (key == "gain") {
        if (!number_in(value, 0.01, 100, s.audio.gain)) return "gain needs 0.01..100";
    } else if (key == "shape_tolerance") {
        if (!number_in(value, 0, 1, s.audio.shape_tolerance))
            return "shape_tolerance needs 0..1 (0: no shape check)";
    } else if (key == "height") {
        const std::string h = lower(value);
        if (h != "peak" && h != "shaped") return "height is peak or shaped";
        s.audio.shaped = h == "shaped";
    } else if (key == "width_us") {
        if (!number_in(value, 0, 100000, s.audio.width_us))
            return "width_us needs microseconds 0..100000 (0: learned from the pulses)";
    } else if (key == "profile") {
        if (lower(value) != "open-gamma") return "profile is open-gamma";
        s.profile = lower(value);
    } else if (key == "output") {
        std::string o = lower(value);
        if (o != "events" && o != "spectrum") return "output is events or spectrum";
        s.output = o;
    } else if (key == "seed") {
        uint64_t seed;
        if (!parse_u64(value, seed)) return "seed needs an unsigned integer";
        s.seed = seed;
    } else {
        (void)v;
        return "unknown key '" + key + "'";
    }
    return {};
}

// The keys that depend on the backend, once a section is read whole. Returns an error text
// (after "module SERIAL") or empty.
std::string check_backend(ModuleSettings& m) {
    using B = ModuleSettings::Backend;
    if (m.backend == B::Serial) {
        if (m.device.empty()) return "has backend = serial but no device";
        if (m.device.front() != '/')
            return "has backend = serial: device needs the absolute path of a serial port";
    }
    if (m.backend == B::Audio) {
        if (m.device.empty())
            return "has backend = audio but no device (an ALSA capture device: default, hw:1,0, "
                   "...; tessmuxctl list shows them)";
        if (m.audio.rate == 0) m.audio.rate = 48000;
        if (m.audio.rate < 48000 || m.audio.rate > 192000)
            return "has backend = audio: rate needs samples per second 48000..192000";
    }
    return {};
}

} // namespace

bool parse_double(std::string_view text, double& out) {
    text = trim(text);
    if (text.empty() || text.size() > 64) return false;
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parse_u64(std::string_view text, uint64_t& out) {
    text = trim(text);
    if (text.empty()) return false;
    uint64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = v;
    return true;
}

bool parse_time_scale(std::string_view text, double& out) {
    text = trim(text);
    if (lower(text) == "manual") {
        out = 0;
        return true;
    }
    double v;
    if (!parse_double(text, v) || v < 0 || v > 1e6) return false;
    out = v;
    return true;
}

bool parse_source(std::string_view text, std::vector<SourceEntry>& out, std::string& error) {
    std::vector<SourceEntry> entries;
    text = trim(text);
    if (lower(text) == "none") {
        out.clear();
        return true;
    }
    for (auto item : split(text, ',')) {
        if (item.empty()) continue;
        size_t colon = item.find(':');
        std::string_view name = trim(item.substr(0, colon));
        double weight = 1.0;
        if (colon != std::string_view::npos &&
            (!parse_double(item.substr(colon + 1), weight) || weight <= 0 || weight > 1e12)) {
            error = "source weight must be a number > 0";
            return false;
        }
        auto canonical = canonical_source(name);
        if (!canonical) {
            error = "unknown nuclide '" + std::string(name.substr(0, 32)) + "'";
            return false;
        }
        if (entries.size() >= 8) {
            error = "at most 8 nuclides in a source";
            return false;
        }
        entries.push_back({*canonical, weight});
    }
    if (entries.empty()) {
        error = "source needs at least one nuclide, or none";
        return false;
    }
    out = std::move(entries);
    return true;
}

std::optional<std::string> normalise_serial(std::string_view text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::string out;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::variant<Config, ConfigError> parse_config(std::string_view text) {
    if (text.size() > kMaxConfigBytes) return ConfigError{0, "file larger than 1 MiB"};
    if (text.find('\0') != std::string_view::npos) return ConfigError{0, "file holds a NUL byte"};
    Config config;
    ModuleSettings* current = nullptr;
    std::vector<std::string> seen_keys;
    int line_no = 0;
    while (!text.empty()) {
        ++line_no;
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return ConfigError{line_no, "section header without ']'"};
            auto words = trim(line.substr(1, line.size() - 2));
            size_t space = words.find_first_of(" \t");
            if (space == std::string_view::npos || lower(words.substr(0, space)) != "module")
                return ConfigError{line_no, "section must be [module SERIAL] or [module *]"};
            std::string_view serial = trim(words.substr(space + 1));
            if (serial == "*") {
                if (config.any) return ConfigError{line_no, "second [module *] section"};
                config.any.emplace();
                current = &*config.any;
            } else {
                auto norm = normalise_serial(serial);
                if (!norm) return ConfigError{line_no, "serial number must be 1 to 15 hex digits"};
                if (config.modules.count(*norm))
                    return ConfigError{line_no, "module " + *norm + " listed twice"};
                current = &config.modules[*norm];
            }
            seen_keys.clear();
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return ConfigError{line_no, "expected key = value"};
        std::string key = lower(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        if (!current) return ConfigError{line_no, "key outside a [module ...] section"};
        if (key != "fault") {
            if (std::find(seen_keys.begin(), seen_keys.end(), key) != seen_keys.end())
                return ConfigError{line_no, "key '" + key + "' given twice"};
            seen_keys.push_back(key);
        }
        const char* other = key == "source" ? "activity" : key == "activity" ? "source" : "";
        if (std::find(seen_keys.begin(), seen_keys.end(), other) != seen_keys.end())
            return ConfigError{line_no, "source and activity exclude each other"};
        std::string error = apply_key(key, value, *current);
        if (!error.empty()) return ConfigError{line_no, error};
    }
    if (config.any) {
        if (std::string e = check_backend(*config.any); !e.empty())
            return ConfigError{0, "[module *] " + e};
    }
    for (auto& [serial, m] : config.modules)
        if (std::string e = check_backend(m); !e.empty())
            return ConfigError{0, "module " + serial + " " + e};
    return config;
}

std::string format_source(const std::vector<SourceEntry>& source) {
    if (source.empty()) return "none";
    std::string out;
    for (const auto& e : source) {
        if (!out.empty()) out += ", ";
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, e.weight);
        out += e.name + ":" + std::string(buf, r.ptr);
    }
    return out;
}

uint64_t settings_hash(const ModuleSettings& s) {
    // FNV-1a over a canonical text of the settings.
    std::string text = format_source(s.source);
    char buf[256];
    std::snprintf(buf, sizeof buf, "|%.17g|%.17g|%u|%.17g|%.17g|%.17g|%d|%.17g|%d|%llu|%d",
                  s.rate_cps, s.background_cps, unsigned(s.detector), s.dead_time_us, s.time_scale,
                  s.ext_clock_hz, s.open_fail, s.unplug_after_s, s.dead_time_fault,
                  static_cast<unsigned long long>(s.seed.value_or(0)), s.seed ? 1 : 0);
    text += buf;
    if (s.source_in_bq) text += "|Bq";
    if (s.backend != ModuleSettings::Backend::Sim)
        text += "|serial|" + s.device + "|" + s.profile + "|" + s.output;
    if (s.backend == ModuleSettings::Backend::Audio) {
        std::snprintf(buf, sizeof buf, "|audio|%d|%d|%d|%d|%.17g|%.17g|%.17g|%d|%.17g",
                      s.audio.rate, s.audio.bits, s.audio.channel, s.audio.negative ? 1 : 0,
                      s.audio.threshold, s.audio.gain, s.audio.shape_tolerance,
                      s.audio.shaped ? 1 : 0, s.audio.width_us);
        text += buf;
        std::snprintf(buf, sizeof buf, "|%.17g", s.overrun_after_s);
        text += buf;
    }
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

} // namespace tessmux
