// SPDX-License-Identifier: Apache-2.0
#include "analysis/peak_find_form.h"

#include "analysis/numeric_text.h"
#include "common/data_folders.h"
#include "common/paths.h"

#include <fstream>
#include <iterator>

namespace analysis {

namespace {

constexpr int kPfdLines = 15;
constexpr std::size_t kPfdLineChars = 126; // characters one read of a line takes

std::string_view nthChunk(std::string_view& rest) {
    // One read of at most 126 characters, through the line end.
    std::size_t n = 0;
    while (n < rest.size() && n < kPfdLineChars) {
        if (rest[n++] == '\n') break;
    }
    std::string_view chunk = rest.substr(0, n);
    rest.remove_prefix(n);
    return chunk;
}

void setIndex(std::string_view text, int offset, int items, int& index) {
    const std::optional<int32_t> v = scanInt(text);
    if (!v) return;
    const int64_t i = int64_t(*v) + offset;
    if (i >= 0 && i < items) index = static_cast<int>(i);
}

} // namespace

DefaultTables defaultTables(const std::vector<std::string>& folders) {
    auto pick = [&](const char* name) {
        std::string path = mca::findDataFile(folders, name);
        return path.empty() ? std::string("*") : path;
    };
    return {pick("mca.iso"), pick("std_mix.eng")};
}

DefaultTables defaultTables(std::string_view programFolder) {
    return defaultTables(mca::dataFolders(programFolder));
}

PeakFindParams paramsFromRecord(const mca::McaStatus& record, const DefaultTables& tables) {
    PeakFindParams p;
    const mca::PeakSearchSettings& s = record.peakSearch;
    p.startChannel = s.startChannel;
    p.stopLimit = s.stopLimit;
    p.sensitivity = s.sensitivity;
    p.estimatedFwhm = s.fwhm;
    p.filterWidth = s.filterWidth;
    p.recognizedChannels = s.recognized;
    p.engFileName = tables.engFile;
    p.isoFileName = tables.isoFile;
    return p;
}

PeakFindForm initialForm(const PeakFindParams& p) {
    PeakFindForm f;
    f.lowCh = format("%d", p.startChannel);
    f.highCh = format("%d", p.stopLimit);
    f.sensitivity = trimmed(format("%-5.2f", double(p.sensitivity)));
    f.estimateFwhm = format("%d", p.estimatedFwhm);
    f.filterWidth = format("%d", p.filterWidth);
    f.recognizedCh = format("%d", p.recognizedChannels);
    f.calibSwitch = 0;
    f.engFileName = p.engFileName;
    f.engTolerance = trimmed(format("%-4.1f", double(p.energyTolerance)));
    f.calibTypeIndex = 0;
    f.knownPeakCh = trimmed(format("%-8.2f", double(p.knownPeakChannel)));
    f.knownEnergy = trimmed(format("%-8.2f", double(p.knownEnergy)));
    f.printSwitch = kPrintNone;
    f.isoFileName = p.isoFileName;
    f.isoTolerance = trimmed(format("%-8.2f", double(p.isotopeTolerance)));
    return f;
}

PeakFindParams readForm(const PeakFindForm& f, PeakFindMode mode, const PeakFindParams& base) {
    PeakFindParams p = base;
    auto readInt = [](const std::string& t, int32_t& v) {
        if (auto x = scanInt(t)) v = *x;
    };
    auto readFloat = [](const std::string& t, float& v) {
        if (auto x = scanFloat(t)) v = *x;
    };
    readInt(f.lowCh, p.startChannel);
    readInt(f.highCh, p.stopLimit);
    readFloat(f.sensitivity, p.sensitivity);
    readInt(f.estimateFwhm, p.estimatedFwhm);
    readInt(f.filterWidth, p.filterWidth);
    readInt(f.recognizedCh, p.recognizedChannels);
    p.calibrate = mode == PeakFindMode::AutoCalibration || f.calibSwitch == 1;
    if (p.calibrate) {
        p.engFileName = f.engFileName;
        readFloat(f.engTolerance, p.energyTolerance);
        p.calibrationType = f.calibTypeIndex + 1;
        readFloat(f.knownPeakCh, p.knownPeakChannel);
        readFloat(f.knownEnergy, p.knownEnergy);
    }
    if (mode == PeakFindMode::PeakSearch) {
        p.printSwitch = f.printSwitch;
        p.isoFileName = f.isoFileName;
        readFloat(f.isoTolerance, p.isotopeTolerance);
    } else {
        p.printSwitch = kPrintNone;
    }
    return p;
}

std::string pfdText(const PeakFindForm& f) {
    const float sensitivity = scanFloat(f.sensitivity).value_or(0.0f);
    std::string out;
    auto line = [&](const std::string& s) {
        out += s;
        out += '\n';
    };
    line(f.lowCh);
    line(f.highCh);
    line(format("%-4.2f", double(sensitivity)));
    line(f.estimateFwhm);
    line(f.filterWidth);
    line(f.recognizedCh);
    line(format("%d", f.calibSwitch));
    line(f.engFileName);
    line(f.engTolerance);
    line(format("%d", f.calibTypeIndex + 1));
    line(f.knownPeakCh);
    line(f.knownEnergy);
    line(format("%d", f.printSwitch));
    line(f.isoFileName);
    line(f.isoTolerance);
    return out;
}

int applyPfdText(std::string_view text, PeakFindForm& f) {
    int n = 0;
    while (!text.empty() && n < kPfdLines) {
        std::string_view chunk = nthChunk(text);
        ++n;
        // The line is a C string: it ends at a NUL byte, then at the first double quote.
        chunk = chunk.substr(0, chunk.find('\0'));
        chunk = chunk.substr(0, chunk.find('"'));
        // The last character is taken for the line end; an empty remainder stays empty.
        if (!chunk.empty()) chunk.remove_suffix(1);
        const std::string value(chunk);
        switch (n) {
        case 1:
            f.lowCh = trimmed(value);
            break;
        case 2:
            f.highCh = trimmed(value);
            break;
        case 3:
            f.sensitivity = trimmed(value);
            break;
        case 4:
            f.estimateFwhm = trimmed(value);
            break;
        case 5:
            f.filterWidth = trimmed(value);
            break;
        case 6:
            f.recognizedCh = trimmed(value);
            break;
        case 7:
            setIndex(value, 0, kCalibSwitchItems, f.calibSwitch);
            break;
        case 8:
            f.engFileName = value;
            break;
        case 9:
            f.engTolerance = trimmed(value);
            break;
        case 10:
            setIndex(value, -1, kCalibTypeItems, f.calibTypeIndex);
            break;
        case 11:
            f.knownPeakCh = trimmed(value);
            break;
        case 12:
            f.knownEnergy = trimmed(value);
            break;
        case 13:
            setIndex(value, 0, kPrintSwitchItems, f.printSwitch);
            break;
        case 14:
            f.isoFileName = value;
            break;
        case 15:
            f.isoTolerance = trimmed(value);
            break;
        }
    }
    return n;
}

PfdSave savePfdFile(std::string_view name, const PeakFindForm& form) {
    PfdSave result;
    result.path = mca::withDefaultExtension(name, ".pfd");
    std::ofstream out(result.path, std::ios::binary | std::ios::trunc);
    if (!out) return result;
    const std::string text = pfdText(form);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    result.ok = !out.fail();
    return result;
}

bool loadPfdFile(const std::string& path, PeakFindForm& form) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Fifteen reads of at most 126 characters each are all the file can give.
    std::string text(kPfdLines * kPfdLineChars, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    applyPfdText(text, form);
    return true;
}

} // namespace analysis
