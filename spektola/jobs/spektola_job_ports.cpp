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
    std::lock_guard<std::mutex> guard(data_.acquisitionLock);
    return mca_.start(kModuleSlot);
}

void SpektolaModulePort::markAcquiring() {
    std::lock_guard<std::mutex> guard(data_.acquisitionLock);
    data_.status[kModuleSlot].stopped = 0;
    data_.setup.stopped = 0;
}

int SpektolaModulePort::stop() {
    std::lock_guard<std::mutex> guard(data_.acquisitionLock);
    const int result = mca_.stop();
    data_.status[kModuleSlot].stopped = 1;
    data_.setup.stopped = 1;
    return result;
}

int SpektolaModulePort::clear() {
    std::lock_guard<std::mutex> guard(data_.acquisitionLock);
    const int result = mca_.clear();
    const int n = std::clamp<int>(data_.status[kModuleSlot].phaMemorySize, 0, kChannels);
    std::fill_n(data_.spectra[kModuleSlot].begin(), n, 0);
    return result;
}

std::vector<::jobs::ModuleState> SpektolaModulePort::states() const {
    if (!data_.connected.load()) return {};
    const mca::McaStatus r = data_.module.record();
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
    auto counts = std::make_unique<acq::Counts>();
    mca::McaStatus record{};
    data_.module.copy(&record, counts.get());
    out.number = number;
    out.record = record;
    out.counts.assign(counts->begin(), counts->end());
    out.deadPercent = std::clamp<int>(data_.deadTime.load(), 0, 100);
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
