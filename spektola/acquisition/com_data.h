// SPDX-License-Identifier: Apache-2.0
// TComData: the one data store of the program. Eight spectrum slots of 8192 counts with their
// status records, the setup record (the in-memory setup file), palette, the display model, job
// state and a few strings. Every part of the program reads and writes its members directly.
//
// Threads: slot 1 is the module's slot. The module (acq::ModuleState, which alone holds the
// module's lock) owns the live record and counts; the polling thread writes only there and
// publishes a snapshot after each poll. status[1] and spectra[1] are the window thread's copy of
// the module, written by no other thread: syncModuleSlot() takes the latest snapshot into them
// and gives back first what the window thread changed in them directly; every change through the
// module (module.write(), the module control) brings them up to date at once. Everything else
// belongs to the window thread.
#pragma once

#include "acq/module_state.h"
#include "acquisition/display_model.h"
#include "common/date_time.h"
#include "common/job_file.h"
#include "common/status_record.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class Prompt;
}

namespace spektola {

inline constexpr int kSlotCount = 8;
inline constexpr int kChannels = mca::kMaxChannels;
inline constexpr int kModuleSlot = 1;
inline constexpr int kWorkSlot = 0;
inline constexpr int kCalcSlot = 5;
inline constexpr int kMemSlot = 6;
inline constexpr int kOverlapSlot = 7;
inline constexpr int kPaletteSize = 17;

using SpectrumCounts = acq::Counts;

class TComData {
public:
    TComData();
    TComData(const TComData&) = delete;
    TComData& operator=(const TComData&) = delete;

    // Slots 0..7; counts are signed (the calculation slot can hold negative values).
    std::array<SpectrumCounts, kSlotCount> spectra{};
    std::array<mca::McaStatus, kSlotCount> status{};
    mca::McaStatus setup{};
    int32_t currentSlot = kModuleSlot;

    // The module of slot 1: its own record and counts, its snapshots, its changes and the dead
    // time in percent written by the polling thread.
    acq::ModuleState module;

    // Window thread: brings slot 1 (status[1], spectra[1]) and the module together. What the
    // window thread changed in slot 1 since the last call goes to the module first (byte by byte
    // in the record, the counts whole when any differ), the module's latest snapshot then
    // becomes slot 1. Takes the module's lock only when there is a change to give. Without
    // `wait` a poll holding the lock is not waited for: the changes stay in slot 1 to be given
    // next time, and slot 1 takes the snapshot everywhere else. Returns the latest snapshot.
    enum class Wait { ForPoll, Never };
    acq::Snapshot syncModuleSlot(Wait wait = Wait::ForPoll);

    // Names of slots 0..6 and, in entry 7, the title text of the last file read.
    std::array<QString, kSlotCount> slotNames;

    // 32-bit colours, red in the lowest byte.
    std::array<uint32_t, kPaletteSize> palette{};

    // The window of every slot's plot (the plot draws again when it changes).
    DisplayModel display;
    int16_t savedCursor = 0;
    std::atomic<bool> connected{false};
    QString deviceLibraryVersion;
    QString calcLibraryVersion;
    std::string startupFolder; // local 8-bit path
    bool plotPrinterAvailable = false;

    // Job-control state.
    std::atomic<bool> jobRunning{false};
    int32_t jobLoop = 0;
    int32_t printRequest = 0; // 1 = hard copy, 2 = ROI print
    int32_t printParameter = 0;
    std::array<std::string, 20> jobCommandNames;
    mca::JobTable jobTable{};

    // Sets the slot names to their start values.
    void setSlotNames();

    // Every setup field to its default (help path: the start-up folder), the job command names,
    // then slots 0..6 to the ramp (channel k = k + slot) with a copy of the setup record each,
    // then slot 1 to zero. Slot 7 and its record stay as they are (zero after construction).
    void resetToDefaults();

    // Stamps the clock's date and time into the start fields of the slot's record and of the
    // setup record. A slot outside 0..7 stamps only the setup record.
    void stampStartTime(int slot);
    // The same into `record` (the module's own, under its lock) and the setup record.
    void stampStartTime(mca::McaStatus& record);

    // "year/month/day hour:minute:second" of the clock, and its parts.
    std::string currentDateTime(mca::LocalDateTime* parts = nullptr) const;

    // Copies the whole setup record into the current slot's record and its colour indices into
    // slots 0, 5 and 6 (after the setup file is loaded).
    void copySetupToSlots();

    // Number of meaningful channels of a slot: its PHA or MCS memory size, clamped to 1..8192.
    int channelCount(int slot) const;

    // Starts `file` with the parameter text split into arguments (quotes group, no shell), in
    // the start-up folder. When `wait` is set, `ended` is called once the program has ended (on
    // the window thread, later); the application is minimised meanwhile and restored before
    // `ended`. When the start fails and `report` is set, the operator is told.
    // Returns 1 when started, 0 otherwise.
    int runProgram(const QString& file, const QString& parameters, bool wait, bool report,
                   platform::Prompt* prompt, std::function<void()> ended = {});

    // Minimises (true) or restores (false) the program's windows around a waited-for program;
    // the main window sets it, the store has no windows of its own.
    std::function<void(bool)> minimiseApplication;

    // "Can't run the program" message of the store (built in, not from the language list).
    static QString runFailedText();

private:
    // Slot 1 as the last syncModuleSlot() left it: what the window thread changed since differs.
    mca::McaStatus moduleBase_{};
    std::unique_ptr<SpectrumCounts> moduleBaseCounts_ = std::make_unique<SpectrumCounts>();
};

} // namespace spektola
