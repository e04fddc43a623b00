// SPDX-License-Identifier: Apache-2.0
// Configuration of the simulated modules: the text format of the file named by TESSMUX_CONFIG
// (README.md) and the settings a module takes from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessmux {

enum class Detector : uint32_t { NaI = 0, HPGe = 1 };

struct SourceEntry {
    std::string name; // canonical nuclide or chain name (see nuclides.h)
    double weight;    // relative activity, > 0
};

// What a module is set up with when its state is created or its configuration changes.
struct ModuleSettings {
    std::vector<SourceEntry> source{{"Cs-137", 1.0}};
    double rate_cps = 2000.0;      // detected count rate of the source (all pulse heights)
    double background_cps = 100.0; // detected natural background rate
    Detector detector = Detector::NaI;
    double dead_time_us = 5.0;   // non-paralysable dead time per converted event
    double time_scale = 1.0;     // module seconds per wall second; 0 = manual clock
    double ext_clock_hz = 1000;  // frequency of the EXT time base
    int32_t open_fail = 0;       // opens that fail before one succeeds
    double unplug_after_s = -1;  // unplugged this long after a start; < 0 = never
    double overrun_after_s = -1; // sound card: 0.2 s of samples lost this far into a capture
    int32_t dead_time_fault = 0; // > 0: Mca_DTime reports this value
    std::optional<uint64_t> seed;
    // The weights are activities in Bq (key "activity"): each line's photopeak then counts
    // A * P * peak_efficiency(E) per second and rate_cps is not used.
    bool source_in_bq = false;

    // Where the module's events come from: the simulation ("sim"), or a spectrometer on a serial
    // port ("serial") run by the device service. For a serial module dead_time_us is the dead
    // time the device spends on each event (it reports none), from which live time is computed.
    // A sound card's line input ("audio"): the service captures it and finds, measures and
    // histograms the pulses itself (audio below).
    enum class Backend : uint32_t { Sim = 0, Serial = 1, Audio = 2 } backend = Backend::Sim;
    std::string device; // the port, best /dev/serial/by-id/...; or the ALSA capture device
    struct Audio {
        int32_t rate = 0;      // samples per second, 48000..192000 (0: not given, 48000)
        int32_t bits = 16;     // sample format: s16, s24 or s32
        int32_t channel = 0;   // 0-based channel of the input
        bool negative = false; // pulses go down from the baseline
        // Trigger: a rise of threshold % of full scale, and at least 6 times the noise; 0: the
        // noise alone decides.
        double threshold = 0.0;
        double gain = 1.0;             // a full-scale pulse is 4096 * gain on the module's scale
        double shape_tolerance = 0.15; // rms deviation from the mean pulse / height; 0: no check
        bool shaped = false;           // height from the shaping filter (else the pulse's peak)
        double width_us = 0;           // time a pulse takes (and blocks); 0: learned
    } audio;
    std::string profile = "open-gamma"; // the line protocol
    std::string output = "events";      // the device's output: events or spectrum
};

struct Config {
    std::map<std::string, ModuleSettings> modules; // key: upper-case serial
    std::optional<ModuleSettings> any;             // [module *]
};

struct ConfigError {
    int line; // 1-based; 0 = the file as a whole
    std::string message;
};

constexpr size_t kMaxConfigBytes = 1 << 20;

// Parses the configuration text. Never throws for bad input; a result is either the complete
// configuration or the first error.
std::variant<Config, ConfigError> parse_config(std::string_view text);

// Parses a source list ("Cs-137", "Cs-137:2, Co-60:1", "none"). Returns false on bad text.
bool parse_source(std::string_view text, std::vector<SourceEntry>& out, std::string& error);

// Parses a time scale: a number > 0 and <= 1e6, or "manual" / "0" (manual clock, 0).
bool parse_time_scale(std::string_view text, double& out);

// Strict number parsers shared with the command line tool (whole text, "C" locale).
bool parse_double(std::string_view text, double& out);
bool parse_u64(std::string_view text, uint64_t& out);

// A serial is 1..15 hexadecimal digits; returns its upper-case form or nothing.
std::optional<std::string> normalise_serial(std::string_view text);

// A stable hash of the settings, to see whether a configuration changed.
uint64_t settings_hash(const ModuleSettings& s);

std::string format_source(const std::vector<SourceEntry>& source);

} // namespace tessmux
