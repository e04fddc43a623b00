// SPDX-License-Identifier: Apache-2.0
// Waveforms of a detector's pulses as a sound card samples them, from the simulated module's
// events: each event of the module's physics (sources, detector, rates, seed) becomes a pulse
// whose height is its pulse height on the module's 0..4095 scale times `scale` (a fraction of
// full scale per 4096), shaped by a rise and a decay time constant and the input's smoothing
// (a Gaussian, the sound card's anti-alias filter), of either polarity, over a baseline with
// white electronic noise, quantised to the sample size and clipped at its limits. The truth
// keeps every pulse: its time, its height and whether another pulse overlapped it.
#pragma once

#include "tessmux/config.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessmux::wavegen {

struct Options {
    ModuleSettings module; // sources, detector, rate, background, seed
    double duration = 10;  // seconds of waveform
    double sample_rate = 192000;
    int bits = 16;         // 16, 24 or 32
    bool negative = false; // negative pulses
    double rise = 2e-6;    // seconds (0: a step, smoothed by the input)
    double decay = 20e-6;  // seconds
    double smooth = 0.8;   // sigma of the input's Gaussian smoothing, in samples (at 0.8 half
                           // the sample rate passes at 4 %, as behind an anti-alias filter)
    double noise = 0.001;  // sigma of the electronic noise, fraction of full scale
    double baseline = 0;   // offset of the baseline, fraction of full scale
    double scale = 0.8;    // height of a pulse at 4096 on the module's scale
};

struct TruthPulse {
    double time = 0;          // start of the pulse in samples since the waveform's start
    double height = 0;        // fraction of full scale (the pulse's maximum over the baseline)
    double module_height = 0; // on the module's 0..4095 scale
    bool overlapped = false;  // another pulse started within overlap_window() of it
};

// Empty when the options are usable, else a sentence saying what is wrong.
std::string check(const Options& o);

class Generator {
public:
    explicit Generator(const Options& o); // throws std::invalid_argument with check()'s text

    // The next samples of the waveform (at most what is left); returns how many were written.
    size_t next(std::span<int32_t> out);
    uint64_t total_samples() const { return total_; }
    uint64_t samples_done() const { return done_; }

    // Pulses started so far (all of them once the waveform is done); their overlapped flags are
    // final for pulses starting more than overlap_window() before the last sample written.
    const std::vector<TruthPulse>& truth() const { return truth_; }
    double overlap_window() const { return extent_; } // samples: the pulse above 1 % of its peak
    double peak_time() const { return peak_; }        // samples from start to maximum
    uint64_t clipped_samples() const { return clipped_; }
    double event_rate() const { return rate_; } // pulses per second

    // Writes the truth: a header of key value lines, then "pulse TIME HEIGHT MODULE_HEIGHT
    // OVERLAPPED" per pulse. False when the file cannot be written.
    bool write_truth(const std::string& path) const;

    ~Generator();
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

private:
    struct Impl;
    Options o_;
    std::unique_ptr<Impl> impl_;
    std::vector<TruthPulse> truth_;
    uint64_t total_ = 0, done_ = 0, clipped_ = 0;
    double extent_ = 0, peak_ = 0, rate_ = 0;
};

// A whole waveform in memory (tests): samples and truth.
struct Waveform {
    std::vector<int32_t> samples;
    std::vector<TruthPulse> truth;
    uint64_t clipped_samples = 0;
    double overlap_window = 0;
};
Waveform generate(const Options& o);

} // namespace tessmux::wavegen
