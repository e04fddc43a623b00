// SPDX-License-Identifier: Apache-2.0
#include "infseed.h"

#include "common/data_file.h"
#include "common/paths.h"

#include <cerrno>
#include <chrono>
#include <cpuid.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

namespace infseed {

int32_t loopCountForClock(double ghz) {
    if (!(ghz >= 1.0)) return 16; // also NaN
    if (ghz < 1.5) return 32;
    if (ghz < 2.0) return 48;
    if (ghz < 2.5) return 64;
    if (ghz < 3.0) return 80;
    return 96;
}

double chooseElapsedSeconds(double highResolution, double tickCount) {
    const double diff = highResolution - tickCount;
    return (diff >= 0.1 || diff <= -0.1) ? tickCount : highResolution;
}

bool hasTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 1) return false;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & (1u << 4)) != 0;
#else
    return false;
#endif
}

namespace {

// Binds the calling thread to the first processor it may run on and restores the previous set.
class FirstProcessorBinding {
public:
    FirstProcessorBinding() {
        if (pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            bound_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
            break;
        }
    }
    ~FirstProcessorBinding() {
        if (bound_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
    }
    FirstProcessorBinding(const FirstProcessorBinding&) = delete;
    FirstProcessorBinding& operator=(const FirstProcessorBinding&) = delete;

private:
    cpu_set_t saved_{};
    bool bound_ = false;
};

// The millisecond tick count: the coarse monotonic clock.
long long tickMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

std::optional<double> measureClockGigahertz(int milliseconds) {
    if (!hasTimeStampCounter()) return std::nullopt;
#if defined(__x86_64__) || defined(__i386__)
    using Clock = std::chrono::steady_clock;
    FirstProcessorBinding binding;
    const auto first = Clock::now();
    const auto second = Clock::now();
    const unsigned long long tsc0 = __rdtsc();
    const long long tick0 = tickMilliseconds();
    long long tick1 = tick0;
    while (tick1 - tick0 < milliseconds) tick1 = tickMilliseconds();
    const unsigned long long tsc1 = __rdtsc();
    const auto last = Clock::now();

    // The difference corrected by the cost of one counter read.
    const double highRes =
        std::chrono::duration<double>((last - second) - (second - first)).count();
    const double ticks = static_cast<double>(tick1 - tick0) * 0.001;
    const double elapsed = chooseElapsedSeconds(highRes, ticks);
    if (!(elapsed > 0.0)) return std::nullopt;
    return static_cast<double>(tsc1 - tsc0) / elapsed / 1e9;
#else
    (void)milliseconds;
    return std::nullopt;
#endif
}

mca::McaStatus seedRecord(int32_t loopCount) {
    mca::McaStatus r = mca::defaultStatus("");
    r.mcaNumber = 1;
    r.verticalScrollBar = 0;
    r.dllLoopCount = loopCount;
    return r;
}

SeedResult run(const std::string& path, int milliseconds, int* error) {
    if (path.empty()) return SeedResult::NoPath;
    if (mca::fileExists(path)) return SeedResult::Exists;
    const std::optional<double> ghz = measureClockGigahertz(milliseconds);
    if (!ghz) return SeedResult::NoCounter;
    const mca::StatusBytes bytes = mca::encodeStatus(seedRecord(loopCountForClock(*ghz)));

    auto failed = [&](int e) {
        if (error) *error = e;
        return SeedResult::WriteFailed;
    };
    std::string folder(mca::folderPart(path));
    std::string temp = mca::joinPath(folder, ".infseed-XXXXXX");
    const int fd = mkstemp(temp.data());
    if (fd < 0) return failed(errno);
    mca::DataFile file(fd);
    // mkstemp creates the file for the owner only; a setup file gets read and write permission
    // as any created data file does.
    const mode_t mask = umask(0);
    umask(mask);
    int e = 0;
    if (fchmod(fd, 0666 & ~mask) != 0)
        e = errno;
    else if (!file.write(bytes))
        e = file.error();
    else if (fsync(fd) != 0)
        e = errno;
    else if (!file.close())
        e = file.error();
    // Never replace a file that another writer created while the clock was measured.
    else if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        e = errno;
    if (e != 0) {
        unlink(temp.c_str());
        return mca::fileExists(path) ? SeedResult::Exists : failed(e);
    }
    return SeedResult::Written;
}

} // namespace infseed
