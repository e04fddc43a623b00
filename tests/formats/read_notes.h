// SPDX-License-Identifier: Apache-2.0
// Whether a read's notes say something: a note holding `part`.
#pragma once

#include "formats/spectrum_io.h"

#include <string>

inline bool hasNote(const formats::ReadResult& r, const std::string& part) {
    for (const std::string& n : r.notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}
