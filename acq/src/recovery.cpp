// SPDX-License-Identifier: Apache-2.0
#include "acq/recovery.h"

#include "common/byte_order.h"
#include "common/data_file.h"
#include "common/date_time.h"
#include "tessmux/crc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace acq {

namespace {

constexpr char kMagic[8] = {'M', 'C', 'A', 'R', 'C', 'V', 'R', 'Y'};
constexpr uint32_t kVersion = 1;
constexpr std::size_t kRecordOffset = kRecoveryHeaderBytes;
constexpr std::size_t kCountsOffset = kRecordOffset + mca::kStatusRecordBytes;

std::size_t imageSize(std::size_t channels) {
    return kCountsOffset + 4 * channels + 4;
}

void setError(std::string* error, const char* text) {
    if (error) *error = text;
}

// Flushes the folder of `path`, so that a rename into it survives a power loss.
int syncFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

} // namespace

uint64_t countsTotal(std::span<const int32_t> counts) {
    uint64_t sum = 0;
    for (std::size_t i = 2; i < counts.size(); ++i)
        sum += static_cast<uint64_t>(std::max<int32_t>(counts[i], 0));
    return sum;
}

std::vector<uint8_t> encodeRecovery(const RecoveryImage& image) {
    const std::size_t n = std::clamp<std::size_t>(image.counts.size(), 1, kChannels);
    std::vector<uint8_t> bytes(imageSize(n), 0);
    uint8_t* p = bytes.data();
    std::memcpy(p, kMagic, sizeof kMagic);
    mca::storeLE<uint32_t>(p + 8, kVersion);
    mca::storeLE<uint32_t>(p + 12, static_cast<uint32_t>(n));
    mca::storeLE<int64_t>(p + 16, image.writtenAt);
    std::memcpy(p + 24, image.serial.data(), std::min<std::size_t>(image.serial.size(), 15));
    mca::storeLE<uint32_t>(p + 40, image.moduleNumber);
    mca::storeLE<uint32_t>(p + 44, image.acquiring ? 1u : 0u);
    const mca::StatusBytes record = mca::encodeStatus(image.record);
    std::memcpy(p + kRecordOffset, record.data(), record.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t v = i < image.counts.size() ? image.counts[i] : 0;
        mca::storeLE<int32_t>(p + kCountsOffset + 4 * i, v);
    }
    const std::size_t crcAt = bytes.size() - 4;
    mca::storeLE<uint32_t>(p + crcAt, tessmux::crc32_ieee({p, crcAt}));
    return bytes;
}

std::optional<RecoveryImage> decodeRecovery(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.size() < imageSize(1) || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        setError(error, "not a recovery file");
        return std::nullopt;
    }
    const uint8_t* p = bytes.data();
    if (mca::loadLE<uint32_t>(p + 8) != kVersion) {
        setError(error, "recovery file of another version");
        return std::nullopt;
    }
    const uint32_t n = mca::loadLE<uint32_t>(p + 12);
    if (n < 1 || n > static_cast<uint32_t>(kChannels) || bytes.size() != imageSize(n)) {
        setError(error, "recovery file cut short or of a wrong size");
        return std::nullopt;
    }
    const std::size_t crcAt = bytes.size() - 4;
    if (tessmux::crc32_ieee(bytes.first(crcAt)) != mca::loadLE<uint32_t>(p + crcAt)) {
        setError(error, "recovery file damaged (checksum)");
        return std::nullopt;
    }
    RecoveryImage image;
    image.writtenAt = mca::loadLE<int64_t>(p + 16);
    image.serial.assign(reinterpret_cast<const char*>(p + 24),
                        strnlen(reinterpret_cast<const char*>(p + 24), 16));
    image.moduleNumber = mca::loadLE<uint32_t>(p + 40);
    image.acquiring = (mca::loadLE<uint32_t>(p + 44) & 1u) != 0;
    mca::decodeStatus(bytes.subspan(kRecordOffset, mca::kStatusRecordBytes), image.record);
    image.counts.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        image.counts[i] = mca::loadLE<int32_t>(p + kCountsOffset + 4 * i);
    // A valid checksum says the bytes are as written, not that a program wrote them: the record
    // must be one a module was run with.
    const std::string problem = recordProblem(image.record, n);
    if (!problem.empty()) {
        setError(error, ("recovery file with an unusable record (" + problem + ")").c_str());
        return std::nullopt;
    }
    return image;
}

