// SPDX-License-Identifier: Apache-2.0
#include "acquisition/recovery_offer.h"

#include "acq/recovery.h"
#include "platform/prompt.h"

#include <QDateTime>

#include <memory>

namespace spektola {

QString recoveryCaption() {
    return QString::fromStdString(acq::recoveryCaption());
}

RecoveryOutcome offerRecovery(TComData& data, TMCA& mca, AcquisitionControl& control,
                              platform::Prompt& prompt, const acq::RecoveryImage& checkpoint) {
    RecoveryOutcome outcome;
    const acq::RecoveryImage* image = &checkpoint;
    control.pause();
    // The module it belongs to, connected again: does it still hold that acquisition (at least
    // the checkpoint's counts), or was it cleared or reset since?
    bool sameAcquisition = false;
    const bool connected = control.connected() && mca.isOpen() && mca.serial() == image->serial;
    if (connected) {
        auto counts = std::make_unique<acq::Counts>();
        mca.control().withDevice([&](acq::TMCA& device, mca::McaStatus& record, acq::Counts&) {
            if (device.readSpectrumInto(*counts) >= 0)
                sameAcquisition = acq::holdsAcquisition(*counts, record.phaMemorySize, *image);
            if (sameAcquisition) {
                // The acquisition goes on: it keeps the date and time it started at.
                acq::keepStartTime(*image, record);
                acq::keepStartTime(*image, data.setup);
                outcome.startTimeKept = true;
            }
        });
    }
    outcome.slot = connected && !sameAcquisition ? kMemSlot : kModuleSlot;
    if (image->holdsNothing()) {
        // Written as the acquisition started: its start time is all it holds.
        control.resume();
        return outcome;
    }

    const QString when = QDateTime::fromSecsSinceEpoch(image->writtenAt)
                             .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const QString slotName = data.slotNames[std::size_t(outcome.slot)];
    outcome.offered = true;
    const QString place = slotName.isEmpty() ? QString::number(outcome.slot) : slotName;
    const auto answer = prompt.message(QString::fromStdString(acq::recoveryQuestion(
                                           *image, when.toStdString(), place.toStdString())),
                                       recoveryCaption(), platform::MessageIcon::Question,
                                       platform::MessageButtons::YesNo);
    if (answer == platform::MessageResult::Yes) {
        if (outcome.slot == kModuleSlot) {
            data.module.write([&](mca::McaStatus& record, acq::Counts& counts) {
                acq::restoreInto(*image, record, counts);
            });
        } else {
            acq::restoreInto(*image, data.status[std::size_t(outcome.slot)],
                             data.spectra[std::size_t(outcome.slot)]);
        }
        outcome.restored = true;
    }
    control.resume();
    return outcome;
}

} // namespace spektola
