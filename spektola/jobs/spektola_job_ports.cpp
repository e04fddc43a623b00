// SPDX-License-Identifier: Apache-2.0
#include "jobs/spektola_job_ports.h"

#include "files/binary_file_commands.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace spektola::jobcon {

std::vector<int> SpektolaModulePort::connectedModules() const {
    if (!data_.connected.load()) return {};
    return {mca_.moduleNumber};
}

void SpektolaModulePort::setPreset(uint32_t preset) {
    data_.module.write([&](mca::McaStatus& record, acq::Counts&) { record.presetTime = preset; });
}

int SpektolaModulePort::start() {
    return mca_.startModule();
}

void SpektolaModulePort::markAcquiring() {
    mca_.control().markAcquiring();
}

int SpektolaModulePort::stop() {
    return mca_.control().stop();
}

int SpektolaModulePort::clear() {
    return mca_.control().clear();
}

std::vector<::jobs::ModuleState> SpektolaModulePort::states() const {
    if (!data_.connected.load()) return {};
    const mca::McaStatus r =
        acq::withPolledFields(data_.status[kModuleSlot], *data_.module.snapshot());
    ::jobs::ModuleState s;
    s.number = mca_.moduleNumber;
    s.acquiring = r.stopped == 0;
    s.mode = r.mode;
    s.phaStopMode = r.phaStopMode;
    s.presetTime = r.presetTime;
    s.liveTime = r.liveTime;
    s.realTime = r.realTime;
    return {s};
}

bool SpektolaModulePort::snapshot(int number, ::jobs::ModuleSnapshot& out) {
    if (!data_.connected.load() || number != mca_.moduleNumber) return false;
    // Record, counts and dead time of one poll.
    const acq::Snapshot module = data_.module.snapshot();
    out.number = number;
    out.record = acq::withPolledFields(data_.status[kModuleSlot], *module);
    out.counts.assign(module->counts.begin(), module->counts.end());
    out.deadPercent = std::clamp<int>(module->deadPercent, 0, 100);
    return true;
}

void SpektolaModulePort::readTarget(mca::McaStatus& record,
                                    std::span<int32_t, mca::kMaxChannels> counts) const {
    record = data_.status[kWorkSlot];
    std::copy(data_.spectra[kWorkSlot].begin(), data_.spectra[kWorkSlot].end(), counts.begin());
}

void SpektolaModulePort::storeRead(const mca::McaStatus& record,
                                   std::span<const int32_t, mca::kMaxChannels> counts) {
    mca::McaStatus& target = data_.status[kWorkSlot];
    target = record;
    std::memcpy(target.colours, data_.setup.colours, sizeof target.colours);
    std::copy(counts.begin(), counts.end(), data_.spectra[kWorkSlot].begin());
}

void SpektolaWindowPort::beep() {
    window_.beep();
}

void SpektolaWindowPort::pauseDisplay(bool paused) {
    window_.pauseDisplay(paused);
}

void SpektolaWindowPort::selectDisplay(::jobs::DisplayChoice choice) {
    if (!autoChangeDisplay) return;
    window_.showModuleSpectrum(choice == ::jobs::DisplayChoice::Module);
}

void SpektolaWindowPort::requestRedraw() {
    window_.redraw();
}

bool SpektolaWindowPort::writeImage(const std::string& path, std::string& error) {
    const QImage image = window_.plotImage();
    if (image.isNull()) {
        error = "no plot image";
        return false;
    }
    if (!files::writeImageSideFile(image, QFile::decodeName(path.c_str()))) {
        error = "the image file cannot be written";
        return false;
    }
    return true;
}

void SpektolaWindowPort::programRunning(bool running) {
    window_.minimise(running);
}

void SpektolaWindowPort::showMessage(const std::string& utf8Text) {
    window_.message(QString::fromStdString(utf8Text));
}

} // namespace spektola::jobcon
