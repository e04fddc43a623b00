// SPDX-License-Identifier: Apache-2.0
// The start-up step after a crash: a recovery file of the module newer than the setup file means
// the program ended without its normal exit while the module acquired. The step keeps that
// acquisition's start date and time when the module still holds it, and offers to restore the
// checkpoint's record and counts into the module slot, or into the MEM slot when the module has
// been cleared (or reset) since. The operator decides; nothing is restored without a Yes.
#pragma once

#include "acq/recovery.h"
#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/mca.h"

#include <QString>

namespace platform {
class Prompt;
}

namespace spektola {

struct RecoveryOutcome {
    bool offered = false;
    bool restored = false;
    int slot = -1;              // where it went (or would have gone)
    bool startTimeKept = false; // the module still holds the checkpoint's acquisition
};

// Once connecting is over (or failed): keeps the start time when the module still holds that
// acquisition and asks the operator whether to restore the checkpoint (acq::pendingRecovery
// finds it before the module is connected again).
RecoveryOutcome offerRecovery(TComData& data, TMCA& mca, AcquisitionControl& control,
                              platform::Prompt& prompt, const acq::RecoveryImage& image);

// Caption of the offer (what tests look for).
QString recoveryCaption();

} // namespace spektola
