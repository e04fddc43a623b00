// SPDX-License-Identifier: Apache-2.0
#include "nuclides.h"
#include "csv_record.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace tessmux {

// Generated at build time from data/gamma_lines.csv (embed_csv.cmake).
extern const char kGammaLinesCsv[];

namespace {

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool to_double(const std::string& s, double& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<GammaLine> parse_table() {
    std::vector<GammaLine> lines;
    std::string_view text(kGammaLinesCsv);
    bool header = true;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (header) {
            header = false;
            continue;
        }
        auto f = gammadata::splitCsvRecord(line);
        GammaLine g;
        double intensity = 0;
        if (f.size() < 3 || f[0].empty() || !to_double(f[1], g.energy_kev) ||
            !to_double(f[2], intensity) || g.energy_kev <= 0 || intensity <= 0)
            continue;
        g.nuclide = f[0];
        g.per_decay = intensity / 100.0;
        lines.push_back(std::move(g));
    }
    return lines;
}

struct Chain {
    const char* name;
    std::vector<const char*> members;
};

const std::vector<Chain>& chains() {
    static const std::vector<Chain> c = {
        {"Ra-226", {"Ra-226", "Pb-214", "Bi-214"}},
        {"U-238", {"Ra-226", "Pb-214", "Bi-214"}},
        {"Th-228", {"Pb-212", "Bi-212", "Tl-208"}},
        {"Th-232", {"Ac-228", "Pb-212", "Bi-212", "Tl-208"}},
    };
    return c;
}

} // namespace

const std::vector<GammaLine>& gamma_lines() {
    static const std::vector<GammaLine> lines = parse_table();
    return lines;
}

std::optional<std::string> canonical_source(std::string_view name) {
    for (const auto& c : chains())
        if (iequal(name, c.name)) return std::string(c.name);
    for (const auto& g : gamma_lines())
        if (iequal(name, g.nuclide)) return g.nuclide;
    return std::nullopt;
}

std::vector<GammaLine> lines_of(std::string_view canonical) {
    std::vector<std::string_view> members{canonical};
    for (const auto& c : chains())
        if (canonical == c.name) members.assign(c.members.begin(), c.members.end());
    std::vector<GammaLine> out;
    for (const auto& g : gamma_lines())
        if (std::find(members.begin(), members.end(), g.nuclide) != members.end()) out.push_back(g);
    return out;
}

} // namespace tessmux
