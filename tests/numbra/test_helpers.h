// SPDX-License-Identifier: Apache-2.0
// Small helpers shared by the library's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "numbra/numbra.h"

namespace testutil {

// The parameters the main program starts from, for a spectrum of the given size.
inline NumbraPeakParam defaultParams(int32_t channels) {
    NumbraPeakParam p{};
    p.channelCount = channels;
    p.startChannel = 20;
    p.stopLimit = channels - 6;
    p.sensitivity = 3.0f;
    p.estimatedFwhm = 5;
    p.filterWidth = 3;
    p.recognizedChannels = 2;
    p.maxPeaks = 100;
    p.isotopeTolerance = 0.5f;
    p.energyTolerance = 2.0f;
    p.calibrationType = 1;
    p.knownPeakChannel = 1988.0f;
    p.knownEnergy = 1460.8f;
    return p;
}

// The same with the scan kept inside the data (no window reads past the last channel).
inline NumbraPeakParam insideParams(int32_t channels) {
    NumbraPeakParam p = defaultParams(channels);
    p.stopLimit = channels - 4 * p.filterWidth;
    return p;
}

// A file in a private temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& name) {
        char dir[] = "/tmp/numbra-test.XXXXXX";
        if (mkdtemp(dir)) dir_ = dir;
        path_ = dir_ + "/" + name;
    }
    ~TempFile() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }
    void write(const std::vector<unsigned char>& bytes) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

private:
    std::string dir_;
    std::string path_;
};

inline void putFloat(std::vector<unsigned char>& out, float f) {
    unsigned char b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

struct IsoLine {
    float keV;
    const char* name;
};

// Isotope table bytes: uint16 count, 64-byte comment, 24-byte records.
inline std::vector<unsigned char> isoTable(const std::vector<IsoLine>& lines,
                                           int declaredCount = -1) {
    std::vector<unsigned char> out;
    const int n = declaredCount >= 0 ? declaredCount : static_cast<int>(lines.size());
    out.push_back(static_cast<unsigned char>(n & 0xff));
    out.push_back(static_cast<unsigned char>(n >> 8));
    out.resize(out.size() + 64, 0);
    for (const IsoLine& l : lines) {
        putFloat(out, l.keV);
        putFloat(out, 0.0f);
        char name[16] = {};
        std::strncpy(name, l.name, 15);
        out.insert(out.end(), name, name + 16);
    }
    return out;
}

// Names of the records of an isotope table file, by record number.
inline std::vector<std::string> isoNames(const char* path) {
    std::vector<std::string> names;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return names;
    unsigned char head[66];
    if (std::fread(head, 1, 66, f) == 66) {
        const int n = head[0] | (head[1] << 8);
        for (int r = 0; r < n; ++r) {
            unsigned char rec[24];
            if (std::fread(rec, 1, 24, f) != 24) break;
            names.emplace_back(reinterpret_cast<const char*>(rec + 8),
                               strnlen(reinterpret_cast<const char*>(rec + 8), 16));
        }
    }
    std::fclose(f);
    return names;
}

inline std::vector<unsigned char> engTable(const std::vector<float>& energies) {
    std::vector<unsigned char> out;
    for (size_t k = 0; k < 20; ++k) putFloat(out, k < energies.size() ? energies[k] : 0.0f);
    return out;
}

} // namespace testutil
