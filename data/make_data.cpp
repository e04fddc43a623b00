// SPDX-License-Identifier: Apache-2.0
// Build-time generator of the default data files:
//   make_data iso <gamma_lines.csv> <out.iso> <comment>
//     isotope table: uint16 N, 64-byte comment, N records of 24 bytes sorted by energy
//     (float keV, float intensity in percent - not read by the programs -, 16-byte name)
//   make_data eng <out.eng> <keV>...
//     energy table: 20 little-endian floats, 0.0 after the last energy
#include "csv_record.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Line {
    std::string nuclide;
    float energy;
    float intensity;
};

bool parseFloat(const std::string& s, float& out) {
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return !s.empty() && end && *end == '\0';
}

void putLE32(std::vector<unsigned char>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

void putFloat(std::vector<unsigned char>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putLE32(out, bits);
}

void putText(std::vector<unsigned char>& out, const std::string& s, size_t width) {
    for (size_t k = 0; k < width; ++k)
        out.push_back(k < s.size() ? static_cast<unsigned char>(s[k]) : 0);
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    f.close();
    return static_cast<bool>(f);
}

int makeIso(const std::string& csvPath, const std::string& outPath, const std::string& comment) {
    std::ifstream in(csvPath);
    if (!in) {
        std::cerr << "make_data: cannot read " << csvPath << "\n";
        return 1;
    }
    if (comment.size() > 63) {
        std::cerr << "make_data: comment longer than 63 bytes\n";
        return 1;
    }
    std::string text;
    std::getline(in, text);
    const std::vector<std::string> header = gammadata::splitCsvRecord(text);
    auto column = [&](const char* name) -> size_t {
        auto it = std::find(header.begin(), header.end(), name);
        return it == header.end() ? SIZE_MAX : static_cast<size_t>(it - header.begin());
    };
    const size_t nuclideCol = column("nuclide");
    const size_t energyCol = column("energy_keV");
    const size_t intensityCol = column("intensity_percent");
    if (nuclideCol == SIZE_MAX || energyCol == SIZE_MAX || intensityCol == SIZE_MAX) {
        std::cerr << "make_data: " << csvPath << " lacks nuclide/energy_keV/intensity_percent\n";
        return 1;
    }
    std::vector<Line> lines;
    int row = 1;
    while (std::getline(in, text)) {
        ++row;
        if (text.empty() || text == "\r") continue;
        const std::vector<std::string> f = gammadata::splitCsvRecord(text);
        Line line;
        if (f.size() <= std::max({nuclideCol, energyCol, intensityCol}) ||
            !parseFloat(f[energyCol], line.energy) ||
            !parseFloat(f[intensityCol], line.intensity) || f[nuclideCol].empty() ||
            f[nuclideCol].size() > 15) {
            std::cerr << "make_data: " << csvPath << ":" << row << ": unusable line\n";
            return 1;
        }
        line.nuclide = f[nuclideCol];
        lines.push_back(line);
    }
    if (lines.empty() || lines.size() > 65535) {
        std::cerr << "make_data: line count out of range\n";
        return 1;
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.energy < b.energy; });

    std::vector<unsigned char> out;
    out.push_back(static_cast<unsigned char>(lines.size() & 0xff));
    out.push_back(static_cast<unsigned char>(lines.size() >> 8));
    putText(out, comment, 64);
    for (const Line& l : lines) {
        putFloat(out, l.energy);
        putFloat(out, l.intensity);
        putText(out, l.nuclide, 16);
    }
    if (!writeFile(outPath, out)) {
        std::cerr << "make_data: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}

int makeEng(const std::string& outPath, const std::vector<std::string>& energies) {
    if (energies.size() > 20) {
        std::cerr << "make_data: an energy table holds at most 20 energies\n";
        return 1;
    }
    std::vector<unsigned char> out;
    float previous = 0.0f;
    for (const std::string& e : energies) {
        float v;
        if (!parseFloat(e, v) || v <= previous) {
            std::cerr << "make_data: energies must be numbers rising from above 0: " << e << "\n";
            return 1;
        }
        previous = v;
        putFloat(out, v);
    }
    while (out.size() < 80) putFloat(out, 0.0f);
    if (!writeFile(outPath, out)) {
        std::cerr << "make_data: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "iso") return makeIso(args[1], args[2], args[3]);
    if (args.size() >= 2 && args[0] == "eng")
        return makeEng(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    std::cerr
        << "usage: make_data iso <csv> <out.iso> <comment> | make_data eng <out.eng> <keV>...\n";
    return 2;
}
