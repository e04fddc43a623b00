// SPDX-License-Identifier: Apache-2.0
// One record of the gamma-line table (data/gamma_lines.csv) split into fields. Quoted fields may
// hold commas and doubled quotes; a CR before the line end is dropped. Shared by the default
// data generator and the simulated module, which both read the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gammadata {

inline std::vector<std::string> splitCsvRecord(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace gammadata
