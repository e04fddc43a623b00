// SPDX-License-Identifier: Apache-2.0
#include "core/controller.h"

#include "core/net_thread.h"

#include "acq/recovery.h"
#include "common/cp932.h"
#include "common/date_time.h"
#include "common/paths.h"
#include "common/setup_file.h"
#include "platform/prompt.h"
#include "render/scale.h"

#include <QDateTime>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace polymon {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

QString warningText() {
    return QStringLiteral("The error occurred!");
}
QString loadCaption() {
    return QStringLiteral("Open Inf. File load");
}
QString writeCaption() {
    return QStringLiteral("Open Inf. File write");
}
QString connectFailedCaption() {
    return QStringLiteral("USB Connect");
}

Controller::Controller(platform::Prompt& prompt, std::string startupFolder)
    : prompt_(prompt), folder_(std::move(startupFolder)) {
    for (std::size_t i = 0; i < kRecordCount; ++i) {
        counts_[i] = std::make_unique<acq::Counts>();
        pollScratch_[i] = std::make_unique<acq::Counts>();
        states_[i] = std::make_unique<acq::ModuleState>(records_[i], *counts_[i]);
        // The module's record is also its setup record: the device wrapper keeps its
        // connection and online flags.
        devices_[i] = std::make_unique<acq::TMCA>(*states_[i], records_[i]);
        // The record's stopped field is the module's busy flag: 1 while it acquires.
        controls_[i] = std::make_unique<acq::ModuleControl>(*states_[i], *devices_[i], nullptr,
                                                            acq::ModuleControl::Flags{1, 0});
    }
    defaults();
}

Controller::~Controller() {
    stopPolling();
}

std::string Controller::settingsPath() const {
    return mca::joinPath(folder_, "Polymon.INF");
}

std::string Controller::setupPath(int module) const {
    return mca::setupFilePath(folder_, "Spektola", module);
}

void Controller::defaults() {
    const std::string folderBytes = mca::toCp932(QString::fromLocal8Bit(folder_.c_str()));
    mca::McaStatus base = mca::defaultStatus(folderBytes);
    std::fill(std::begin(base.roiColour), std::end(base.roiColour), int16_t(0));
    mca::setFieldText(base.serial, "00000000");
    base.connection[1] = '0';
    base.online = '0';
    for (int i = 0; i < kRecordCount; ++i) {
        const auto u = static_cast<std::size_t>(i);
        records_[u] = base;
        records_[u].mcaNumber = static_cast<int16_t>(i);
        blocks_[u] = defaultBlock(mca::toCp932(QString::fromLocal8Bit(folder_.c_str()), 127));
        acq::Counts& c = *counts_[u];
        // A ramp, so that a thumbnail shows something before the first read.
        for (int ch = 0; ch < acq::kChannels; ++ch) c[static_cast<std::size_t>(ch)] = ch + i;
        connected_[u] = false;
        readOnce_[u] = false;
        states_[u]->setDeadPercent(0);
    }
}

void Controller::startup() {
    defaults();
    mca::McaStatus& r0 = records_[0];
    switch (loadSettingsFile(settingsPath(), r0, blocks_)) {
    case SettingsLoadResult::Loaded:
        break;
    case SettingsLoadResult::OpenFailed:
        prompt_.message(warningText(), loadCaption(), MessageIcon::Warning, MessageButtons::Ok);
        saveSettings();
        break;
    case SettingsLoadResult::Missing:
        saveSettings();
        break;
    }
    // The controller record is never a connected module, whatever the file says.
    r0.connection[1] = '0';
    r0.online = '0';
    if (r0.readInterval <= 10) r0.readInterval = 1000;
    pollInterval_ = r0.readInterval;
    if (r0.savedVerticalScale <= 0) r0.savedVerticalScale = 99;
    for (int i = 0; i < kRecordCount; ++i) prepareModuleView(i);
    fullScaleStep = render::kFirstStep;
    currentModule = 1;
    setMultiDisplay(false, displayFirst_.load());
    // Checkpoints a session left without its normal exit, read before polling replaces them.
    for (int n = 1; n <= kLastModule; ++n) {
        std::string problem;
        pendingRecovery_[static_cast<std::size_t>(n)] = acq::pendingRecovery(
            acq::recoveryFilePath(folder_, "Polymon", n), static_cast<uint32_t>(n), &problem);
        if (!problem.empty() && view_)
            view_->statusMessage(QString::fromLocal8Bit(problem.c_str()));
    }
    firstTick_ = true;
    timer1Running_ = true;
    if (view_) view_->timersChanged();
}