std::string recordProblem(const mca::McaStatus& r, std::size_t channels) {
    auto memoryOk = [](int v) { return v >= 64 && v <= kChannels && (v & (v - 1)) == 0; };
    if (r.mode != mca::kModePha && r.mode != mca::kModeMcs) return "mode " + std::to_string(r.mode);
    if (!memoryOk(r.phaMemorySize)) return "Memory " + std::to_string(r.phaMemorySize);
    if (!memoryOk(r.mcsMemorySize)) return "MCS memory " + std::to_string(r.mcsMemorySize);
    if (r.phaTimeUnit < 0 || r.phaTimeUnit > 8) return "time unit " + std::to_string(r.phaTimeUnit);
    if (r.mcsTimeUnit < 0 || r.mcsTimeUnit > 8)
        return "MCS time unit " + std::to_string(r.mcsTimeUnit);
    if (r.phaStopMode != 0 && r.phaStopMode != 1)
        return "stop mode " + std::to_string(r.phaStopMode);
    for (const float v : {r.energyA, r.energyB, r.energyC})
        if (!std::isfinite(v)) return "energy calibration not a number";
    for (const float v : {r.fwhmA, r.fwhmB})
        if (!std::isfinite(v)) return "FWHM calibration not a number";
    if (channels != static_cast<std::size_t>(checkpointChannels(r)))
        return std::to_string(channels) + " channels for a memory of " +
               std::to_string(checkpointChannels(r));
    return {};
}

int checkpointChannels(const mca::McaStatus& record) {
    return std::clamp<int>(
        record.mode == mca::kModePha ? record.phaMemorySize : record.mcsMemorySize, 1, kChannels);
}

std::string recoveryFilePath(const std::string& folder, const std::string& program, int module) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.RCV", std::clamp(module, 0, 99));
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + program + name;
}

int writeRecoveryFile(const std::string& path, const RecoveryImage& image,
                      const std::function<void()>& beforeRename) {
    const std::vector<uint8_t> bytes = encodeRecovery(image);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    mca::DataFile file(fd);
    int error = 0;
    if (!file.write(bytes))
        error = file.error() ? file.error() : EIO;
    else if (::fsync(fd) != 0)
        error = errno;
    else if (!file.close())
        error = file.error() ? file.error() : EIO;
    if (error == 0 && beforeRename) beforeRename();
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    return syncFolder(path);
}

