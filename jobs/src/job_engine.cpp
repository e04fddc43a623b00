// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_engine.h"

#include "common/ascii_spectrum.h"
#include "common/byte_order.h"
#include "common/cp932.h"
#include "common/data_file.h"
#include "common/paths.h"
#include "common/spectrum_file.h"
#include "jobs/job_names.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

namespace jobs {

namespace {

constexpr int kSettleTicks = 3;
constexpr int kControllerWriteDelayTicks = 2;
const char* const kProgramFailedSingle = "プログラムが実行できません!";
const char* const kProgramFailedController = "Can't make process!";

// Parameters are code page 932 bytes; paths are local (UTF-8) bytes.
std::string localName(const std::string& cp932) {
    return QFile::encodeName(mca::fromCp932(cp932)).toStdString();
}

std::string utf8(const std::string& cp932) {
    return mca::fromCp932(cp932).toStdString();
}

std::string reason(int error) {
    return error ? std::strerror(error) : "write error";
}

std::string modeName(int16_t mode) {
    switch (mode) {
    case 1:
        return "PHA";
    case 2:
        return "MCS";
    case 3:
        return "ROIMCS";
    default:
        return "???";
    }
}

// Scoped pause of the main display timer around a row.
class DisplayPause {
public:
    explicit DisplayPause(WindowPort& window) : window_(window) { window_.pauseDisplay(true); }
    ~DisplayPause() { window_.pauseDisplay(false); }
    DisplayPause(const DisplayPause&) = delete;
    DisplayPause& operator=(const DisplayPause&) = delete;

private:
    WindowPort& window_;
};

bool pausesDisplay(int16_t code) {
    switch (code) {
    case mca::kJobAcquire:
    case mca::kJobStop:
    case mca::kJobWrite:
    case mca::kJobRead:
    case mca::kJobLoop:
    case mca::kJobClear:
    case mca::kJobNext:
    case mca::kJobLoop2:
    case mca::kJobNext2:
        return true;
    default:
        return false;
    }
}

} // namespace

JobEngine::JobEngine(EngineConfig config, Ports ports)
    : config_(std::move(config)), ports_(ports), log_(config_.logPath) {}

// ---------------------------------------------------------------------------------------------
// Start and stop

StartResult JobEngine::start(const mca::JobTable& table) {
    if (view_.running) return StartResult::AlreadyRunning;
    if (ports_.module.connectedModules().empty()) return StartResult::NotConnected;
    if (table[0].code == mca::kJobEnd) return StartResult::EmptyJob;

    table_ = table;
    step_ = 0;
    wakeupStep_ = -1;
    loopActive_ = loop2Active_ = false;
    loopLeft_ = loopTotal_ = loop2Left_ = loop2Total_ = 0;
    loopReturn_ = loop2Return_ = 0;
    writeCounter_ = readCounter_ = 0;
    settle_ = 0;
    writeDelay_ = 0;
    phase_ = Phase::None;
    programPid_ = -1;
    pendingRow_.clear();
    tableEndLogged_ = false;
    const std::string lastLog = view_.lastLogLine;
    view_ = JobView{};
    view_.lastLogLine = lastLog;

    ports_.print.clear();
    createWriteFolders();

    if (!single()) {
        // The controller presets every module from the table's first ACQUIRE row before it runs.
        for (const mca::JobEntry& e : table_) {
            if (e.code != mca::kJobAcquire) continue;
            const auto n = leadingNumber(e.parameterText());
            if (n && *n >= 0 && *n <= std::numeric_limits<uint32_t>::max())
                ports_.module.setPreset(static_cast<uint32_t>(*n));
            break;
        }
    }

    view_.running = true;
    view_.timers.jobcon = true;
    return StartResult::Started;
}

void JobEngine::createWriteFolders() {
    for (const mca::JobEntry& e : table_) {
        if (e.code == mca::kJobEnd) break;
        if (e.code != mca::kJobWrite) continue;
        const std::string name = localName(e.parameterText());
        const std::string_view folder = mca::folderPart(name);
        if (folder.empty()) continue;
        const std::string path = inStartupFolder(config_.startupFolder, folder);
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) log({"job", "", "", "folder " + path + " cannot be created: " + ec.message()});
    }
}