bool Controller::recoveryPending(int module) const {
    return module >= 1 && module <= kLastModule &&
           pendingRecovery_[static_cast<std::size_t>(module)].has_value();
}

void Controller::offerRecovery(int module) {
    const auto u = static_cast<std::size_t>(module);
    if (!pendingRecovery_[u]) return;
    const acq::RecoveryImage image = std::move(*pendingRecovery_[u]);
    pendingRecovery_[u].reset();
    acq::ModuleState& st = *states_[u];
    acq::TMCA& dev = *devices_[u];
    // The module it belongs to: does it still hold that acquisition, or was it cleared or reset?
    if (image.serial != dev.serial()) return;
    bool same = false;
    auto fresh = std::make_unique<acq::Counts>();
    st.write([&](mca::McaStatus& r, acq::Counts&) {
        if (dev.readSpectrumInto(*fresh) < 0) return;
        same = acq::holdsAcquisition(*fresh, memorySize(r), image);
        // The acquisition goes on: it keeps the date and time it started at.
        if (same) acq::keepStartTime(image, r);
    });
    if (same && view_) view_->refreshStartTime(module);
    if (image.holdsNothing()) return; // written as the acquisition started: only its start time
    const QString when = QDateTime::fromSecsSinceEpoch(image.writtenAt)
                             .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const std::string place = "MCA#" + std::to_string(module);
    if (prompt_.message(
            QString::fromStdString(acq::recoveryQuestion(image, when.toStdString(), place)),
            QString::fromStdString(acq::recoveryCaption()), MessageIcon::Question,
            MessageButtons::YesNo) != MessageResult::Yes)
        return;
    st.write([&](mca::McaStatus& r, acq::Counts& c) {
        acq::restoreInto(image, r, c);
        if (!same) {
            // Shown and saved as it was; the module's own (cleared) memory is not read over it.
            r.stopped = 0;
            dev.hold();
        }
    });
    readOnce_[u] = true;
    if (view_) {
        view_->refreshStartTime(module);
        view_->thumbnailChanged(module);
    }
    refreshRows();
}

void Controller::startPolling() {
    if (!thread_) thread_ = std::make_unique<TNetThread>(*this);
}

void Controller::stopPolling() {
    if (thread_) thread_->terminate();
    thread_.reset();
}

bool Controller::pollingThreadRunning() const {
    return thread_ != nullptr;
}

void Controller::setPollInterval(uint32_t ms) {
    ms = std::max<uint32_t>(ms, 10);
    records_[0].readInterval = ms;
    pollInterval_ = ms;
}

int Controller::saveSettings() {
    if (saveSettingsFile(settingsPath(), records_[0], blocks_) != 0) {
        prompt_.message(warningText(), writeCaption(), MessageIcon::Warning, MessageButtons::Ok);
        return -2;
    }
    return 0;
}

int Controller::saveModuleSetup(int module) {
    // A copy under the lock: the polling thread may be writing the module's times.
    mca::McaStatus copy = states_[static_cast<std::size_t>(module)]->record();
    if (mca::saveSetupFile(setupPath(module), copy, module) != 0) {
        prompt_.message(warningText(), writeCaption(), MessageIcon::Warning, MessageButtons::Ok);
        return -2;
    }
    return 0;
}

