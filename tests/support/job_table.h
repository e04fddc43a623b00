// SPDX-License-Identifier: Apache-2.0
// A job table from rows of command code and parameter text, ended by END.
#pragma once

#include "common/job_file.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

inline mca::JobTable jobTable(const std::vector<std::pair<int16_t, std::string>>& rows) {
    mca::JobTable t{};
    mca::clearJobTable(t);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        t[i].code = rows[i].first;
        t[i].setParameterText(rows[i].second);
    }
    t[rows.size()].code = mca::kJobEnd;
    return t;
}

} // namespace testutil
