// SPDX-License-Identifier: Apache-2.0
#include "common/ascii_spectrum.h"

#include "common/data_file.h"
#include "common/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace mca {

namespace {

// printf into a std::string; every caller passes 32-bit values for "%d".
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof buf) - 1)));
}

// Splits text into lines, without their CR LF or LF ends.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

long countAt(std::span<const int32_t> counts, int ch) {
    return ch >= 0 && static_cast<std::size_t>(ch) < counts.size() ? counts[ch] : 0;
}

} // namespace

std::string asciiModeName(const McaStatus& r) {
    switch (r.mode) {
    case kModePha:
        return "PHA";
    case kModeMcs:
        return r.mcsMode == '1' ? "MCSR" : r.mcsMode == '2' ? "RMCS" : "MCSS";
    case 3:
        return "ROIMCS";
    default:
        return "???";
    }
}

std::string formatAsciiSpectrum(const AsciiWriteInput& in, const AsciiOptions& o) {
    const McaStatus& r = in.record;
    std::string out;
    if (o.header) {
        out += "    -------<<  MADE IN QUELLBROOK ANALYTIC CORPORATION  >>-------\r\n";
        out += "\r\n";
        out += std::string(57, ' ') + format("Report,%02d/%02d/%02d,%02d:%02d:%02d\r\n",
                                             in.now.year, in.now.month, in.now.day, in.now.hour,
                                             in.now.minute, in.now.second);
        out += "MCA Data File," + in.fileName + "\r\n";
        out += "Comment," + fieldText(r.comment) + "\r\n";
        out += format("Date,%02d/%02d/%02d,%02d:%02d:%02d\r\n", r.startYear, r.startMonth,
                      r.startDay, r.startHour, r.startMinute, r.startSecond);
        out += format("Live Time,%u,Real Time,%u,Preset time,%u,Dead Time,%d,(%%),", r.liveTime,
                      r.realTime, r.presetTime, std::clamp(in.deadPercent, 0, 100));
        out += "Mode," + asciiModeName(r) + "\r\n";
        out += format("Spectrum Data,Start ch,%d,End ch,%d\r\n", in.firstChannel, in.lastChannel);
    }
    if (o.oneRow) {
        if (o.channelNumbers) out += "  chn  ,  data\r\n";
        for (int ch = in.firstChannel; ch <= in.lastChannel; ++ch) {
            if (o.channelNumbers) out += format("%4d,", ch);
            out += format("%8ld\r\n", countAt(in.counts, ch));
        }
        return out;
    }
    if (o.channelNumbers) {
        out += "  chn  ,";
        for (int d = 0; d < 10; ++d) out += format(d ? ", %9d" : " %9d", d);
        out += "\r\n";
    }
    const int rowStart = in.firstChannel - in.firstChannel % 10;
    for (int row = rowStart; row <= in.lastChannel; row += 10) {
        if (o.channelNumbers) out += format("%4d,", row);
        for (int ch = row; ch < row + 10 && ch <= in.lastChannel; ++ch) {
            if (ch > row) out += ",";
            out += ch < in.firstChannel ? std::string(11, ' ')
                                        : format("%9ld", countAt(in.counts, ch));
        }
        if (row + 9 <= in.lastChannel) out += "\r\n"; // a partial last row ends below
    }
    out += "\r\n";
    return out;
}

bool writeAsciiSpectrumFile(const std::string& path, AsciiWriteInput in, const AsciiOptions& o,
                            int* error) {
    const int n = in.record.phaMemorySize;
    if (n <= 0 || n > kMaxChannels) {
        if (error) *error = 0;
        return false;
    }
    in.firstChannel = 0;
    in.lastChannel = n - 1;
    const std::string text = formatAsciiSpectrum(in, o);
    // A new file renamed into place: a failed write (a full disk) leaves the previous file
    // whole instead of an emptied one.
    const int result =
        replaceFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (result != 0 && error) *error = result;
    return result == 0;
}