void Controller::loadModuleSetup(int module) {
    acq::ModuleState& st = *states_[static_cast<std::size_t>(module)];
    mca::McaStatus loaded = st.record();
    switch (mca::loadSetupFile(setupPath(module), loaded)) {
    case mca::SetupLoadResult::Loaded:
        st.write([&](mca::McaStatus& r, acq::Counts&) { r = loaded; });
        break;
    case mca::SetupLoadResult::Missing:
        saveModuleSetup(module);
        break;
    case mca::SetupLoadResult::OpenFailed:
        // The record keeps its values and the connection goes on.
        prompt_.message(warningText(), loadCaption(), MessageIcon::Warning, MessageButtons::Ok);
        break;
    }
}

void Controller::timer1Tick() {
    if (!timer1Running_) return;
    if (firstTick_) {
        firstTick_ = false;
        // Every module first, each failure in the status bar: one that does not open holds up
        // none of the others, and is tried again below.
        lastConnectRetry_ = std::chrono::steady_clock::now();
        for (int n = 1; n <= kLastModule; ++n) {
            if (block(n).connectAtStart == '1' && !connected(n)) connectModule(n, true);
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastConnectRetry_ >= kConnectRetryEvery) {
        lastConnectRetry_ = now;
        for (int n = 1; n <= kLastModule; ++n) {
            if (connectPending_[static_cast<std::size_t>(n)] && !connected(n))
                connectModule(n, true);
        }
    }
    if (!view_) return;
    for (int n = 1; n <= kLastModule; ++n) {
        if (connected(n)) view_->refreshStatusColumns(n);
    }
}

void Controller::toggleModule(int module) {
    if (module < 1 || module > kLastModule) return;
    if (connected(module)) {
        disconnectModule(module, true);
    } else {
        connectModule(module);
    }
}

bool Controller::connectPending(int module) const {
    return module >= 1 && module <= kLastModule &&
           connectPending_[static_cast<std::size_t>(module)];
}

bool Controller::connectModule(int module, bool waitFree) {
    if (module < 1 || module > kLastModule || connected(module)) return connected(module);
    const auto u = static_cast<std::size_t>(module);
    connectPending_[u] = false;
    loadModuleSetup(module);
    acq::ModuleState& st = *states_[u];
    acq::TMCA& dev = *devices_[u];
    if (view_) view_->waitCursor(true);
    std::string serial;
    int32_t loopCount = 0;
    // Not connected, so no poll touches the module between this and the open.
    st.write([&](mca::McaStatus& r, acq::Counts&) {
        r.connection[1] = '0';
        r.online = '0';
        serial = mca::fieldText(r.serial);
        loopCount = r.dllLoopCount;
    });
    blocks_[u].connectAtStart = '0';
    // The one connect sequence (open, loop count, LLD/ULD/ZERO, preset); a module that refuses
    // the preset stays connected.
    bool opened = false;
    acq::ModuleControl::OpenSteps steps;
    steps.sendAdc = true;
    steps.keepOnRefusedPreset = true;
    steps.opened = [&](mca::McaStatus& r) {
        opened = true;
        libraryVersion_ = QString::fromLatin1(acq::TMCA::libraryVersion().c_str());
        r.mcaNumber = dev.handle();
        r.connection[1] = '1';
        r.online = '1';
    };
    controls_[u]->open(serial, loopCount, steps);
    if (opened) blocks_[u].connectAtStart = '1';
    if (view_) view_->waitCursor(false);
    const QString serialText = mca::fromCp932(serial);
    if (opened) {
        // Checkpoints of the module while it acquires, written by the polling thread.
        st.setCheckpointer(std::make_shared<acq::Checkpointer>(
            acq::recoveryFilePath(folder_, "Polymon", module), serial,
            static_cast<uint32_t>(module), acq::Checkpointer::intervalFromEnvironment()));
        readOnce_[u] = false;
        connected_[u] = true;
        prepareModuleView(module);
        if (view_) {
            view_->statusMessage(QStringLiteral(" Connect:") + serialText);
            view_->shapeChanged(module, true);
        }
        offerRecovery(module);
    } else if (waitFree) {
        // Told without a box, kept for the next start, and tried again.
        connectPending_[u] = true;
        blocks_[u].connectAtStart = '1';
        if (view_)
            view_->statusMessage(QStringLiteral("MCA#%1 ").arg(module) + serialText +
                                 QStringLiteral(":接続できません!! (retrying)"));
        zeroBuffer(module);
        if (view_ && onShownPage(module)) view_->thumbnailChanged(module);
    } else {
        prompt_.message(serialText + QStringLiteral(":接続できません!!"), connectFailedCaption(),
                        MessageIcon::Warning, MessageButtons::Ok);
        // The device library's reason stays in the status bar after the box.
        if (view_ && !dev.openReason().empty())
            view_->statusMessage(QStringLiteral("MCA#%1 ").arg(module) + serialText +
                                 QStringLiteral(": ") + QString::fromStdString(dev.openReason()));
        zeroBuffer(module);
        if (view_ && onShownPage(module)) view_->thumbnailChanged(module);
    }
    refreshRows();
    return opened;
}

void Controller::disconnectModule(int module, bool byOperator) {
    if (module >= 1 && module <= kLastModule && byOperator)
        connectPending_[static_cast<std::size_t>(module)] = false;
    if (module < 1 || module > kLastModule || !connected(module)) return;
    const auto u = static_cast<std::size_t>(module);
    acq::ModuleState& st = *states_[u];
    std::string serial;
    // Not connected first, so that the polling thread passes the module over from now on.
    connected_[u] = false;
    st.write([&](mca::McaStatus& r, acq::Counts&) {
        serial = mca::fieldText(r.serial);
        devices_[u]->close();
        r.connection[1] = '0';
        r.online = '0';
    });
    // A disconnect leaves the recovery file: the module may go on acquiring.
    st.setCheckpointer(nullptr);
    blocks_[u].connectAtStart = '0';
    if (view_) view_->statusMessage(QStringLiteral(" Kill:") + mca::fromCp932(serial));
    if (!byOperator) return;
    if (onShownPage(module)) {
        zeroBuffer(module);
        if (view_) view_->thumbnailChanged(module);
    }
    if (view_) view_->shapeChanged(module, false);
    refreshRows();
}

acq::Snapshot Controller::snapshot(int i) {
    acq::ModuleState& st = module(i);
    if (!connected(i)) st.tryRefresh();
    return st.snapshot();
}

void Controller::zeroBuffer(int module) {
    states_[static_cast<std::size_t>(module)]->write(
        [](mca::McaStatus&, acq::Counts& c) { c.fill(0); });
}

void Controller::refreshRows() {
    if (view_) view_->refreshRows();
}

bool Controller::anyConnected() const {
    for (int n = 1; n <= kLastModule; ++n) {
        if (connected(n)) return true;
    }
    return false;
}

void Controller::startAll() {
    timer1Running_ = anyConnected();
    if (view_) view_->timersChanged();
    for (int n = 1; n <= kLastModule; ++n) {
        if (!connected(n)) continue;
        readOnce_[static_cast<std::size_t>(n)] = false;
        control(n).preset();
    }
    // Every module preset first, then each started with one start time (busy only when the
    // module took the start).
    const mca::LocalDateTime now = mca::currentDateTime();
    for (int n = 1; n <= kLastModule; ++n) {
        if (!connected(n)) continue;
        control(n).start([&](mca::McaStatus& r) { mca::stampStartTime(r, now); },
                         acq::ModuleControl::Sequence::StartOnly);
        if (view_) view_->refreshStartTime(n);
    }
    pollIndex_ = 0;
}

void Controller::stopAll() {
    for (int n = 1; n <= kLastModule; ++n) {
        readOnce_[static_cast<std::size_t>(n)] = false;
        control(n).stop(); // the device only while connected; every module not busy
    }
    pollIndex_ = 0;
}

void Controller::clearAll() {
    if (prompt_.message(QStringLiteral("Selected MCA Clear OK?"), QStringLiteral("Data Clear"),
                        MessageIcon::Warning, MessageButtons::OkCancel) != MessageResult::Ok) {
        return;
    }
    for (int n = 1; n <= kLastModule; ++n) {
        if (!connected(n)) continue;
        control(n).clear();
    }
    pollIndex_ = 0;
}

bool Controller::confirmExit() {
    pollingEnabled = false;
    if (prompt_.message(QStringLiteral("プログラムを終了しますか?"), QStringLiteral("終了処理"),
                        MessageIcon::Warning, MessageButtons::OkCancel) != MessageResult::Ok) {
        pollingEnabled = true;
        return false;
    }
    return true;
}

void Controller::shutdown() {
    stopPolling();
    timer1Running_ = false;
    saving = false;
    if (view_) view_->timersChanged();
    saveSettings();
    for (int n = 1; n <= kLastModule; ++n) {
        if (!connected(n)) continue;
        // A normal exit: the checkpoints go.
        if (const auto checkpoint = module(n).checkpointer()) checkpoint->discard();
        disconnectModule(n, false);
        saveModuleSetup(n);
    }
}

void Controller::advancePollIndex(int from) {
    for (int n = from + 1; n <= kLastModule; ++n) {
        if (connected(n)) {
            pollIndex_ = n;
            return;
        }
    }
    pollIndex_ = 1;
}

int Controller::pollOnce() {
    const int a = pollIndex_.load();
    int polled = 0;
    bool thumbnail = false;
    std::shared_ptr<acq::Checkpointer> checkpoint;
    acq::RecoveryImage image;
    bool checkpointDue = false;
    if (a >= 1 && a <= kLastModule && connected(a)) {
        const auto u = static_cast<std::size_t>(a);
        acq::TMCA& dev = *devices_[u];
        checkpoint = states_[u]->checkpointer();
        acq::ModuleState& st = *states_[u];
        using Link = acq::ModuleState::Link;
        const acq::Snapshot published = st.poll([&](mca::McaStatus& r, acq::Counts& c) {
            // Checked again under the lock: a disconnect may have come in between.
            if (!connected_[u].load() || !dev.isOpen()) return false;
            polled = a;
            if (st.polledLink() == Link::Lost) {
                const acq::LinkWatch::Return back = links_[u].tryReopen(st, dev);
                // Came back reset: the buffer keeps what was read, and the module is done.
                if (back == acq::LinkWatch::Return::Reset) r.stopped = 0;
                if (back != acq::LinkWatch::Return::Kept) return true;
                readOnce_[u] = false;
            }
            if (st.polledLink() == Link::Held) return true;
            int32_t live = 0, real = 0, ignored = 0;
            const int16_t status = dev.readStatus(live, real, ignored);
            const int32_t percent = dev.deadTimeTenths() / 10;
            const bool pha = r.mode == mca::kModePha;
            // The busy flag (1) says the module acquires; a checkpoint carries fresh counts.
            const bool acquiring = status >= 0 ? status == 0 : r.stopped == 1;
            checkpointDue = checkpoint && checkpoint->due(acquiring);
            // The counts land in a scratch copy first: a module that came back reset must not
            // write over what was read before.
            acq::Counts& fresh = *pollScratch_[u];
            int16_t read = -1;
            bool once = false;
            if (!acquiring && !readOnce_[u].load()) {
                read = dev.readSpectrumInto(fresh);
                once = true;
                thumbnail = onShownPage(a);
            } else if (onShownPage(a) || checkpointDue) {
                read = dev.readSpectrumInto(fresh);
                thumbnail = onShownPage(a);
            }
            links_[u].polled(st, status >= 0 || read >= 0);
            const bool answered = status >= 0 || read >= 0;
            if (answered &&
                !links_[u].continues(st, {status >= 0, live, real, read >= 0 ? &fresh : nullptr})) {
                // Reset since the last poll: the counts and times read before stay, the last
                // checkpoint too, and the module is done.
                r.stopped = 0;
                st.setDeadPercent(0);
                checkpointDue = false;
                thumbnail = false;
                return true;
            }
            // A failed status call leaves the busy flag and the times as they were.
            if (status >= 0) {
                r.stopped = status == 0 ? 1 : 0;
                r.liveTime = static_cast<uint32_t>(live);
                r.realTime = static_cast<uint32_t>(real);
            }
            if (percent >= 0 && percent <= 100) st.setDeadPercent(percent);
            if (!pha) st.setDeadPercent(0);
            if (read >= 0) {
                std::copy_n(fresh.begin(), std::clamp<int>(r.phaMemorySize, 1, acq::kChannels),
                            c.begin());
                if (once) readOnce_[u] = true;
            }
            if (st.polledLink() != Link::Online) {
                // Lost now: the counts read so far stay, and so does the last checkpoint.
                st.setDeadPercent(0);
                checkpointDue = false;
                return true;
            }
            if (pha) {
                c[0] = static_cast<int32_t>(r.liveTime);
                c[1] = static_cast<int32_t>(r.realTime);
            }
            return true;
        });
        // The checkpoint is the snapshot just published, taken outside the lock.
        checkpointDue = checkpointDue && published;
        if (checkpointDue)
            checkpoint->take(published->record, published->counts,
                             acq::checkpointChannels(published->record), &image);
        // Written outside the lock: the window thread never waits for the disk.
        if (checkpointDue) checkpoint->write(image);
    }
    const bool all = displayShown_.load() && fullRedraw.exchange(false);
    advancePollIndex(a);
    if (view_ && (thumbnail || all || polled)) view_->pollDone(polled, thumbnail, all);
    return polled;
}

std::string Controller::readForSave(int module, mca::McaStatus& record, acq::Counts& counts) {
    if (module < 1 || module > kLastModule || !connected(module)) return "not connected";
    const auto u = static_cast<std::size_t>(module);
    acq::TMCA& dev = *devices_[u];
    acq::ModuleState& st = *states_[u];
    using Link = acq::ModuleState::Link;
    std::string why;
    st.write([&](mca::McaStatus& r, acq::Counts& c) {
        if (!connected_[u].load() || !dev.isOpen()) {
            why = "not connected";
            return;
        }
        if (st.polledLink() == Link::Lost) {
            why = "the module does not answer (lost)";
            return;
        }
        if (st.polledLink() != Link::Held) {
            int32_t live = 0, real = 0, ignored = 0;
            const int16_t status = dev.readStatus(live, real, ignored);
            if (status < 0) {
                why = "the module did not answer the status call (" + std::to_string(status) + ")";
                return;
            }
            const int16_t read = dev.readSpectrum();
            if (read < 0) {
                why = "the module did not answer the read of its counts (" + std::to_string(read) +
                      ")";
                return;
            }
            r.stopped = status == 0 ? 1 : 0;
            r.liveTime = static_cast<uint32_t>(live);
            r.realTime = static_cast<uint32_t>(real);
            if (r.mode == mca::kModePha) {
                c[0] = live;
                c[1] = real;
            }
        }
        record = r;
        counts = c;
    });
    return why;
}

void Controller::setMultiDisplay(bool shown, int first) {
    displayFirst_ = first == 9 ? 9 : 1;
    displayShown_ = shown;
}

bool Controller::onShownPage(int module) const {
    const int first = displayFirst_.load();
    return displayShown_.load() && module >= first && module <= first + 7;
}

int Controller::memorySize(const mca::McaStatus& r) {
    const int n = r.mode == mca::kModePha ? r.phaMemorySize : r.mcsMemorySize;
    return std::clamp(n, 1, acq::kChannels);
}

void Controller::prepareModuleView(int module) {
    if (module < 0 || module >= kRecordCount) return;
    fullRedraw = true;
    const mca::McaStatus r =
        module == 0 ? records_[0] : states_[static_cast<std::size_t>(module)]->record();
    ModuleView& v = views[static_cast<std::size_t>(module)];
    v.start = 0;
    v.width = memorySize(r);
    v.cursor = v.width / 2;
    linear = records_[0].savedVerticalScale != 99;
}

float Controller::verticalUnit() const {
    if (linear) return render::fullScaleValue(fullScaleStep);
    return static_cast<float>(
        std::clamp<int>(records_[0].logDecades, render::kMinDecades, render::kMaxDecades));
}

} // namespace polymon
