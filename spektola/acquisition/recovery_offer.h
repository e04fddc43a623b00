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

#include <cstdint>
#include <optional>
#include <string>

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

// The checkpoint left by a session that did not end normally: the recovery file at `path` when
// it is newer than the setup file was (`setupSavedAt`, its modification time in seconds since
// 1970 before this start touched it; 0 when there was none). Read before the module is
// connected again, as its polling replaces the file. `problem` tells why a file that is there
// cannot be used.
std::optional<acq::RecoveryImage> pendingRecovery(const std::string& path, int64_t setupSavedAt,
                                                  QString* problem);

// Once connecting is over (or failed): keeps the start time when the module still holds that
// acquisition and asks the operator whether to restore the checkpoint.
RecoveryOutcome offerRecovery(TComData& data, TMCA& mca, AcquisitionControl& control,
                              platform::Prompt& prompt, const acq::RecoveryImage& image);

// Caption and question of the offer (also what tests look for).
QString recoveryCaption();
QString recoveryQuestion(int module, const QString& serial, const QString& when, uint64_t counts,
                         uint32_t liveTime, uint32_t realTime, const QString& timeUnit,
                         const QString& slotName);

} // namespace spektola
