// SPDX-License-Identifier: Apache-2.0
// Gamma lines of the nuclides the simulated sources are made of, from the gamma-line table
// embedded at build time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessmux {

struct GammaLine {
    std::string nuclide;
    double energy_kev;
    double per_decay; // photons per decay of the source (intensity percent / 100)
};

// All lines of the table, in table order. Parsed once.
const std::vector<GammaLine>& gamma_lines();

// The canonical spelling of a source name (a nuclide of the table or a decay chain:
// "Ra-226"/"U-238" = Ra-226 with Pb-214 and Bi-214, "Th-228" = Pb-212, Bi-212, Tl-208,
// "Th-232" = Th-228 chain with Ac-228). Case-insensitive. Nothing for an unknown name.
std::optional<std::string> canonical_source(std::string_view name);

// Lines emitted per decay of a canonical source name.
std::vector<GammaLine> lines_of(std::string_view canonical);

} // namespace tessmux
