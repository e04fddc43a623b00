// SPDX-License-Identifier: Apache-2.0
#include "acquisition/acquisition_control.h"
#include "acquisition/message_ids.h"

#include "platform/prompt.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace spektola {

AcquisitionControl::AcquisitionControl(TComData& data, TMCA& mca, platform::Prompt& prompt,
                                       const LanguageTexts& language, QObject* parent)
    : QObject(parent), data_(data), mca_(mca), prompt_(prompt), language_(language) {
    dispTimer.setObjectName(QStringLiteral("DispTimer"));
    dispTimer.setInterval(displayPeriod_);
    QObject::connect(&dispTimer, &QTimer::timeout, this, [this] {
        // After a resume the timer ran what was left of a period: the full period again.
        if (dispTimer.interval() != displayPeriod_) dispTimer.setInterval(displayPeriod_);
        sinceTick_.start();
        tick();
    });
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(1000);
    QObject::connect(&retryTimer_, &QTimer::timeout, this, [this] { attempt(); });
}

AcquisitionControl::~AcquisitionControl() {
    // The polling thread ends before the device and the data store go.
    thread_.reset();
}

void AcquisitionControl::online(std::function<void(bool)> done) {
    connectDevice([this, done](bool ok) {
        onlineRequest_ = '1';
        emit stateChanged();
        if (done) done(ok);
    });
}

void AcquisitionControl::offline() {
    disconnectDevice();
    onlineRequest_ = '0';
    emit stateChanged();
}

void AcquisitionControl::connectDevice(std::function<void(bool)> done) {
    if (done) connectDone_.push_back(std::move(done));
    if (connecting_) return; // one connect at a time; the caller hears of this one's end
    connecting_ = true;
    timerWasEnabled_ = dispTimer.isActive();
    dispTimer.stop();
    pausedWhileConnecting_ = false;
    attempts_ = 0;
    emit stateChanged();
    attempt();
}

void AcquisitionControl::attempt() {
    ++attempts_;
    // Each attempt opens the serial number the setup record holds at that moment.
    serial_ = mca::fieldText(data_.setup.serial).substr(0, 15);
    emit busyCursor(true);
    // One preset after the open; a module that refuses it is closed again.
    bool opened = false;
    const int16_t result =
        mca_.control().open(serial_, loopCountToSend(data_.setup.dllLoopCount), [&] {
            opened = true;
            data_.deviceLibraryVersion = TMCA::libraryVersion();
            data_.setup.online = '1';
            data_.setup.connection[1] = '1';
        });
    emit busyCursor(false);
    const QString serialText = QString::fromLatin1(serial_.c_str());
    heldElsewhere_ = !opened && mca_.heldElsewhere();
    if (heldElsewhere_) {
        // Another program has it: trying again changes nothing, and what that program stored
        // (its online state, its checkpoint) stays as it is.
        prompt_.message(QString::fromStdString(acq::heldElsewhereText(serial_)),
                        QCoreApplication::applicationName(), platform::MessageIcon::Warning,
                        platform::MessageButtons::Ok);
        const char online = data_.setup.online;
        finishConnect(false);
        data_.setup.online = online;
        return;
    }
    // The device library's reason (a sound card or serial port the service could not open, say)
    // stays in the status bar beside the messages.
    if (!opened && !mca_.openReason().empty())
        emit statusText(QStringLiteral("Open error device serial number ") + serialText +
                        QStringLiteral(": ") + QString::fromStdString(mca_.openReason()));
    if (result == -1 && !opened) {
        prompt_.message(QStringLiteral("Open error device serial number ") + serialText,
                        QCoreApplication::applicationName(), platform::MessageIcon::Warning,
                        platform::MessageButtons::Yes);
        data_.setup.connection[1] = '0';
        data_.setup.online = '0';
        if (attempts_ < 3) {
            retryTimer_.start();
            return;
        }
    }
    finishConnect(result >= 0);
}

