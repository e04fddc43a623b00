// SPDX-License-Identifier: Apache-2.0
#include "tessmux/line_protocol.h"

#include <cctype>

namespace tessmux {

void LineFramer::reset(bool first_line_partial) {
    buf_.clear();
    skipping_ = false;
    drop_first_ = first_line_partial;
}

void LineFramer::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        const std::string_view part = bytes.substr(0, nl);
        if (!skipping_) {
            if (buf_.size() + part.size() > kMaxLineBytes) {
                buf_.clear();
                skipping_ = true;
                ++overlong_;
            } else {
                buf_.append(part);
            }
        }
        if (nl == std::string_view::npos) return;
        bytes.remove_prefix(nl + 1);
        if (skipping_) {
            skipping_ = false;
            drop_first_ = false;
            continue;
        }
        std::string_view whole(buf_);
        if (!whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
        if (drop_first_) {
            drop_first_ = false;
            if (!whole.empty()) ++partial_;
        } else {
            line(whole);
        }
        buf_.clear();
    }
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Readable text that starts with a letter: an answer to a command, not damaged data.
bool is_message(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false; // UTF-8 text (a µ in a unit) is fine
    return true;
}

// A decimal number of at most max_digits digits, no sign, no blanks.
bool parse_digits(std::string_view s, size_t max_digits, uint64_t& out) {
    if (s.empty() || s.size() > max_digits) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    out = v;
    return true;
}

} // namespace

LineKind parse_events_line(std::string_view line, std::vector<uint16_t>& out) {
    line = trim(line);
    if (line.empty()) return LineKind::Empty;
    if (is_message(line)) return LineKind::Message;
    // Every height is closed by ';': a line that ends without one lost its end in transit.
    if (line.back() != ';') return LineKind::Garbled;
    const size_t before = out.size();
    while (!line.empty()) {
        const size_t semi = line.find(';');
        uint64_t h;
        if (!parse_digits(line.substr(0, semi), 4, h) || h >= uint64_t(kDeviceChannels)) {
            out.resize(before);
            return LineKind::Garbled;
        }
        out.push_back(uint16_t(h));
        line.remove_prefix(semi + 1);
    }
    return LineKind::Data;
}

LineKind parse_spectrum_line(std::string_view line, std::vector<uint32_t>& out) {
    line = trim(line);
    if (line.empty()) return LineKind::Empty;
    if (is_message(line)) return LineKind::Message;
    if (line.back() == ';') line.remove_suffix(1);
    std::vector<uint32_t> counts;
    counts.reserve(kDeviceChannels);
    for (;;) {
        const size_t semi = line.find(';');
        uint64_t c;
        if (counts.size() >= size_t(kDeviceChannels) ||
            !parse_digits(line.substr(0, semi), 10, c) || c > UINT32_MAX)
            return LineKind::Garbled;
        counts.push_back(uint32_t(c));
        if (semi == std::string_view::npos) break;
        line.remove_prefix(semi + 1);
    }
    if (counts.size() != size_t(kDeviceChannels)) return LineKind::Garbled;
    out = std::move(counts);
    return LineKind::Data;
}

bool parse_device_info(std::string_view text, DeviceInfo& out) {
    static constexpr std::string_view kModel = "Open Gamma Detector";
    if (text.find(kModel) == std::string_view::npos) return false;
    DeviceInfo info;
    info.model = std::string(kModel);
    static constexpr std::string_view kFirmware = "Firmware Version:";
    if (size_t p = text.find(kFirmware); p != std::string_view::npos) {
        std::string_view rest = text.substr(p + kFirmware.size());
        rest = rest.substr(0, rest.find('\n'));
        rest = trim(rest);
        for (unsigned char c : rest.substr(0, 32))
            if (c >= 0x20 && c < 0x7f) info.firmware += char(c);
    }
    out = std::move(info);
    return true;
}

} // namespace tessmux
