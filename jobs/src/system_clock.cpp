// SPDX-License-Identifier: Apache-2.0
#include "jobs/ports.h"

namespace jobs {

mca::LocalDateTime SystemClock::now() const {
    return mca::currentDateTime();
}

} // namespace jobs
