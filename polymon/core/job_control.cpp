// SPDX-License-Identifier: Apache-2.0
#include "core/job_control.h"

#include "common/paths.h"

#include <QFileInfo>

#include <algorithm>

namespace polymon {

std::vector<int> PolymonModulePort::connectedModules() const {
    std::vector<int> out;
    for (int n = 1; n <= kLastModule; ++n)
        if (controller_.connected(n)) out.push_back(n);
    return out;
}

void PolymonModulePort::setPreset(uint32_t preset) {
    for (const int n : connectedModules()) {
        controller_.module(n).write([&](mca::McaStatus& r, acq::Counts&) {
            if (r.mode == mca::kModePha)
                r.presetTime = preset;
            else
                r.mcsPresetSweeps = preset;
        });
        emit runner_.presetChanged(n);
    }
}

int PolymonModulePort::start() {
    controller_.startAll();
    return 0;
}

int PolymonModulePort::stop() {
    controller_.stopAll();
    return 0;
}

int PolymonModulePort::clear() {
    int result = 0;
    for (const int n : connectedModules()) {
        const int16_t rc = controller_.control(n).clear();
        if (rc < 0 && result == 0) result = rc;
    }
    return result;
}

std::vector<::jobs::ModuleState> PolymonModulePort::states() const {
    std::vector<::jobs::ModuleState> out;
    for (const int n : connectedModules()) {
        const mca::McaStatus r = controller_.snapshot(n)->record;
        ::jobs::ModuleState s;
        s.number = n;
        s.acquiring = r.stopped == 1; // the busy flag the polling keeps
        s.mode = r.mode;
        s.phaStopMode = r.phaStopMode;
        s.presetTime = r.presetTime;
        s.liveTime = r.liveTime;
        s.realTime = r.realTime;
        out.push_back(s);
    }
    return out;
}

bool PolymonModulePort::snapshot(int number, ::jobs::ModuleSnapshot& out) {
    if (number < 1 || number > kLastModule || !controller_.connected(number)) return false;
    ::jobs::ModuleSnapshot s;
    s.number = number;
    s.counts.resize(mca::kMaxChannels);
    // Read from the module now, under its lock: the counts and times of the file are from one
    // moment (the polling reads a module off the multi display's page only when it is done).
    auto counts = std::make_unique<acq::Counts>();
    const std::string unread = controller_.readForSave(number, s.record, *counts);
    if (!unread.empty()) {
        out.failure = unread;
        return false;
    }
    std::copy(counts->begin(), counts->end(), s.counts.begin());
    // The file carries the module's file comment, as the timed save writes it.
    std::copy(std::begin(controller_.block(number).comment),
              std::end(controller_.block(number).comment), s.record.comment);
    s.record.comment[sizeof s.record.comment - 1] = 0;
    s.deadPercent = controller_.deadTime(number);
    out = std::move(s);
    return true;
}

void PolymonModulePort::readTarget(mca::McaStatus& record,
                                   std::span<int32_t, mca::kMaxChannels> counts) const {
    record = controller_.module(17).record();
    const acq::Counts& c = controller_.counts(0);
    std::copy(c.begin(), c.end(), counts.begin());
}

void PolymonModulePort::storeRead(const mca::McaStatus& record,
                                  std::span<const int32_t, mca::kMaxChannels> counts) {
    // Record 17 holds a file from now on, not a device: it is never polled as one.
    if (controller_.connected(17)) controller_.disconnectModule(17, false);
    mca::McaStatus r = record;
    std::copy_n(controller_.record(0).colours, mca::kColourIndexCount, r.colours);
    r.connection[1] = '0';
    r.online = '0';
    controller_.module(17).write([&](mca::McaStatus& target, acq::Counts&) { target = r; });
    acq::Counts& c = controller_.counts(0);
    std::copy(counts.begin(), counts.end(), c.begin());
}

void PolymonWindowPort::beep() {
    emit runner_.beep();
}

bool PolymonWindowPort::writeImage(const std::string&, std::string& error) {
    error = "the controller writes no image side files";
    return false;
}

void PolymonWindowPort::showMessage(const std::string& utf8Text) {
    emit runner_.message(QString::fromUtf8(utf8Text.c_str()));
}

std::string polymonJobLogPath(const std::string& startupFolder) {
    return ::jobs::jobLogPath(startupFolder, "Polymon");
}

std::string polymonKeepFilePath(const std::string& startupFolder) {
    return mca::joinPath(startupFolder, "Polymon.TMP");
}

QString polymonJobSaveName(const QString& chosen) {
    // Only the file-name part: a dot in a folder name is not an extension.
    const qsizetype slash =
        std::max(chosen.lastIndexOf(QChar('/')), chosen.lastIndexOf(QChar('\\')));
    const qsizetype dot = chosen.indexOf(QChar('.'), slash + 1);
    return (dot < 0 ? chosen : chosen.left(dot)) + QStringLiteral(".JOB");
}

mca::JobFileResult polymonLoadJobFile(const std::string& path, mca::JobTable& table,
                                      ::jobs::JobGrid& grid, int& editState, int* shown) {
    mca::JobTable read = table;
    const mca::JobFileResult result = mca::readJobFileBySize(path, read);
    if (result != mca::JobFileResult::Ok) return result;
    table = read;
    const int rows = grid.showCommands(table, kPolymonLastJobCode);
    if (shown) *shown = rows;
    editState = ::jobs::kEditChanged;
    return result;
}

PolymonJobRunner::PolymonJobRunner(Controller& controller, QObject* parent)
    : QObject(parent), logPath_(polymonJobLogPath(controller.startupFolder())),
      module_(controller, *this), window_(*this),
      engine_(
          ::jobs::EngineConfig{::jobs::Flavor::Controller, controller.startupFolder(), logPath_},
          ::jobs::Ports{module_, window_, program_, print_, clock_}),
      timers(engine_, ::jobs::TimerIntervals{1000, 1000, 1000}, [this](::jobs::JobTick tick) {
          // The controller answers a print request of the row at once.
          if (tick == ::jobs::JobTick::Jobcon) servePrintRequest();
          afterEngine();
      }) {}

::jobs::StartResult PolymonJobRunner::start(const mca::JobTable& table) {
    const ::jobs::StartResult r = engine_.start(table);
    afterEngine();
    return r;
}

void PolymonJobRunner::stop() {
    engine_.stop();
    afterEngine();
}

bool PolymonJobRunner::servePrintRequest() {
    const ::jobs::PrintRequestSlot::Taken taken = print_.take();
    if (taken.kind == ::jobs::PrintRequest::None) return false;
    engine_.reportPrint(taken.kind, taken.roiNumber, false,
                        "printing is not available in the controller");
    return true;
}

void PolymonJobRunner::afterEngine() {
    timers.follow();
    emit changed();
}

} // namespace polymon
