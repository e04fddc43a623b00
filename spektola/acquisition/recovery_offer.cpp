#include "acquisition/recovery_offer.h"

#include "acq/recovery.h"
#include "common/date_time.h"
#include "platform/prompt.h"

#include <QDateTime>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace spektola {

namespace {

void copyStartTime(const mca::McaStatus& from, mca::McaStatus& to) {
    mca::stampStartTime(to, mca::LocalDateTime{from.startYear, from.startMonth, from.startDay,
                                               from.startHour, from.startMinute, from.startSecond});
}

// Puts the checkpoint into a slot: its record (the slot's connection and online state stay as
// they are) and its counts, the channels beyond it zero.
void restoreInto(const acq::RecoveryImage& image, mca::McaStatus& record, SpectrumCounts& counts) {
    const char connection[2] = {record.connection[0], record.connection[1]};
    const char online = record.online;
    record = image.record;
    record.connection[0] = connection[0];
    record.connection[1] = connection[1];
    record.online = online;
    counts.fill(0);
    std::copy_n(image.counts.begin(), std::min<std::size_t>(image.counts.size(), counts.size()),
                counts.begin());
}

} // namespace

QString recoveryCaption() {
    return QStringLiteral("Recovery");
}

QString recoveryQuestion(int module, const QString& serial, const QString& when, uint64_t counts,
                         uint32_t liveTime, uint32_t realTime, const QString& timeUnit,
                         const QString& slotName) {
    return QStringLiteral("The last session did not end normally.\n"
                          "A checkpoint of MCA# %1 (serial %2) from %3 holds %4 counts "
                          "(live time %5, real time %6, in units of %7).\n\nRestore it into "
                          "\"%8\"?")
        .arg(module)
        .arg(serial, when)
        .arg(counts)
        .arg(liveTime)
        .arg(realTime)
        .arg(timeUnit, slotName);
}

std::optional<acq::RecoveryImage> pendingRecovery(const std::string& path, int64_t setupSavedAt,
                                                  QString* problem) {
    if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
    std::string error;
    std::optional<acq::RecoveryImage> image = acq::readRecoveryFile(path, &error);
    if (!image) {
        // A damaged checkpoint is left for a look by hand until the next one replaces it.
        if (problem)
            *problem = QStringLiteral("The recovery file %1 cannot be used: %2")
                           .arg(QString::fromLocal8Bit(path.c_str()),
                                QString::fromLocal8Bit(error.c_str()));
        return std::nullopt;
    }
    // The setup file was saved after the checkpoint: the program ended normally since. (Both
    // in whole seconds; a checkpoint of the second of the save still counts.)
    if (image->writtenAt < setupSavedAt) return std::nullopt;
    return image;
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
        std::lock_guard<std::mutex> guard(data.acquisitionLock);
        if (mca.readSpectrumInto(*counts) >= 0) {
            const int n = std::min<int>(
                static_cast<int>(image->counts.size()),
                std::clamp<int>(data.status[kModuleSlot].phaMemorySize, 1, kChannels));
            sameAcquisition = acq::countsTotal({counts->data(), std::size_t(n)}) >= image->total();
        }
        if (sameAcquisition) {
            // The acquisition goes on: it keeps the date and time it started at.
            copyStartTime(image->record, data.status[kModuleSlot]);
            copyStartTime(image->record, data.setup);
            outcome.startTimeKept = true;
        }
    }
    outcome.slot = connected && !sameAcquisition ? kMemSlot : kModuleSlot;

    const QString when = QDateTime::fromSecsSinceEpoch(image->writtenAt)
                             .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const QString slotName = data.slotNames[std::size_t(outcome.slot)];
    outcome.offered = true;
    const auto answer = prompt.message(
        recoveryQuestion(mca.moduleNumber, QString::fromLatin1(image->serial.c_str()), when,
                         image->total(), image->record.liveTime, image->record.realTime,
                         QString::fromUtf8(mca::timeUnitText(image->record.phaTimeUnit)),
                         slotName.isEmpty() ? QString::number(outcome.slot) : slotName),
        recoveryCaption(), platform::MessageIcon::Question, platform::MessageButtons::YesNo);
    if (answer == platform::MessageResult::Yes) {
        if (outcome.slot == kModuleSlot) {
            data.module.write([&](mca::McaStatus& record, acq::Counts& counts) {
                restoreInto(*image, record, counts);
            });
        } else {
            restoreInto(*image, data.status[std::size_t(outcome.slot)],
                        data.spectra[std::size_t(outcome.slot)]);
        }
        outcome.restored = true;
    }
    control.resume();
    return outcome;
}

} // namespace spektola
