// SPDX-License-Identifier: Apache-2.0
// Line protocols of serial-port spectrometers: framing of the byte stream into lines and the
// parsers of each profile's data lines. Nothing here touches a device, so tests and fuzz targets
// feed bytes directly.
//
// The Open Gamma Detector profile (115200 baud, 8N1, commands end with a newline):
//   events output:   one or more pulse heights on the ADC's 0..4095 scale per line, each one
//                    followed by ';'   ("389;874;359;")
//   spectrum output: the whole 4096-channel histogram since the last "reset spectrum" on one
//                    line, ';'-separated (a trailing ';' is allowed)
// A line that does not read exactly as the profile says is counted and reported, never turned
// into counts: a mangled line may hide a digit lost in transit, and an invented count is worse
// than a lost one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessmux {

constexpr int kDeviceChannels = 4096;       // the device's ADC scale
constexpr size_t kMaxLineBytes = 64 * 1024; // a spectrum line is at most 4096 * 11 bytes

// Splits a byte stream into lines ending in '\n' (a '\r' before it is dropped). A line longer
// than kMaxLineBytes is dropped whole and counted. After reset() (a new connection) the first
// line is dropped as well: it may be the tail of a line whose start was never seen.
class LineFramer {
public:
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& line);
    void reset(bool first_line_partial);
    uint64_t overlong_lines() const { return overlong_; }
    uint64_t partial_lines() const { return partial_; }

private:
    std::string buf_;
    bool skipping_ = false;   // inside an overlong line: drop bytes up to its end
    bool drop_first_ = false; // the next complete line may have lost its start
    uint64_t overlong_ = 0;
    uint64_t partial_ = 0;
};

enum class LineKind {
    Empty,   // nothing but blanks: ignored
    Data,    // a data line of the profile
    Message, // readable text (an answer to a command, the identification)
    Garbled, // anything else: counted, never counted as events
};

// Events output: appends the pulse heights of a data line to out. On any other kind out is left
// as it was.
LineKind parse_events_line(std::string_view line, std::vector<uint16_t>& out);

// Spectrum output: fills out with the 4096 counts of a data line. On any other kind out is left
// as it was.
LineKind parse_spectrum_line(std::string_view line, std::vector<uint32_t>& out);

// The identification of an Open Gamma Detector in the text of "read info": nothing when the
// text does not name the device; else its firmware version ("" when not given).
struct DeviceInfo {
    std::string model;
    std::string firmware;
};
bool parse_device_info(std::string_view text, DeviceInfo& out);

// Counters of what the link delivered, for the status display.
struct LineStats {
    uint64_t data_lines = 0;
    uint64_t events = 0;
    uint64_t message_lines = 0;
    uint64_t garbled_lines = 0;
    uint64_t overlong_lines = 0;
    uint64_t partial_lines = 0;
};

} // namespace tessmux
