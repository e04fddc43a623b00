// SPDX-License-Identifier: Apache-2.0
// Isotope identification: nearest line of an isotope table file.
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

// Isotope table file, little-endian, packed:
//   offset 0   uint16  number of lines N
//   offset 2   64      comment
//   offset 66  24 * N  line records sorted by increasing energy
// Line record: offset 0 float energy (keV), offset 4 four bytes not read, offset 8 16-byte name.
constexpr size_t kCountBytes = 2;
constexpr size_t kCommentBytes = 64;
constexpr size_t kRecordBytes = 24;
constexpr size_t kEnergyOffset = 0;
constexpr int32_t kWindow = 8;           // lines compared around the search position
constexpr float kNoLineBeyond = 1000.0f; // keV

float readFloatLE(const unsigned char* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

} // namespace

extern "C" int32_t CalcIsoSort(const float* energies, int32_t n, const char* isoFileName,
                               int32_t* indices) {
    if (!isoFileName || (n > 0 && (!energies || !indices))) return -1;
    std::FILE* file = std::fopen(isoFileName, "rb");
    if (!file) return -1;
    FileCloser closer{file};

    unsigned char head[kCountBytes + kCommentBytes];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return -1;
    const int32_t lines = static_cast<int32_t>(head[0]) | (static_cast<int32_t>(head[1]) << 8);

    // Only the energies are kept; a file that ends before its N records is unreadable.
    numbra::HeapArray<float> lineEnergy(lines);
    numbra::HeapArray<unsigned char> record(kRecordBytes);
    if (!lineEnergy || !record) return -1;
    for (int32_t r = 0; r < lines; ++r) {
        if (std::fread(record.get(), 1, kRecordBytes, file) != kRecordBytes) return -1;
        lineEnergy[r] = readFloatLE(record.get() + kEnergyOffset);
    }

    for (int32_t i = 0; i < n; ++i) {
        const float e = energies[i];
        int32_t m = lines / 2;
        for (int32_t step = lines / 4; step != 0; step /= 2) {
            if (e >= lineEnergy[m])
                m += step;
            else
                m -= step;
        }
        m -= kWindow / 2;
        if (m < 0)
            m = 0;
        else if (m > lines - kWindow)
            m = lines - kWindow;
        if (m < 0) m = 0; // a table of fewer than 8 lines: compare all of them
        const int32_t end = m + kWindow < lines ? m + kWindow : lines;
        float best = kNoLineBeyond;
        for (int32_t r = m; r < end; ++r) {
            const float d = std::fabs(e - lineEnergy[r]);
            if (d < best) {
                best = d;
                indices[i] = r;
            }
        }
    }
    return n;
}