void JobEngine::stop() {
    if (!view_.running) return;
    const int row = view_.currentRow;
    // Stopped by the operator: a print the job asked for and the window has not taken is
    // dropped, and the log says so.
    const bool printPending = ports_.print.pending();
    endJob();
    ports_.print.clear();
    if (printPending) log({"job", "", "", "print request dropped: the job was stopped"});
    log({"job", "", "", "stopped by the operator at row " + std::to_string(row)});
}

void JobEngine::endJob() {
    view_.timers = TimerStates{};
    view_.running = false;
    if (phase_ == Phase::ProgramRunning) ports_.window.programRunning(false);
    phase_ = Phase::None;
    pendingRow_.clear();
    // A WAIT that was counting no longer is: the label shows the module's mode again.
    if (view_.modeText == "Wait") showMode();
    // A print asked for by the last rows stays for the window's next tick, which reports it.
    // The controller's status label keeps what the last row showed.
    if (single()) setStatus("STATUS", StatusColour::White);
}

// ---------------------------------------------------------------------------------------------
// Ticks

void JobEngine::jobconTick() {
    // A timeout that arrives after the engine switched its timer off (a wait began) must not
    // run the next row early.
    if (!view_.running || !view_.timers.jobcon) return;
    if (phase_ == Phase::AcquireHold) {
        finishAcquire();
        return;
    }
    if (phase_ == Phase::ProgramRunning) {
        pollProgram();
        return;
    }
    if (step_ >= mca::kJobRows) {
        // A table without END: nothing more to execute; the job stays running until Stop.
        view_.timers.jobcon = false;
        if (!tableEndLogged_)
            log({"job", "", "", "row 100 passed without END: the job waits for Stop"});
        tableEndLogged_ = true;
        return;
    }
    view_.statusBar.clear();
    view_.currentRow = step_ + 1;
    const mca::JobEntry& entry = table_[static_cast<std::size_t>(step_)];
    if (pausesDisplay(entry.code)) {
        DisplayPause pause(ports_.window);
        execute(entry);
    } else {
        execute(entry);
    }
}

void JobEngine::waitTick() {
    if (!view_.running) {
        view_.timers = TimerStates{};
        return;
    }
    if (!view_.timers.wait) return;
    --view_.waitCount;
    if (view_.waitCount > 0) {
        view_.statusText = std::to_string(view_.waitCount);
        return;
    }
    view_.timers.wait = false;
    view_.timers.jobcon = true;
    showMode();
    setStatus("", StatusColour::White);
    endOfWait("wait ended");
}

void JobEngine::checkStatTick() {
    if (!view_.running) {
        view_.timers = TimerStates{};
        return;
    }
    if (!view_.timers.checkStat) return;
    const std::vector<ModuleState> states = ports_.module.states();
    if (states.empty()) return; // no module to watch: keep waiting until Stop

    if (!single()) {
        // The controller goes on when no connected module is busy.
        const bool busy = std::any_of(states.begin(), states.end(),
                                      [](const ModuleState& s) { return s.acquiring; });
        if (busy) return;
        setStatus("DONE", StatusColour::White);
        view_.timers.checkStat = false;
        view_.timers.jobcon = true;
        endOfWait("no module busy");
        return;
    }

    const ModuleState& s = states.front();
    bool ended = !s.acquiring;
    std::string detail = "measurement ended";
    if (s.mode == mca::kModePha && (s.phaStopMode == 0 || s.phaStopMode == 1)) {
        const uint32_t elapsed = s.phaStopMode == 0 ? s.realTime : s.liveTime;
        view_.elapsedText = std::to_string(elapsed);
        ended = ended && elapsed >= s.presetTime;
        detail += std::string(s.phaStopMode == 0 ? ", real time " : ", live time ") +
                  std::to_string(elapsed) + " of preset " + std::to_string(s.presetTime);
    }
    // Outside PHA mode there is no elapsed time to compare with the preset: the module's own
    // stopped state ends the wait.
    if (!ended) return;
    if (settle_ <= 0) {
        view_.timers.checkStat = false;
        view_.timers.jobcon = true;
        endOfWait(detail);
    }
    --settle_;
}

