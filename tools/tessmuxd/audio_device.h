// SPDX-License-Identifier: Apache-2.0
// A sound-card module of the device service: a capture thread reads the configured ALSA input in
// blocks, finds and measures the pulses (tessmux_pulse) and hands the service what it found, in
// the order of the samples, with the number of samples each block covered. The service's clock
// for such a module is the samples captured, never the wall clock: samples lost in an overrun
// are time not measured.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessmuxd {

struct AudioConfig {
    std::string device;
    int rate = 48000;
    int bits = 16;
    int channel = 0;
    bool negative = false;
    double threshold_percent = 1.0; // of full scale, above the baseline
    double gain = 1.0;              // full scale = 4096 * gain on the device scale
    double shape_tolerance = 0.0;   // 0: no shape check
    bool operator==(const AudioConfig&) const = default;
};

// A pulse the processor found: accepted (its height on the 4096-channel device scale, after the
// gain) or rejected (pile-up, shape, clipped); either blocks the input for its width.
struct AudioPulse {
    int64_t sample = 0;  // its trigger, counted from the first sample captured
    int64_t blocked = 0; // samples it blocks the input
    bool accepted = false;
    double height = 0; // device scale 0..4096 (accepted pulses)
};

// What the capture thread found since the service last took it.
struct AudioTake {
    int64_t samples = 0; // samples captured in all (the end of the last block)
    std::vector<AudioPulse> pulses;
};

struct AudioCounters {
    uint64_t accepted = 0, pileup = 0, shape = 0, clipped = 0, overruns = 0;
    int64_t samples = 0;       // captured since the device was opened
    double noise_percent = -1; // baseline noise (rms, % of full scale), < 0 while unknown
};

class AudioDevice {
public:
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the capture device and starts capturing. False with the reason.
    bool open(const AudioConfig& config, std::string& reason);
    void close();

    // Readable (poll) when the capture thread has something for take().
    int event_fd() const { return event_fd_; }

    // Takes what was captured since the last call. False when the device failed or went away
    // (reason says why); what it captured before is still in `out`.
    bool take(AudioTake& out, std::string& reason);
    AudioCounters counters() const;

private:
    void run();

    AudioConfig config_;
    int event_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    AudioTake pending_;
    AudioCounters counters_;
    bool gone_ = false;
    std::string reason_;
    struct Impl;
    Impl* impl_ = nullptr;
};

} // namespace tessmuxd
