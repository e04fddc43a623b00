// SPDX-License-Identifier: Apache-2.0
// Recovery files: a checkpoint of one module's record and counts, written while the module
// acquires so that a crash or a power loss costs at most one interval of the measurement.
//
// Layout (little-endian, 1076 + 4 x N bytes):
//   0   8 bytes  "MCARCVRY"
//   8   uint32   version (1)
//   12  uint32   N, the channels stored (1..8192)
//   16  int64    when it was written, seconds since 1970 (UTC)
//   24  16 bytes serial number of the module, NUL-filled
//   40  uint32   module number
//   44  uint32   flags: bit 0 set when the module was acquiring (a checkpoint written as an
//                acquisition starts holds its start time and no counts yet); 0 in older files
//   48  1024 bytes the module's status record in the setup-file layout
//   1072 N x int32 counts (channels 0 and 1 hold live and real time in PHA mode)
//   end uint32   CRC-32 (IEEE) of everything before it
// A file of another size, magic, version or CRC is refused whole: a checkpoint is either the
// complete image of one moment or nothing. So is one whose record no module was run with
// (recordProblem()), whatever its CRC says.
#pragma once

#include "acq/module_state.h"
#include "common/status_record.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace acq {

// Sum of the counts from channel 2 on (channels 0 and 1 carry the times in PHA mode), negative
// values as 0: how much a spectrum holds, to tell a module that kept its memory from one that
// was cleared or reset.
uint64_t countsTotal(std::span<const int32_t> counts);

struct RecoveryImage {
    int64_t writtenAt = 0; // seconds since 1970, UTC
    std::string serial;
    uint32_t moduleNumber = 0;
    mca::McaStatus record{};
    std::vector<int32_t> counts; // 1..8192 channels
    bool acquiring = false;      // the module acquired when it was taken

    uint64_t total() const { return countsTotal(counts); }
    // No counts and no time measured: nothing to restore (its start time may still count).
    bool holdsNothing() const {
        return total() == 0 && record.liveTime == 0 && record.realTime == 0;
    }
};

inline constexpr std::size_t kRecoveryHeaderBytes = 48;

std::vector<uint8_t> encodeRecovery(const RecoveryImage& image);
// Nothing, with the reason in *error, when the bytes are not a complete recovery image.
std::optional<RecoveryImage> decodeRecovery(std::span<const uint8_t> bytes, std::string* error);

// Why a record cannot be a module's in a checkpoint of `channels` channels (empty when it can):
// a mode other than PHA or MCS, a memory size the module does not have, a time unit or stop mode
// out of range, a calibration that is not a number, a channel count other than the memory size.
std::string recordProblem(const mca::McaStatus& record, std::size_t channels);

// Channels a checkpoint of the record keeps: its PHA or MCS memory size.
int checkpointChannels(const mca::McaStatus& record);

// "<folder>/<program><NN>.RCV", NN the module number in two digits.
std::string recoveryFilePath(const std::string& folder, const std::string& program, int module);

// Writes the image to a temporary file beside `path`, flushes it to the disk, renames it over
// `path` and flushes the folder, so that `path` holds the previous checkpoint or the new one and
// never a torn one. Returns 0 or the errno of the failure (the temporary file is removed then and
// `path` is left as it was). `beforeRename`, when set, runs between the flush and the rename.
int writeRecoveryFile(const std::string& path, const RecoveryImage& image,
                      const std::function<void()>& beforeRename = {});
// The image of the file, or nothing with the reason (a missing file, a damaged one).
std::optional<RecoveryImage> readRecoveryFile(const std::string& path, std::string* error);