void JobEngine::endOfWait(const std::string& outcome) {
    view_.waitCount = 0;
    if (pendingRow_.empty()) return;
    Fields fields = pendingRow_;
    fields.push_back(pendingOutcome_ + outcome);
    pendingRow_.clear();
    pendingOutcome_.clear();
    log(fields);
}

// ---------------------------------------------------------------------------------------------
// Rows

void JobEngine::execute(const mca::JobEntry& e) {
    switch (e.code) {
    case mca::kJobEnd:
        logRow(e, "job ended");
        endJob();
        return;
    case mca::kJobAcquire:
        rowAcquire(e);
        return;
    case mca::kJobStop:
        rowStop(e);
        return;
    case mca::kJobWait:
        rowWait(e);
        return;
    case mca::kJobWrite:
        rowWrite(e);
        return;
    case mca::kJobRead:
        rowRead(e);
        return;
    case mca::kJobProgram:
        rowProgram(e);
        return;
    case mca::kJobLoop:
        rowLoop(e);
        return;
    case mca::kJobClear:
        rowClear(e);
        return;
    case mca::kJobNext:
        rowNext(e);
        return;
    case mca::kJobHcopy:
        rowPrint(e, PrintRequest::HardCopy);
        return;
    case mca::kJobPrintRoi:
        rowPrint(e, PrintRequest::RoiReport);
        return;
    case mca::kJobWakeup:
        rowWakeup(e);
        return;
    case mca::kJobLoop2:
        rowLoop2(e);
        return;
    case mca::kJobNext2:
        rowNext2(e);
        return;
    case mca::kJobInBit:
    case mca::kJobOutBit:
    case mca::kJobResetBit:
        // The modules have no digital inputs or outputs.
        logRow(e, "passed over: no digital I/O on this module");
        advance();
        return;
    default:
        // Free (-1) and unknown entries come only from job files written elsewhere; holding the
        // job on them would stop an unattended run without a trace.
        logRow(e, "passed over: no command with code " + std::to_string(int32_t{e.code}));
        advance();
        return;
    }
}

void JobEngine::rowAcquire(const mca::JobEntry& e) {
    const auto n = leadingNumber(e.parameterText());
    const bool waits = n && *n == -1;
    std::string outcome;
    if (n && *n >= 0 && *n <= std::numeric_limits<uint32_t>::max()) {
        ports_.module.setPreset(static_cast<uint32_t>(*n));
        outcome = "preset " + std::to_string(*n) + ", ";
    } else if (!waits) {
        outcome = "no usable preset in the parameter: the module's preset is kept, ";
    }

    if (single()) {
        // The start command refuses a preset of 0; an unattended job logs it and goes on.
        const std::vector<ModuleState> states = ports_.module.states();
        if (!states.empty() && states.front().presetTime == 0) {
            logRow(e, outcome + "not started: the preset is 0");
            advance();
            return;
        }
    }

    const int result = ports_.module.start();
    outcome += result < 0 ? "start failed (result " + std::to_string(result) + ")" : "started";

    if (!single()) {
        setStatus("ACQUIRE", StatusColour::Red);
        logRow(e, outcome);
        advance();
        return;
    }
    // The module counts as acquiring only from the next tick (500 ms later), so that a poll
    // that was under way at the start cannot end the wait with the old stopped state.
    acquireWaits_ = waits;
    acquireOutcome_ = outcome;
    phase_ = Phase::AcquireHold;
}

void JobEngine::finishAcquire() {
    DisplayPause pause(ports_.window);
    phase_ = Phase::None;
    const mca::JobEntry& e = table_[static_cast<std::size_t>(step_)];
    ports_.module.markAcquiring();
    setStatus("ACQUIRE", StatusColour::Red);
    ports_.window.requestRedraw();
    settle_ = kSettleTicks;
    ports_.window.selectDisplay(DisplayChoice::Module);
    if (acquireWaits_) {
        view_.timers.jobcon = false;
        view_.timers.checkStat = true;
        view_.waitCount = -1;
        // The row is logged when the measurement has ended, with what ended it.
        pendingRow_ = rowFields(e);
        pendingOutcome_ = acquireOutcome_ + ", ";
    } else {
        logRow(e, acquireOutcome_);
    }
    advance();
}

