// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_names.h"

#include "common/paths.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace jobs {

namespace {

// Position of the first "." of the file-name part, or npos.
std::size_t firstDotOfName(std::string_view path) {
    const std::size_t nameStart = path.size() - mca::fileNamePart(path).size();
    const std::size_t dot = path.find('.', nameStart);
    return dot;
}

} // namespace

SpectrumFileNames singleModuleFileNames(std::string_view parameter, bool insideLoop, int counter) {
    const std::size_t dot = firstDotOfName(parameter);
    const std::string_view base = parameter.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : parameter.substr(dot);
    SpectrumFileNames names;
    if (insideLoop) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", counter + 1);
        names.data = std::string(base) + digits + std::string(extension);
        names.image = std::string(base) + digits + ".bmp";
    } else {
        names.data = std::string(parameter);
        names.image = std::string(base) + ".img";
    }
    return names;
}

std::string controllerFileName(std::string_view parameter, bool insideLoop, long long counter,
                               int module) {
    std::string name;
    if (!insideLoop) {
        name = std::string(parameter);
    } else {
        const std::size_t dot = firstDotOfName(parameter);
        std::string base(parameter.substr(0, dot));
        const std::string_view rest =
            dot == std::string_view::npos ? std::string_view{} : parameter.substr(dot);
        std::size_t dollars = 0;
        for (char c : base)
            if (c == '$') ++dollars;
        char digits[32];
        // The width is the number of "$" (at most ten digits of leading zeros); a number wider
        // than the "$" run takes the room it needs.
        const int width = static_cast<int>(dollars > 10 ? 10 : dollars);
        std::snprintf(digits, sizeof digits, "%0*lld", width, counter + 1);
        base.resize(base.size() - dollars);
        name = base + digits + std::string(rest);
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".#%02d", module);
    return name + suffix;
}

std::string inStartupFolder(std::string_view startupFolder, std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    return mca::joinPath(startupFolder, name);
}

bool hasAsciiExtension(std::string_view name) {
    const std::string_view file = mca::fileNamePart(name);
    if (file.size() < 4) return false;
    const std::string_view ext = file.substr(file.size() - 4);
    return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'a' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 's' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'c';
}

std::optional<long long> leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    long long value = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr == first) return std::nullopt;
    return value;
}

std::optional<WakeupTime> parseWakeupTime(std::string_view parameter) {
    WakeupTime wake;
    std::size_t pos = 0;
    while (wake.given < 6 && pos < parameter.size()) {
        std::size_t end = parameter.find_first_of("/:. ", pos);
        if (end == std::string_view::npos) end = parameter.size();
        if (end > pos) {
            // A field is read from at most its first four characters.
            std::string_view field = parameter.substr(pos, std::min<std::size_t>(end - pos, 4));
            unsigned value = 0;
            const auto [ptr, ec] =
                std::from_chars(field.data(), field.data() + field.size(), value);
            if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
            wake.fields[wake.given++] = static_cast<uint16_t>(value);
        }
        pos = end + 1;
    }
    if (wake.given == 0) return std::nullopt;
    return wake;
}

bool wakeupReached(const WakeupTime& wake, const mca::LocalDateTime& now) {
    const uint16_t current[6] = {
        static_cast<uint16_t>(now.year),   static_cast<uint16_t>(now.month),
        static_cast<uint16_t>(now.day),    static_cast<uint16_t>(now.hour),
        static_cast<uint16_t>(now.minute), static_cast<uint16_t>(now.second)};
    // The whole date and time, from the year down: field by field would hold a time just before
    // midnight or New Year for a day or a year.
    return !std::lexicographical_compare(current, current + 6, wake.fields, wake.fields + 6);
}

} // namespace jobs