// After a crash, in either program: the checkpoint a session left that did not end normally (a
// normal exit removes it), at `path`, for module `moduleNumber`. Decided by what the file holds,
// never by file times (a clock set back or forward makes those lie): it is pending unless it
// holds nothing to restore (no counts and no time) and was not taken while the module acquired
// (one taken as an acquisition started carries that acquisition's start time). Read before the
// module is connected again, as its polling replaces the file. `problem` tells why a file that is
// there cannot be used (it is left for a look by hand).
std::optional<RecoveryImage> pendingRecovery(const std::string& path, uint32_t moduleNumber,
                                             std::string* problem);
// Whether counts read from the module still hold what was read from it before (`before`): at
// least as many counts over its memory size (channel 2 on); fewer means it was cleared or reset.
bool keptMemory(std::span<const int32_t> moduleCounts, std::span<const int32_t> before,
                int memorySize);
// Whether counts read from the module still hold the checkpoint's acquisition: at least all its
// counts.
bool holdsAcquisition(std::span<const int32_t> moduleCounts, int memorySize,
                      const RecoveryImage& image);
// The checkpoint's start date and time into `record`.
void keepStartTime(const RecoveryImage& image, mca::McaStatus& record);
// Puts the checkpoint into a record and its counts (the record's connection and online state
// stay as they are; channels beyond the checkpoint's become zero).
void restoreInto(const RecoveryImage& image, mca::McaStatus& record, std::span<int32_t> counts);
// Caption and question of the offer to restore it (UTF-8); `when` is the checkpoint's local
// time, `place` where it would go.
std::string recoveryCaption();
std::string recoveryQuestion(const RecoveryImage& image, const std::string& when,
                             const std::string& place);

// Checkpoints of one module, taken by the polling thread: under the module's lock it asks due()
// and, when one is, take() copies the record and counts; it writes the copy after releasing the
// lock. While the module acquires a checkpoint is due at the first poll and then every
// interval (wall time); the poll that first sees the module stopped by itself writes a last one
// (the final counts). A start the module took (ModuleControl::start) writes one at once through
// started(), so that a crash at any moment after it leaves the start time. discard() (a stop by
// the operator, a normal exit) removes the file; a write that was due before the discard is
// dropped.
class Checkpointer {
public:
    Checkpointer(std::string path, std::string serial, uint32_t moduleNumber,
                 std::chrono::milliseconds interval);
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Polling thread, module lock held: whether a checkpoint falls due now, `acquiring` telling
    // whether the module measures (each program keeps that flag its own way). Marks it taken.
    bool due(bool acquiring);
    // Module lock held: an acquisition has just started, a checkpoint is due now whatever the
    // interval (false only when checkpoints are off). Marks it taken; the polls' schedule (the
    // first poll, then every interval) is not changed.
    bool started();
    // Polling thread, module lock held, after due() said so: the copy to write.
    void take(const mca::McaStatus& record, const Counts& counts, int channels,
              RecoveryImage* image) const;
    // Polling thread, lock released: writes what take() gave (dropped when discarded since).
    void write(const RecoveryImage& image);
    // Any thread: removes the file; no checkpoint until the module acquires again.
    void discard();

    const std::string& path() const { return path_; }
    // errno of the last failed write (0 after a good one) and the number of good writes.
    int lastError() const { return lastError_.load(); }
    uint32_t written() const { return written_.load(); }

    // The interval of checkpoints: MCA_CHECKPOINT_SECONDS (1..86400; 0 turns them off), else 60 s.
    static std::chrono::milliseconds intervalFromEnvironment();

private:
    std::string path_;
    std::string serial_;
    uint32_t module_;
    std::chrono::milliseconds interval_;
    std::mutex lock_; // orders write() and discard()
    uint64_t generation_ = 0;
    uint64_t takenGeneration_ = 0;
    bool armed_ = false; // the module was seen acquiring since the last discard or final write
    std::atomic<bool> acquiring_{false}; // what the last due() or started() was told
    std::chrono::steady_clock::time_point last_{};
    std::atomic<int> lastError_{0};
    std::atomic<uint32_t> written_{0};
};

} // namespace acq