void JobEngine::rowStop(const mca::JobEntry& e) {
    setStatus(single() ? "STATUS" : "DONE", StatusColour::White);
    const int result = ports_.module.stop();
    logRow(e, result < 0 ? "stop failed (result " + std::to_string(result) + ")" : "stopped");
    advance();
}

void JobEngine::rowWait(const mca::JobEntry& e) {
    if (const auto n = leadingNumber(e.parameterText())) lastWait_ = *n;
    const long long count = std::clamp<long long>(lastWait_, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max());
    view_.waitCount = static_cast<int>(count);
    pendingRow_ = rowFields(e);
    pendingOutcome_.clear();
    if (count == -1) {
        view_.timers.checkStat = true;
    } else {
        view_.modeText = "Wait";
        setStatus(std::to_string(count), StatusColour::Yellow);
        view_.timers.wait = true;
    }
    view_.timers.jobcon = false;
    advance();
}

std::string JobEngine::writeBinary(const std::string& path, const ModuleSnapshot& snap,
                                   int channels, bool& ok) {
    ok = false;
    if (!mca::isUsableChannelCount(channels) ||
        snap.counts.size() < static_cast<std::size_t>(channels))
        return "not written " + path + ": unusable channel count " + std::to_string(channels);
    // An existing file is written in place from its start (never truncated), as every spectrum
    // file is; the header goes with the vertical-scale field as the record holds it.
    mca::DataFile file = mca::DataFile::open(path, 'C');
    if (!file.valid()) return "not written " + path + ": " + reason(file.error());
    std::vector<uint8_t> bytes(mca::kStatusRecordBytes + 4 * static_cast<std::size_t>(channels));
    const mca::StatusBytes header = mca::encodeStatus(snap.record);
    std::copy(header.begin(), header.end(), bytes.begin());
    for (int i = 0; i < channels; ++i)
        mca::storeLE(bytes.data() + mca::kStatusRecordBytes + 4 * static_cast<std::size_t>(i),
                     snap.counts[static_cast<std::size_t>(i)]);
    // The room first: on a full disk the previous file stays as it was.
    if (!file.reserve(bytes.size()) || !file.write(bytes) || !file.close())
        return "not written " + path + ": " + reason(file.error());
    ok = true;
    return "written " + path + " (" + std::to_string(bytes.size()) + " bytes)";
}