void AcquisitionControl::finishConnect(bool ok) {
    if (!ok) {
        data_.setup.connection[1] = '0';
        data_.setup.online = '0';
        prompt_.message(message(msg::kDeviceError), QCoreApplication::applicationName(),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    } else {
        emit statusText(QStringLiteral("Open device serial number ") +
                        QString::fromLatin1(serial_.c_str()));
        data_.status[std::size_t(std::clamp(data_.currentSlot, 0, kSlotCount - 1))].connection[1] =
            '1';
        connected_ = true;
        data_.connected = true;
        thread_.reset();
        // A new thread polls from its start, as after Resume, unless a command paused the
        // display while the attempts went on: its Resume starts the polling then.
        if (pausedWhileConnecting_)
            data_.module.pausePolling();
        else
            data_.module.resumePolling();
        if (!recoveryPath.empty()) {
            checkpoint_ = std::make_shared<acq::Checkpointer>(
                recoveryPath, serial_, static_cast<uint32_t>(mca_.moduleNumber),
                acq::Checkpointer::intervalFromEnvironment());
            data_.module.setCheckpointer(checkpoint_);
        }
        seenReturns_ = data_.module.returns.load();
        thread_ = std::make_unique<TMyThread>(data_.module, mca_, data_.setup.readInterval);
        pollThreadCreated_ = true;
    }
    connecting_ = false;
    if (timerWasEnabled_) startDisplayTimer();
    emit stateChanged();
    auto callbacks = std::move(connectDone_);
    connectDone_.clear();
    for (auto& done : callbacks) done(ok);
}

void AcquisitionControl::disconnectDevice() {
    if (!connected_) return;
    if (thread_) {
        data_.module.pausePolling();
        emit busyCursor(true);
        thread_->terminate();
        thread_.reset();
        emit busyCursor(false);
    }
    // Offline leaves the recovery file: the module may still be acquiring.
    data_.module.setCheckpointer(nullptr);
    checkpoint_.reset();
    mca_.control().close();
    connected_ = false;
    data_.connected = false;
    emit stateChanged();
}

void AcquisitionControl::setDisplayInterval(int ms) {
    displayPeriod_ = std::max(ms, 1);
    dispTimer.setInterval(displayPeriod_);
}

void AcquisitionControl::startDisplayTimer() {
    if (!sinceTick_.isValid()) sinceTick_.start(); // the first start stands for a tick
    const qint64 since = sinceTick_.elapsed();
    dispTimer.start(int(std::clamp<qint64>(displayPeriod_ - since, 0, displayPeriod_)));
}

void AcquisitionControl::discardCheckpoint() {
    if (checkpoint_) checkpoint_->discard();
}

void AcquisitionControl::setRunning(bool on) {
    const bool display = on && !displayHeld_;
    if (connecting_) {
        // The display stays off while the attempts go on; a pause or resume meanwhile decides
        // whether it runs again when they end.
        timerWasEnabled_ = display;
        pausedWhileConnecting_ = !on;
        return;
    }
    if (display) {
        startDisplayTimer();
    } else if (!on) {
        dispTimer.stop();
    }
    if (!thread_) return;
    if (on && connected_)
        data_.module.resumePolling();
    else
        data_.module.pausePolling();
}

void AcquisitionControl::setClearQuick(bool on) {
    const char flag = on ? '1' : '0';
    clearQuick_ = on;
    data_.status[std::size_t(std::clamp(data_.currentSlot, 0, kSlotCount - 1))].clearQuick = flag;
    data_.setup.clearQuick = flag;
}

void AcquisitionControl::mcaControl(int type) {
    if (!connected_ && type != kMcaClear) {
        prompt_.message(message(msg::kDeviceError), QCoreApplication::applicationName(),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        return;
    }
    pause();
    int16_t result = 0;
    const std::size_t slot = std::size_t(std::clamp(data_.currentSlot, 0, kSlotCount - 1));
    // Start, stop and clear go through the module control: device call, stopped flags and counts
    // under the module's lock in one step.
    switch (type) {
    case kMcaStop:
        result = mca_.control().stop();
        break;
    case kMcaClear: {
        if (!clearQuick_) {
            const auto answer =
                prompt_.message(message(msg::kClearQuestion), message(msg::kClearCaption),
                                platform::MessageIcon::Warning, platform::MessageButtons::OkCancel);
            if (answer != platform::MessageResult::Ok) {
                resume();
                return;
            }
        }
        // The module (and slot 1) is cleared while connected or shown; another slot shown is
        // cleared in the program only.
        if (connected_ || slot == kModuleSlot) result = mca_.control().clear();
        if (slot != kModuleSlot) {
            const int n = std::clamp<int>(data_.status[slot].phaMemorySize, 0, kChannels);
            std::fill_n(data_.spectra[slot].begin(), n, 0);
        }
        break;
    }
    case kMcaStart: {
        emit progressReset();
        // The module is started with slot 1's preset, whichever slot is shown.
        if (data_.status[kModuleSlot].presetTime > 0) {
            result = mca_.startModule();
        } else {
            prompt_.message(message(msg::kPresetZero), QCoreApplication::applicationName(),
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        }
        break;
    }
    default:
        break;
    }
    if (type == kMcaClear) emit redrawRequested();
    if (result < 0) {
        prompt_.message(message(msg::kDeviceError), QCoreApplication::applicationName(),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    }
    resume();
}

bool AcquisitionControl::polling() const {
    return thread_ && connected_ && data_.module.pollingEnabled();
}

acq::Snapshot AcquisitionControl::latestSnapshot() {
    // What the window thread changed in slot 1 goes to the module first, unless a poll holds
    // the lock (the window thread never waits for one; the change goes at the next tick); slot 1
    // then holds the latest snapshot.
    return data_.syncModuleSlot(TComData::Wait::Never);
}

acq::Snapshot AcquisitionControl::moduleSnapshot() {
    acq::Snapshot latest = latestSnapshot();
    if (!shown_ || latest->poll == shown_->poll) shown_ = std::move(latest);
    return shown_;
}

bool AcquisitionControl::tick() {
    const bool jobRunning = data_.jobRunning.load();
    if (connected_ && jobRunning != lastJobRunning_) {
        lastJobRunning_ = jobRunning;
        emit jobRunningChanged(jobRunning);
    }
    // One snapshot for the whole tick: the times shown here and the plot drawn after come from
    // the same poll, whatever polls land meanwhile.
    shown_ = latestSnapshot();
    const acq::ModuleSnapshot& polled = *shown_;
    const std::size_t slot = std::size_t(std::clamp(data_.currentSlot, 0, kSlotCount - 1));
    const mca::McaStatus r = slot == kModuleSlot ? acq::withPolledFields(data_.status[slot], polled)
                                                 : data_.status[slot];
    TickView view;
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", int(r.startYear),
                  int(r.startMonth), int(r.startDay), int(r.startHour), int(r.startMinute),
                  int(r.startSecond));
    view.startTime = QString::fromLatin1(text);
    view.connected = connected_;
    view.mode = r.mode;
    view.mcsMode = r.mcsMode;
    view.memorySize = r.phaMemorySize;
    view.stopped = r.stopped;
    const bool pha = r.mode == mca::kModePha;
    view.elapsed = pha && r.phaStopMode == 0 ? r.realTime : r.liveTime;
    view.preset = pha ? r.presetTime : r.mcsPresetSweeps;
    view.deadPercent = polled.deadPercent;
    view.link = polled.link;
    view.poll = polled.poll;
    view.checkpointError = checkpoint_ ? checkpoint_->lastError() : 0;
    const uint32_t returns = data_.module.returns.load();
    if (connected_ && returns != seenReturns_) {
        seenReturns_ = returns;
        emit moduleReturned(data_.module.lastReturnReset.load());
    }
    view_ = view;
    emit redrawRequested();
    emit ticked(view_);
    return true;
}

} // namespace spektola
