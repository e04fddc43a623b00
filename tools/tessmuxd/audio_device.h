// SPDX-License-Identifier: Apache-2.0
// A sound-card module of the device service: a capture thread reads the configured ALSA input in
// blocks, finds and measures the pulses (tessmux_pulse) and hands the service what it found, in
// the order of the samples, with the number of samples each block covered. The service's clock
// for such a module is the samples captured, never the wall clock: samples lost in an overrun
// are time not measured.
#pragma once

#include "tessmux/pulse.h"

#include <atomic>
#include <cstdint>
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
    double threshold_percent = 0;  // of full scale, above the baseline (0: the noise decides)
    double gain = 1.0;             // full scale = 4096 * gain on the device scale
    double shape_tolerance = 0.15; // 0: no shape check
    bool shaped = false;           // height from the shaping filter
    double width_us = 0;           // 0: learned
    double unplug_after_s = -1;    // fault: the capture fails after this much of samples
    double overrun_after_s = -1;   // fault: 0.2 s of samples lost after this much of samples
    bool operator==(const AudioConfig&) const = default;
};

// An accepted pulse: its trigger's sample and its height on the module's 4096-step scale (after
// the gain).
struct AudioPulse {
    int64_t sample = 0;
    double height = 0;
};

// Where the processor stood after a block: samples settled (decided: the clock may move to them)
// and, of them, blocked by pulses (dead time); both counted since the device was opened.
struct AudioStep {
    int64_t settled = 0;
    int64_t blocked = 0;
};

// What the capture thread found since the service last took it, in the order of the samples.
struct AudioTake {
    std::vector<AudioStep> steps;
    std::vector<AudioPulse> pulses;
};

struct AudioCounters {
    uint64_t accepted = 0, pileup = 0, shape = 0, clipped = 0, overruns = 0;
    int64_t samples = 0;       // captured since the device was opened
    double noise_percent = -1; // baseline noise (sigma of the trigger's rise, % of full scale)
    int width = 0;             // samples a pulse takes, learned or set
    // Pulses seen as one (the pulse processor's estimate, since it last started): the rate of
    // the pulses, the resolving time, the share of the accepted pulses that are two pulses seen
    // as one (-1: not yet known) and, when that share is too large, the sentence that says so.
    double pulse_rate = 0;
    double resolving_us = 0;
    double unresolved_percent = -1;
    std::string unresolved_warning;
};

// What the capture thread last published for a scope view (a few times a second): fractions of
// full scale, traces as the pulse processor keeps them.
struct AudioScope {
    bool settled = false;
    int width = 0, pre_trigger = 0, learned = 0;
    double baseline = 0, noise = 0, trigger_level = 0;
    std::vector<double> mean;
    std::vector<tessmux::pulse::Trace> traces;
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
    AudioScope scope() const;

    // Polarity, threshold, gain and shape tolerance of `config` while capturing (the rest of it
    // is ignored); the capture thread takes them before its next block. A changed polarity,
    // threshold or shape tolerance starts the pulse processor again: the samples it had not
    // decided on count as blocked (their pulses are not counted), so live time stays exact.
    void set_pulse_settings(const AudioConfig& config);

private:
    void publish_scope();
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
    AudioScope scope_;
    std::atomic<bool> settings_changed_{false};
    AudioConfig wanted_; // under mutex_: the settings set_pulse_settings() asked for
    struct Impl;
    Impl* impl_ = nullptr;
};

} // namespace tessmuxd