void JobEngine::rowWrite(const mca::JobEntry& e) {
    const std::string parameter = localName(e.parameterText());
    const std::vector<int> modules = ports_.module.connectedModules();

    if (single()) {
        const SpectrumFileNames names =
            singleModuleFileNames(parameter, loopActive_, static_cast<int>(writeCounter_));
        const std::string dataPath = inStartupFolder(config_.startupFolder, names.data);
        const std::string imagePath = inStartupFolder(config_.startupFolder, names.image);
        view_.statusBar = "Write:" + dataPath;
        ModuleSnapshot snap;
        std::string outcome;
        if (modules.empty() || !ports_.module.snapshot(modules.front(), snap)) {
            outcome = "not written " + dataPath + ": the module is not connected";
        } else if (hasAsciiExtension(dataPath)) {
            const std::string fileName(mca::fileNamePart(dataPath));
            mca::AsciiWriteInput in{snap.record, snap.counts,
                                    mca::toCp932(QFile::decodeName(fileName.c_str())),
                                    ports_.clock.now(), std::clamp(snap.deadPercent, 0, 100)};
            int error = 0;
            if (mca::writeAsciiSpectrumFile(dataPath, in, mca::AsciiOptions{}, &error)) {
                const QFileInfo info(QFile::decodeName(dataPath.c_str()));
                outcome = "written " + dataPath + " (" + std::to_string(info.size()) + " bytes)";
            } else {
                outcome = "not written " + dataPath + ": " +
                          (error ? reason(error)
                                 : "unusable channel count " +
                                       std::to_string(int32_t{snap.record.phaMemorySize}));
            }
        } else {
            bool ok = false;
            // N is the PHA memory size whatever the mode: the module slot holds that many.
            outcome = writeBinary(dataPath, snap, snap.record.phaMemorySize, ok);
            if (ok && snap.record.imageSideFile == '1') {
                std::string error;
                if (ports_.window.writeImage(imagePath, error))
                    outcome += ", image " + imagePath;
                else
                    outcome += ", image " + imagePath + " not written: " + error;
            }
        }
        // Every pass counts, written or not, so that the numbers stay those of the passes.
        if (loopActive_) ++writeCounter_;
        if (outcome.rfind("not written", 0) == 0) view_.statusBar = outcome;
        logRow(e, outcome);
        advance();
        return;
    }

    // The controller: two ticks of delay, then one file per connected module.
    setStatus("SAVE", StatusColour::Lime);
    if (writeDelay_ < kControllerWriteDelayTicks) {
        ++writeDelay_;
        return;
    }
    writeDelay_ = 0;
    if (modules.empty()) logRow(e, "nothing written: no module is connected");
    for (const int n : modules) {
        const std::string path = inStartupFolder(
            config_.startupFolder, controllerFileName(parameter, loopActive_, writeCounter_, n));
        ModuleSnapshot snap;
        if (!ports_.module.snapshot(n, snap)) {
            const std::string why =
                snap.failure.empty() ? "the module is not connected" : snap.failure;
            view_.statusBar = "module " + std::to_string(n) + ": not written " + path + ": " + why;
            logRow(e, "module " + std::to_string(n) + ": not written " + path + ": " + why);
            continue;
        }
        if (snap.record.mode == mca::kModePha && snap.counts.size() >= 2) {
            // Channels 0 and 1 of a PHA file carry the live and real time.
            snap.counts[0] = static_cast<int32_t>(
                std::min<uint32_t>(snap.record.liveTime, std::numeric_limits<int32_t>::max()));
            snap.counts[1] = static_cast<int32_t>(
                std::min<uint32_t>(snap.record.realTime, std::numeric_limits<int32_t>::max()));
        }
        bool ok = false;
        const std::string outcome =
            writeBinary(path, snap, mca::spectrumChannelCount(snap.record), ok);
        if (!ok) view_.statusBar = outcome;
        logRow(e, "module " + std::to_string(n) + ": " + outcome);
    }
    if (loopActive_) ++writeCounter_;
    advance();
}

void JobEngine::rowRead(const mca::JobEntry& e) {
    if (!single()) setStatus("LOAD", StatusColour::Lime);
    const std::string parameter = localName(e.parameterText());
    // A relative name is taken in the start-up folder, the program's current folder.
    const std::string path = inStartupFolder(
        config_.startupFolder,
        singleModuleFileNames(parameter, loopActive_, static_cast<int>(readCounter_)).data);

    mca::SpectrumReadRules rules;
    rules.sizeField = single() ? mca::SizeField::Pha : mca::SizeField::McsWhenMode2;
    rules.smallestChannelCount = 64;
    rules.resetOlderLayout = false;
    rules.clearCounts = false;
    mca::McaStatus record{};
    auto counts = std::make_unique<std::array<int32_t, mca::kMaxChannels>>();
    ports_.module.readTarget(record, *counts);
    const mca::SpectrumRead read = mca::readSpectrumFile(path, record, *counts, rules);

    if (read.result == mca::kSpectrumRead) {
        ports_.module.storeRead(record, *counts);
        ports_.window.selectDisplay(DisplayChoice::Work);
        if (loopActive_) ++readCounter_;
        logRow(e, "read " + path + " (" + std::to_string(read.channels) + " channels)");
        advance();
        return;
    }
    if (read.result == mca::kSpectrumOpenFailed) {
        logRow(e, "not read " + path + ": it cannot be opened");
        advance();
        return;
    }
    if (!single() && loopActive_) {
        // The controller tries the next number at the next tick.
        ++readCounter_;
        logRow(e, "not read " + path + ": unusable channel count; the next number follows");
        return;
    }
    logRow(e, "not read " + path + ": unusable channel count");
    advance();
}

