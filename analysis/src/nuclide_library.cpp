// SPDX-License-Identifier: Apache-2.0
#include "analysis/nuclide_library.h"

#include "activity_text.h"
#include "common/data_file.h"
#include "csv_record.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace analysis {

double Nuclide::decayConstant() const {
    return halfLifeS > 0.0 ? std::log(2.0) / halfLifeS : 0.0;
}

const Nuclide* NuclideLibrary::find(std::string_view name) const {
    for (const auto& n : nuclides)
        if (sameText(n.name, name)) return &n;
    return nullptr;
}

std::optional<std::string> readTextFile(const std::string& path, std::size_t limit) {
    mca::DataFile file = mca::DataFile::open(path, 'R');
    if (!file.valid()) return std::nullopt;
    std::string text;
    uint8_t buffer[65536];
    for (;;) {
        const long n = file.read(buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return text;
}

namespace {

// Column index of `name` in a header record, or -1.
int column(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (trimmed(header[i]) == name) return static_cast<int>(i);
    return -1;
}

} // namespace

NuclideLibraryRead parseNuclideLibrary(std::string_view gammaLinesCsv,
                                       std::string_view halfLivesCsv) {
    NuclideLibraryRead out;
    auto fail = [&out](std::string_view table, int line, std::string_view why) {
        out.error = std::string(table) + " line " + std::to_string(line) + ": " + std::string(why);
        return out;
    };

    // Half-lives first: nuclide -> (seconds, uncertainty in seconds).
    std::map<std::string, std::pair<double, double>> halfLives;
    std::vector<std::pair<std::string, int>> halfLifeLines; // name, line number
    {
        const auto lines = csvLines(halfLivesCsv);
        if (lines.empty()) return fail("half_lives.csv", 1, "no header");
        const auto& header = lines.front().fields;
        const int cName = column(header, "nuclide"), cValue = column(header, "half_life"),
                  cUnc = column(header, "half_life_unc"), cSeconds = column(header, "half_life_s");
        if (cName < 0 || cValue < 0 || cUnc < 0 || cSeconds < 0)
            return fail("half_lives.csv", 1,
                        "header needs nuclide, half_life, half_life_unc, "
                        "half_life_s");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto& f = lines[i].fields;
            const int maxColumn = std::max({cName, cValue, cUnc, cSeconds});
            if (static_cast<int>(f.size()) <= maxColumn)
                return fail("half_lives.csv", lines[i].number, "too few fields");
            const auto value = parseNumber(f[cValue]), unc = parseNumber(f[cUnc]),
                       seconds = parseNumber(f[cSeconds]);
            if (!value || !unc || !seconds || *value <= 0 || *unc < 0 || *seconds <= 0)
                return fail("half_lives.csv", lines[i].number, "half-life is not a number > 0");
            // A nuclide given twice would take whichever row came last: refuse, naming both.
            const std::string name = trimmed(f[cName]);
            for (const auto& [other, line] : halfLifeLines)
                if (sameText(other, name))
                    return fail("half_lives.csv", lines[i].number,
                                name + " has a half-life on line " + std::to_string(line) +
                                    " already");
            halfLifeLines.emplace_back(name, lines[i].number);
            // The uncertainty is given in the unit of the value: scale it to seconds.
            halfLives[name] = {*seconds, *seconds * *unc / *value};
        }
    }

    const auto lines = csvLines(gammaLinesCsv);
    if (lines.empty()) return fail("gamma_lines.csv", 1, "no header");
    const auto& header = lines.front().fields;
    const int cName = column(header, "nuclide"), cEnergy = column(header, "energy_keV"),
              cIntensity = column(header, "intensity_percent"),
              cEnergyUnc = column(header, "energy_unc_keV"),
              cIntensityUnc = column(header, "intensity_unc_percent");
    if (cName < 0 || cEnergy < 0 || cIntensity < 0 || cEnergyUnc < 0 || cIntensityUnc < 0)
        return fail("gamma_lines.csv", 1,
                    "header needs nuclide, energy_keV, intensity_percent, energy_unc_keV, "
                    "intensity_unc_percent");
    NuclideLibrary library;
    std::vector<std::vector<int>> lineNumbers; // per nuclide, the table line of each gamma line
    constexpr double kSameLineKeV = 0.01;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& f = lines[i].fields;
        const int maxColumn = std::max({cName, cEnergy, cIntensity, cEnergyUnc, cIntensityUnc});
        if (static_cast<int>(f.size()) <= maxColumn)
            return fail("gamma_lines.csv", lines[i].number, "too few fields");
        const auto energy = parseNumber(f[cEnergy]), intensity = parseNumber(f[cIntensity]),
                   energyUnc = parseNumber(f[cEnergyUnc]),
                   intensityUnc = parseNumber(f[cIntensityUnc]);
        if (!energy || !intensity || !energyUnc || !intensityUnc || *energy <= 0 ||
            *intensity <= 0 || *energyUnc < 0 || *intensityUnc < 0)
            return fail("gamma_lines.csv", lines[i].number, "a number is missing or out of range");
        const std::string name = trimmed(f[cName]);
        const auto half = halfLives.find(name);
        if (half == halfLives.end()) continue; // no half-life: no activity can be given
        auto it = std::find_if(library.nuclides.begin(), library.nuclides.end(),
                               [&name](const Nuclide& n) { return n.name == name; });
        if (it == library.nuclides.end()) {
            library.nuclides.push_back({name, half->second.first, half->second.second, {}});
            lineNumbers.emplace_back();
            it = std::prev(library.nuclides.end());
        }
        // A line given twice would count twice in every activity of the nuclide.
        for (std::size_t k = 0; k < it->lines.size(); ++k)
            if (std::abs(it->lines[k].energyKeV - *energy) < kSameLineKeV)
                return fail("gamma_lines.csv", lines[i].number,
                            name + " " + numberText(*energy) + " keV is on line " +
                                std::to_string(lineNumbers[it - library.nuclides.begin()][k]) +
                                " already");
        it->lines.push_back({*energy, *energyUnc, *intensity / 100.0, *intensityUnc / 100.0});
        lineNumbers[it - library.nuclides.begin()].push_back(lines[i].number);
    }
    if (library.nuclides.empty()) return fail("gamma_lines.csv", 1, "no nuclide with a half-life");
    out.library = std::move(library);
    return out;
}

NuclideLibraryRead readNuclideLibrary(const std::string& folder) {
    const std::string gammaPath = folder + "/gamma_lines.csv";
    const std::string halfPath = folder + "/half_lives.csv";
    const auto gamma = readTextFile(gammaPath);
    const auto half = readTextFile(halfPath);
    NuclideLibraryRead out;
    if (!gamma)
        out.error = "Cannot read " + gammaPath;
    else if (!half)
        out.error = "Cannot read " + halfPath;
    else
        out = parseNuclideLibrary(*gamma, *half);
    return out;
}

NuclideLibraryRead findNuclideLibrary(const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (mca::fileExists(folder + "/gamma_lines.csv")) return readNuclideLibrary(folder);
    NuclideLibraryRead out;
    out.error = "The nuclide library (gamma_lines.csv, half_lives.csv) is not in the data folders.";
    return out;
}

} // namespace analysis
