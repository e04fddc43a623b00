// SPDX-License-Identifier: Apache-2.0
// The nuclide library of the activity analysis: gamma lines (energy, emission probability per
// decay, their standard uncertainties) and half-lives, read from the two tables installed with
// the programs, gamma_lines.csv and half_lives.csv.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

struct GammaEmission {
    double energyKeV = 0.0;
    double energyUncKeV = 0.0;
    double probability = 0.0;    // photons per decay (the table's percent / 100)
    double probabilityUnc = 0.0; // standard uncertainty, photons per decay
};

struct Nuclide {
    std::string name;                 // as the tables spell it, e.g. "Cs-137"
    double halfLifeS = 0.0;           // seconds
    double halfLifeUncS = 0.0;        // standard uncertainty, seconds
    std::vector<GammaEmission> lines; // in table order

    double decayConstant() const; // ln 2 / T½ in 1/s
};

struct NuclideLibrary {
    std::vector<Nuclide> nuclides; // nuclides with lines and a half-life, in gamma-table order

    // Case-insensitive lookup; nullptr when the name is not in the library.
    const Nuclide* find(std::string_view name) const;
};

struct NuclideLibraryRead {
    std::optional<NuclideLibrary> library;
    std::string error; // why there is no library: file, line and reason
};

// Parses the texts of the two tables. A nuclide needs a half-life to be in the library (a gamma
// line without one is skipped); a line that does not parse is an error naming the table and
// line, so a damaged table is never used in part.
NuclideLibraryRead parseNuclideLibrary(std::string_view gammaLinesCsv,
                                       std::string_view halfLivesCsv);
// Reads gamma_lines.csv and half_lives.csv from `folder`.
NuclideLibraryRead readNuclideLibrary(const std::string& folder);
// From the first of `folders` that holds gamma_lines.csv (the data folders of a program).
NuclideLibraryRead findNuclideLibrary(const std::vector<std::string>& folders);

// Whole text of a file, at most `limit` bytes; nothing when it cannot be read or is larger.
std::optional<std::string> readTextFile(const std::string& path, std::size_t limit = 1 << 22);

} // namespace analysis
