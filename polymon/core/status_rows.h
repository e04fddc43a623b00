// SPDX-License-Identifier: Apache-2.0
// Texts of the status panel rows and of the multi display's information labels.
#pragma once

#include "acq/module_state.h"
#include "common/status_record.h"

#include <QString>

#include <array>

namespace polymon {

// "1μsec" .. "10sec", "EXT" for indices 0..8; empty outside.
QString timeUnitName(int index);
// "%02d/%02d/%02d %02d:%02d:%02d" of the start year, month, day, hour, minute and second.
QString startDateText(const mca::McaStatus& record);

// Settings grid, columns 0..7. A module that is not connected: "----" and empty cells.
std::array<QString, 8> settingsRow(int module, bool connected, const mca::McaStatus& record);
// Status grid, columns 0..4 (status, start date, live, real, dead time %); empty when not
// connected. The status of a module that does not answer is "Lost", of one that came back reset
// "Reset".
std::array<QString, 5> statusRow(bool connected, const mca::McaStatus& record, int deadPercent,
                                 acq::ModuleState::Link link = acq::ModuleState::Link::Online);

// Multi display: "Acq. mode", "Mem. size" and "PT" values.
QString acquisitionModeText(const mca::McaStatus& record);
QString memorySizeText(const mca::McaStatus& record);
QString presetText(const mca::McaStatus& record);

} // namespace polymon