std::optional<RecoveryImage> readRecoveryFile(const std::string& path, std::string* error) {
    mca::DataFile file = mca::DataFile::open(path, 'R');
    if (!file.valid()) {
        setError(error, std::strerror(file.error()));
        return std::nullopt;
    }
    const long long size = file.size();
    if (size < 0 || size > static_cast<long long>(imageSize(kChannels))) {
        setError(error, "not a recovery file");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (file.read(bytes) != size) {
        setError(error, "recovery file could not be read");
        return std::nullopt;
    }
    return decodeRecovery(bytes, error);
}

std::optional<RecoveryImage> pendingRecovery(const std::string& path, uint32_t moduleNumber,
                                             std::string* problem) {
    if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
    std::string error;
    std::optional<RecoveryImage> image = readRecoveryFile(path, &error);
    if (!image) {
        if (problem) *problem = "The recovery file " + path + " cannot be used: " + error;
        return std::nullopt;
    }
    if (image->moduleNumber != moduleNumber) {
        if (problem)
            *problem = "The recovery file " + path + " cannot be used: it holds MCA# " +
                       std::to_string(image->moduleNumber) + ", not MCA# " +
                       std::to_string(moduleNumber);
        return std::nullopt;
    }
    // Nothing to restore (no counts and no time measured) and no acquisition it started.
    if (image->holdsNothing() && !image->acquiring) return std::nullopt;
    return image;
}

// The channels that two readings of one module have in common within its memory size.
static std::size_t memoryChannels(std::span<const int32_t> a, std::span<const int32_t> b,
                                  int memorySize) {
    return std::min({a.size(), b.size(), std::size_t(std::clamp(memorySize, 1, kChannels))});
}

bool keptMemory(std::span<const int32_t> moduleCounts, std::span<const int32_t> before,
                int memorySize) {
    const std::size_t n = memoryChannels(moduleCounts, before, memorySize);
    return countsTotal(moduleCounts.first(n)) >= countsTotal(before.first(n));
}

bool holdsAcquisition(std::span<const int32_t> moduleCounts, int memorySize,
                      const RecoveryImage& image) {
    // Every count of the checkpoint must still be there.
    const std::size_t n = memoryChannels(moduleCounts, image.counts, memorySize);
    return countsTotal(moduleCounts.first(n)) >= image.total();
}

void keepStartTime(const RecoveryImage& image, mca::McaStatus& record) {
    const mca::McaStatus& from = image.record;
    mca::stampStartTime(record,
                        mca::LocalDateTime{from.startYear, from.startMonth, from.startDay,
                                           from.startHour, from.startMinute, from.startSecond});
}

void restoreInto(const RecoveryImage& image, mca::McaStatus& record, std::span<int32_t> counts) {
    const char connection[2] = {record.connection[0], record.connection[1]};
    const char online = record.online;
    record = image.record;
    record.connection[0] = connection[0];
    record.connection[1] = connection[1];
    record.online = online;
    std::fill(counts.begin(), counts.end(), 0);
    std::copy_n(image.counts.begin(), std::min(image.counts.size(), counts.size()), counts.begin());
}

std::string recoveryCaption() {
    return "Recovery";
}

std::string recoveryQuestion(const RecoveryImage& image, const std::string& when,
                             const std::string& place) {
    return "The last session did not end normally.\nA checkpoint of MCA# " +
           std::to_string(image.moduleNumber) + " (serial " + image.serial + ") from " + when +
           " holds " + std::to_string(image.total()) + " counts (live time " +
           std::to_string(image.record.liveTime) + ", real time " +
           std::to_string(image.record.realTime) + ", in units of " +
           std::string(mca::timeUnitText(image.record.phaTimeUnit)) + ").\n\nRestore it into \"" +
           place + "\"?";
}

Checkpointer::Checkpointer(std::string path, std::string serial, uint32_t moduleNumber,
                           std::chrono::milliseconds interval)
    : path_(std::move(path)), serial_(std::move(serial)), module_(moduleNumber),
      interval_(interval) {}

bool Checkpointer::due(bool acquiring) {
    if (interval_.count() <= 0) return false;
    std::lock_guard<std::mutex> guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    bool due = false;
    acquiring_ = acquiring;
    if (acquiring) {
        due = !armed_ || now - last_ >= interval_;
        armed_ = true;
    } else if (armed_) {
        // The module stopped by itself (preset reached): its final counts.
        due = true;
        armed_ = false;
    }
    if (!due) return false;
    last_ = now;
    takenGeneration_ = generation_;
    return true;
}

bool Checkpointer::started() {
    if (interval_.count() <= 0) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // The polls' own schedule stays: the first one still writes the first counts.
    acquiring_ = true;
    takenGeneration_ = generation_;
    return true;
}

void Checkpointer::take(const mca::McaStatus& record, const Counts& counts, int channels,
                        RecoveryImage* image) const {
    image->writtenAt = static_cast<int64_t>(std::time(nullptr));
    image->serial = serial_;
    image->moduleNumber = module_;
    image->acquiring = acquiring_.load();
    image->record = record;
    const int n = std::clamp(channels, 1, kChannels);
    image->counts.assign(counts.begin(), counts.begin() + n);
}

void Checkpointer::write(const RecoveryImage& image) {
    std::lock_guard<std::mutex> guard(lock_);
    if (takenGeneration_ != generation_) return; // discarded since it was taken
    const int error = writeRecoveryFile(path_, image);
    lastError_ = error;
    if (error == 0) ++written_;
}

void Checkpointer::discard() {
    std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
    armed_ = false;
    ::unlink(path_.c_str());
}

std::chrono::milliseconds Checkpointer::intervalFromEnvironment() {
    const char* text = std::getenv("MCA_CHECKPOINT_SECONDS");
    if (text && *text) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end && *end == 0 && seconds >= 0 && seconds <= 86400)
            return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    return std::chrono::seconds(60);
}

} // namespace acq
