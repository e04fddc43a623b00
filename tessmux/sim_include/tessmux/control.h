// SPDX-License-Identifier: Apache-2.0
// Access to a module's state from outside the device functions, for the tessmuxctl tool: the
// same locking, clock and settings as the library uses.
#pragma once

#include "state.h"

#include <functional>
#include <string>

namespace tessmux {

// Maps the state of the module (creating it from its configured settings when create is set
// and it does not exist yet), locks it, brings it up to its clock, runs f and unlocks.
// Returns f's result, or a TESSMUX_ERR_ code with error set.
int with_state(const std::string& serial, bool create, const std::function<int(StateFile&)>& f,
               std::string& error);

} // namespace tessmux