AsciiReadResult readAsciiSpectrum(std::string_view text, McaStatus& record,
                                  std::span<int32_t, kMaxChannels> counts) {
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.size() < 9) return AsciiReadResult::WrongFormat;
    McaStatus r = record;

    // Line 5: the comment after "Comment,".
    std::string_view comment = lines[4];
    if (const auto comma = comment.find(','); comma != comment.npos)
        comment.remove_prefix(comma + 1);
    else
        comment = {};
    setFieldText(r.comment, comment);

    // Line 6: Date,year/month/day,hour:minute:second.
    const auto date = splitFields(lines[5], ",/:");
    int16_t* dateFields[] = {&r.startYear, &r.startMonth,  &r.startDay,
                             &r.startHour, &r.startMinute, &r.startSecond};
    for (std::size_t i = 0; i < 6 && i + 1 < date.size(); ++i)
        if (const auto v = leadingNumber(date[i + 1])) *dateFields[i] = clampTo<int16_t>(*v);

    // Line 7: live, real and preset time, then the mode token after "Mode".
    const auto times = splitFields(lines[6], ",");
    uint32_t* timeFields[] = {&r.liveTime, &r.realTime, &r.presetTime};
    for (std::size_t i = 0; i < 3 && 2 * i + 1 < times.size(); ++i)
        if (const auto v = leadingNumber(times[2 * i + 1])) *timeFields[i] = clampTo<uint32_t>(*v);
    r.mode = kModePha;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        if (times[i] != "Mode") continue;
        const std::string_view name = times[i + 1];
        if (name == "MCSS" || name == "MCSR" || name == "RMCS") {
            r.mode = kModeMcs;
            r.mcsMode = name == "MCSS" ? '0' : name == "MCSR" ? '1' : '2';
        } else if (name == "ROIMCS") {
            r.mode = 3;
        }
        break;
    }

    // Line 8: the channel count from "End ch".
    const auto range = splitFields(lines[7], ",");
    const auto end = range.size() > 4 ? leadingNumber(range[4]) : std::nullopt;
    if (!end || *end < 0 || *end >= kMaxChannels) return AsciiReadResult::WrongFormat;
    const int n = static_cast<int>(*end) + 1;
    (r.mode == kModePha ? r.phaMemorySize : r.mcsMemorySize) = static_cast<int16_t>(n);

    // The one-row header line, then N data lines with the count after the first ",".
    if (lines[8].size() > 20 || lines.size() < 9 + static_cast<std::size_t>(n))
        return AsciiReadResult::WrongFormat;
    auto data = std::make_unique<int32_t[]>(kMaxChannels);
    std::copy(counts.begin(), counts.end(), data.get());
    for (int ch = 0; ch < n; ++ch) {
        const std::string_view line = lines[9 + ch];
        const auto comma = line.find(',');
        if (comma == line.npos) return AsciiReadResult::WrongFormat;
        const auto v = leadingNumber(line.substr(comma + 1));
        if (!v) return AsciiReadResult::WrongFormat;
        data[ch] = clampTo<int32_t>(*v);
    }
    record = r;
    std::copy_n(data.get(), kMaxChannels, counts.begin());
    return AsciiReadResult::Ok;
}

AsciiReadResult readAsciiSpectrumFile(const std::string& path, McaStatus& record,
                                      std::span<int32_t, kMaxChannels> counts) {
    DataFile file = DataFile::open(path, 'R');
    if (!file.valid()) return AsciiReadResult::OpenFailed;
    // The longest file this reader takes: 9 header lines and 8192 data lines of a few dozen
    // bytes. Anything far beyond is not an ASCII spectrum.
    constexpr std::size_t kLimit = 4 * 1024 * 1024;
    std::string text(kLimit + 1, '\0');
    const long n = file.read(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    if (n < 0) return AsciiReadResult::OpenFailed;
    if (static_cast<std::size_t>(n) > kLimit) return AsciiReadResult::WrongFormat;
    text.resize(static_cast<std::size_t>(n));
    return readAsciiSpectrum(text, record, counts);
}

std::optional<std::pair<int, int>> clampTextRange(int lower, int upper, int channelCount) {
    const int last = std::min(channelCount, kMaxChannels) - 1;
    lower = std::max(lower, 0);
    upper = std::min(upper, last);
    if (lower > upper) return std::nullopt;
    return std::pair{lower, upper};
}

std::string formatTextCopy(const TextCopyInput& in) {
    const McaStatus& r = in.record;
    std::string slotName = in.slot == 0   ? "FDD"
                           : in.slot == 5 ? "Calc"
                           : in.slot == 6 ? "Mem"
                                          : format("MCA#%2d", in.slot);
    std::string out;
    out += format("[ SPECTRUM DATA ]\tReport\t%02d/%02d/%02d,\t%02d:%02d:%02d\t", in.now.year,
                  in.now.month, in.now.day, in.now.hour, in.now.minute, in.now.second) +
           slotName + "\n";
    out += "Data File\t" + in.dataFile + "\n";
    out += "Comment\t" + fieldText(r.comment) + "\n";
    out += format("Date\t%02d/%02d/%02d\t%02d:%02d:%02d\n", r.startYear, r.startMonth, r.startDay,
                  r.startHour, r.startMinute, r.startSecond);
    const long long live = countAt(in.counts, 0), real = countAt(in.counts, 1);
    const int dead = real == 0 ? 0
                               : static_cast<int>(std::clamp<long long>((real - live) * 100 / real,
                                                                        INT32_MIN, INT32_MAX));
    out += format("Live Time\t%lld\tReal Time\t%lld\tPreset time\t%u\tDead Time\t%d\t(%%)\n", live,
                  real, r.presetTime, dead);
    out += format("Spectrum Data\tLch\t%d\tHch\t%d\n", in.lower, in.upper);
    out += " Ch\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\n";
    const int rowStart = in.lower - in.lower % 10;
    for (int row = rowStart; row <= in.upper; row += 10) {
        out += format("%d", row);
        for (int ch = row; ch < row + 10 && ch <= in.upper; ++ch)
            out += ch < in.lower ? std::string("\t") : format("\t%ld", countAt(in.counts, ch));
        if (row + 9 <= in.upper) out += "\n";
    }
    out += "\n";
    return out;
}

} // namespace mca