void JobEngine::rowProgram(const mca::JobEntry& e) {
    if (!single()) setStatus("EXECUTE", StatusColour::Lime);
    const std::string path = inStartupFolder(config_.startupFolder, localName(e.parameterText()));
    view_.statusBar = "Program:" + path;
    const QFileInfo info(QFile::decodeName(path.c_str()));
    if (!info.isFile() || !info.isExecutable()) {
        // The single-module program tells the operator; the controller passes such a file over.
        if (single()) ports_.window.showMessage(kProgramFailedSingle);
        logRow(e, "not started: " + path + " is not an executable file");
        advance();
        return;
    }
    std::string error;
    const long long pid = ports_.program.start(path, config_.startupFolder, error);
    if (pid <= 0) {
        ports_.window.showMessage(single() ? kProgramFailedSingle : kProgramFailedController);
        logRow(e, "not started: " + path + ": " + error);
        advance();
        return;
    }
    logRow(e, "started " + path + ", pid " + std::to_string(pid));
    // The job goes on when the program has ended; the window stays free meanwhile.
    programPid_ = pid;
    programPath_ = path;
    phase_ = Phase::ProgramRunning;
    ports_.window.programRunning(true);
}

void JobEngine::pollProgram() {
    if (!ports_.program.finished(programPid_)) return;
    const std::string how = ports_.program.endText(programPid_);
    logRow(table_[static_cast<std::size_t>(step_)],
           "ended " + programPath_ + ", pid " + std::to_string(programPid_) + ": " +
               (how.empty() ? std::string("exit status unknown") : how));
    phase_ = Phase::None;
    programPid_ = -1;
    ports_.window.programRunning(false);
    advance();
}

void JobEngine::rowLoop(const mca::JobEntry& e) {
    view_.loopInner = false;
    if (loopActive_) {
        logRow(e, "passed over: a loop is already active");
        advance();
        return;
    }
    if (const auto n = leadingNumber(e.parameterText())) lastLoop_ = *n;
    loopLeft_ = loopTotal_ = lastLoop_;
    loopActive_ = true;
    loopReturn_ = step_ + 1;
    showLoop(static_cast<int>(loopTotal_ - loopLeft_ + 1), static_cast<int>(loopTotal_), false);
    logRow(e, "pass 1 of " + std::to_string(loopTotal_));
    advance();
}

void JobEngine::rowNext(const mca::JobEntry& e) {
    view_.loopInner = false;
    const bool wasActive = loopActive_;
    --loopLeft_;
    if (loopLeft_ > 0) {
        const long long pass = loopTotal_ - loopLeft_ + 1;
        showLoop(static_cast<int>(pass), static_cast<int>(loopTotal_), false);
        logRow(e, "pass " + std::to_string(pass) + " of " + std::to_string(loopTotal_));
        step_ = loopReturn_;
        return;
    }
    loopActive_ = false;
    logRow(e, wasActive ? "loop done" : "passed over: no loop active");
    advance();
}

void JobEngine::rowLoop2(const mca::JobEntry& e) {
    if (!loopActive_) {
        ports_.window.beep();
        logRow(e, "passed over: LOOP2 outside a LOOP");
        advance();
        return;
    }
    view_.loopInner = true;
    if (!loop2Active_) {
        if (const auto n = leadingNumber(e.parameterText())) lastLoop2_ = *n;
        loop2Left_ = loop2Total_ = lastLoop2_;
        loop2Active_ = true;
        loop2Return_ = step_ + 1;
        showLoop(static_cast<int>(loop2Total_ - loop2Left_ + 1), static_cast<int>(loop2Total_),
                 true);
        logRow(e, "inner pass 1 of " + std::to_string(loop2Total_));
    } else {
        logRow(e, "passed over: an inner loop is already active");
    }
    advance();
}

void JobEngine::rowNext2(const mca::JobEntry& e) {
    if (!loopActive_) {
        ports_.window.beep();
        logRow(e, "passed over: NEXT2 outside a LOOP");
        advance();
        return;
    }
    view_.loopInner = true;
    --loop2Left_;
    if (loop2Left_ > 0) {
        const long long pass = loop2Total_ - loop2Left_ + 1;
        showLoop(static_cast<int>(pass), static_cast<int>(loop2Total_), true);
        logRow(e, "inner pass " + std::to_string(pass) + " of " + std::to_string(loop2Total_));
        step_ = loop2Return_;
        return;
    }
    loop2Active_ = false;
    logRow(e, "inner loop done");
    advance();
}

