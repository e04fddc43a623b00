// SPDX-License-Identifier: Apache-2.0
#include "acq/sound_card_entry.h"

#include "tessmux/config.h"
#include "tessmux/settings_env.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <variant>
#include <vector>

namespace acq {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The line without its comment, trimmed.
std::string_view content(std::string_view line) {
    if (const size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    return trim(line);
}

// The serial of a section header "[module SERIAL]", normalised; "" for another line.
std::string headerSerial(std::string_view line) {
    line = content(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return {};
    const std::string_view words = trim(line.substr(1, line.size() - 2));
    const size_t space = words.find_first_of(" \t");
    if (space == std::string_view::npos || lower(words.substr(0, space)) != "module") return {};
    const auto serial = tessmux::normalise_serial(trim(words.substr(space + 1)));
    return serial ? *serial : std::string("*");
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

} // namespace

std::optional<std::string> withSoundCardSettings(std::string_view text, std::string_view serial,
                                                 const SoundCardSettings& s, std::string& error) {
    const auto wanted = tessmux::normalise_serial(trim(serial));
    if (!wanted) {
        error = "the serial number is not valid";
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t nl = text.find('\n', at);
        lines.emplace_back(text.substr(at, nl == std::string_view::npos ? text.npos : nl - at));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    const bool finalNewline = !text.empty() && text.back() == '\n';
    if (finalNewline) lines.pop_back();
    const std::array<std::pair<const char*, std::string>, 4> keys = {{
        {"polarity", s.negative ? "negative" : "positive"},
        {"threshold", number(s.threshold)},
        {"gain", number(s.gain)},
        {"shape_tolerance", number(s.shapeTolerance)},
    }};
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (headerSerial(lines[i]) == *wanted) begin = i;
    if (begin == lines.size()) {
        error = "the device file has no entry [module " + *wanted + "]";
        return std::nullopt;
    }
    size_t end = begin + 1;
    while (end < lines.size() && headerSerial(lines[end]).empty()) ++end;
    std::array<bool, 4> done{};
    size_t last = begin; // the entry's last line with content
    for (size_t i = begin + 1; i < end; ++i) {
        const std::string_view c = content(lines[i]);
        if (c.empty()) continue;
        last = i;
        const size_t eq = c.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = lower(trim(c.substr(0, eq)));
        for (size_t k = 0; k < keys.size(); ++k)
            if (key == keys[k].first) {
                // The comment after the value stays.
                const size_t hash = lines[i].find('#');
                std::string line = std::string(keys[k].first) + " = " + keys[k].second;
                if (hash != std::string::npos) line += "  " + lines[i].substr(hash);
                lines[i] = line;
                done[k] = true;
            }
    }
    std::vector<std::string> added;
    for (size_t k = 0; k < keys.size(); ++k)
        if (!done[k]) added.push_back(std::string(keys[k].first) + " = " + keys[k].second);
    lines.insert(lines.begin() + std::ptrdiff_t(last + 1), added.begin(), added.end());
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || finalNewline || !added.empty()) out += '\n';
    }
    // Read back: still a valid file, the module a sound card with exactly these settings.
    const auto parsed = tessmux::parse_config(out);
    if (const auto* e = std::get_if<tessmux::ConfigError>(&parsed)) {
        error = "the device file would not be valid: " +
                (e->line > 0 ? "line " + std::to_string(e->line) + ": " : std::string()) +
                e->message;
        return std::nullopt;
    }
    const auto& modules = std::get<tessmux::Config>(parsed).modules;
    const auto it = modules.find(*wanted);
    if (it == modules.end() || it->second.backend != tessmux::ModuleSettings::Backend::Audio) {
        error = "module " + *wanted + " is not a sound card in the device file";
        return std::nullopt;
    }
    const auto& a = it->second.audio;
    auto near = [](double x, double y) {
        return std::abs(x - y) <= 1e-5 * std::max(1.0, std::abs(y));
    };
    if (a.negative != s.negative || !near(a.threshold, s.threshold) || !near(a.gain, s.gain) ||
        !near(a.shape_tolerance, s.shapeTolerance)) {
        error = "the device file does not read back the settings";
        return std::nullopt;
    }
    return out;
}

bool storeSoundCardSettings(std::string_view serial, const SoundCardSettings& settings,
                            std::string& error) {
    const std::string path = tessmux::config_path(false);
    if (path.empty()) {
        error = "there is no device file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const auto text = withSoundCardSettings(ss.str(), serial, settings, error);
    if (!text) {
        error = path + ": " + error;
        return false;
    }
    const std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << *text;
        if (!out.flush()) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

} // namespace acq