void JobEngine::rowClear(const mca::JobEntry& e) {
    if (!single()) view_.statusText = "CLEAR";
    const int result = ports_.module.clear();
    logRow(e, result < 0 ? "clear failed (result " + std::to_string(result) + ")" : "cleared");
    advance();
}

void JobEngine::rowPrint(const mca::JobEntry& e, PrintRequest kind) {
    // The main window has not taken the last request yet: this row is tried again next tick.
    if (ports_.print.pending()) return;
    if (kind == PrintRequest::RoiReport && !e.parameterText().empty()) {
        if (const auto n = leadingNumber(e.parameterText()))
            printRoi_ = static_cast<int>(std::clamp<long long>(*n, std::numeric_limits<int>::min(),
                                                               std::numeric_limits<int>::max()));
    }
    ports_.print.request(kind, printRoi_);
    logRow(e, kind == PrintRequest::HardCopy
                  ? "print request set: hard copy"
                  : "print request set: ROI report of ROI " + std::to_string(printRoi_));
    advance();
}

void JobEngine::rowWakeup(const mca::JobEntry& e) {
    setStatus("Wakeup", StatusColour::Aqua);
    const auto wake = parseWakeupTime(e.parameterText());
    if (!wake) {
        logRow(e, "passed over: the parameter is not a date and time");
        advance();
        return;
    }
    // Every WAKEUP row waits for its own time, also after an earlier one in the same run. The
    // time is compared as a whole: one already past when the row is reached runs at once.
    const bool reachedNow = wakeupStep_ != step_;
    wakeupStep_ = step_;
    const mca::LocalDateTime now = ports_.clock.now();
    if (!wakeupReached(*wake, now)) return;
    view_.wakeupDone = true;
    wakeupStep_ = -1;
    logRow(e, reachedNow ? "wake-up time already past when the row was reached: run at once"
                         : "wake-up time reached");
    advance();
}

// ---------------------------------------------------------------------------------------------
// View and log

void JobEngine::setStatus(std::string text, StatusColour colour) {
    view_.statusText = std::move(text);
    view_.statusColour = colour;
}

void JobEngine::showMode() {
    const std::vector<ModuleState> states = ports_.module.states();
    view_.modeText = states.empty() ? std::string("???") : modeName(states.front().mode);
}

void JobEngine::showLoop(int current, int total, bool inner) {
    view_.loopShown = true;
    view_.loopCurrent = current;
    view_.loopTotal = total;
    view_.loopInner = inner;
}

std::string JobEngine::loopLabel() const {
    if (!view_.loopShown) return {};
    return std::to_string(view_.loopCurrent) + (single() ? "／" : "/") +
           std::to_string(view_.loopTotal);
}

JobEngine::Fields JobEngine::rowFields(const mca::JobEntry& e) const {
    const std::string_view name = mca::jobCommandName(e.code);
    return {"row " + std::to_string(step_ + 1),
            name.empty() ? "code " + std::to_string(int32_t{e.code}) : std::string(name),
            utf8(e.parameterText())};
}

void JobEngine::logRow(const mca::JobEntry& e, const std::string& outcome) {
    Fields fields = rowFields(e);
    fields.push_back(outcome);
    log(fields);
}

void JobEngine::log(const Fields& fields) {
    if (log_.append(ports_.clock.now(), fields))
        view_.lastLogLine = log_.lastLine();
    else
        view_.lastLogLine =
            "job log " + log_.path() + " not written (" + log_.error() + "): " + log_.lastLine();
}

void JobEngine::reportPrint(PrintRequest kind, int roiNumber, bool printed,
                            const std::string& why) {
    std::string what = kind == PrintRequest::HardCopy
                           ? "hard copy"
                           : "ROI report of ROI " + std::to_string(roiNumber);
    // A hard copy that went to a file instead of a printer says where (`why` names it).
    log({"job", "", "",
         what + (printed ? (why.empty() ? " printed" : " " + why) : " not printed: " + why)});
}

} // namespace jobs
