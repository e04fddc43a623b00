// SPDX-License-Identifier: Apache-2.0
// Digital pulse processing of a sampled detector signal (a sound card's line input): pulses found
// over a running baseline, their heights measured, pile-up, odd shapes and clipped pulses
// rejected, and the time the input was blocked by pulses counted to the sample. No device code:
// tests, the fuzz target and the device service all feed samples directly.
//
// The signal: blocks of integer samples of one channel, full scale given by the stream's sample
// size (16, 24 or 32 bits: a 24-bit sample lies in -2^23 .. 2^23-1). Heights are given as a
// fraction of full scale (a pulse of 2^22 over the baseline in a 24-bit stream has height 0.5).
//
// How a pulse is found and judged:
//   - trigger: the signal rises by more than the trigger level within `rise` samples, with the
//     pulses' decay (learned from the first pulses) taken out of that rise, so a pulse is seen
//     the same way on the flat baseline and on the tail of an earlier pulse; a second rise while
//     the rise signal is still falling from its top is a second pulse. The level is a multiple
//     of the measured noise of the rise signal and/or an absolute fraction of full scale. Two
//     pulses closer than the rise signal's own width (two or three samples) are seen as one
//     (their sum);
//   - every trigger takes `width` samples from the trigger on; a pulse is accepted only when no
//     other trigger falls within `width` before or after it (pile-up), no sample of it touches the
//     ADC limit (clipped), and, once the mean pulse is learned, its shape is within the tolerance
//     of the mean pulse (shape). The tolerance set is the largest: from the pulses after the mean
//     pulse the processor learns their own mismatch and takes three times its median, then
//     learns the mean pulse again from the pulses that pass and the tolerance once more, so that
//     most of the pulses seen as one are rejected for their shape;
//   - pulses seen as one that still pass are counted as one pulse of their sum: the processor
//     estimates their share (pile_up_estimate) from the intervals between its triggers, which
//     for pulses at random fall off exponentially with the rate: those missing below the width
//     are the pulses seen as one; trying the shape check on pairs of the mean pulse at those
//     gaps gives the share that passes it. Above kUnresolvedWarning the user is told
//     (unresolvedWarning);
//   - dead time: each trigger, accepted or rejected, blocks the input for its width after it and
//     for its width before it (a pulse starting there would have been rejected as pile-up);
//     live time = real time - blocked time, exact to the sample, so that accepted pulses divided
//     by live time is the rate of pulses at the input;
//   - the baseline and its noise are running estimates over the samples outside pulses; the first
//     samples of a stream (until they are known) count as blocked.
//   - height (Peak): the highest sample over the baseline, refined between the samples by
//     interpolating the band-limited signal; (Shaped): the pulse's area over its width, scaled to
//     the peak heights of the accepted pulses (less noise, but a wrong baseline counts width
//     times).
// A pulse is decided `width` samples after its trigger, so the counters cover the samples fed
// except the last `max_width` ones ("pending"), and every counter is exact for what it covers.
// A Processor is used from one thread at a time (a scope view reads mean_pulse() and
// last_pulses() between process() calls, or under the caller's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessmux::pulse {

enum class Polarity { Positive, Negative };

enum class HeightMethod {
    Peak,   // the highest sample over the baseline, refined between samples
    Shaped, // a shaping filter over the whole pulse (robust to noise; needs the learned pulse)
};

struct Settings {
    Polarity polarity = Polarity::Positive;
    // Trigger level: the larger of threshold_sigma times the measured noise of the rise signal
    // and threshold (a fraction of full scale). A value of 0 leaves that part out; not both 0.
    double threshold_sigma = 6.0;
    double threshold = 0.0;
    // Samples a pulse takes from its trigger (and blocks). 0: learned from the first pulses
    // (bounded by max_width).
    int width = 0;
    // Upper bound of the width, and the delay of the decisions. 0: 2 ms worth of samples (at
    // least the width).
    int max_width = 0;
    // Samples over which the trigger looks at the rise. 0: from the sample rate (1 up to 96 kHz,
    // 2 at 192 kHz).
    int rise = 0;
    // Shape check: largest root-mean-square deviation from the learned mean pulse, as a fraction
    // of the pulse's height, beyond what the noise explains. 0: no shape check.
    double shape_tolerance = 0.15;
    // The mean pulse (and a learned width) come from this many first clean pulses (>= 1).
    int learn_pulses = 64;
    HeightMethod height = HeightMethod::Peak;
    // How many of the last pulses are kept for a scope view.
    int keep_pulses = 16;
    // Time constant of the running baseline in quiet samples. 0: from the sample rate (about
    // 5 ms).
    int baseline_samples = 0;
};

enum class Verdict { Accepted, PileUp, Shape, Clipped };

// An accepted pulse.
struct Pulse {
    double height = 0;   // over the baseline, fraction of full scale (> 0 for either polarity)
    uint64_t sample = 0; // index of its trigger sample since the start of the stream
};

// Counters since the start (or reset()). samples + pending = every sample fed.
struct Counters {
    uint64_t samples = 0;  // settled samples: real time = samples / sample rate
    uint64_t blocked = 0;  // of the settled samples, those blocked (dead time)
    uint64_t pending = 0;  // fed, not yet settled (the last max_width samples)
    uint64_t accepted = 0; // pulses accepted
    uint64_t pileup = 0;   // rejected: another trigger within their width
    uint64_t shape = 0;    // rejected: shape far from the mean pulse
    uint64_t clipped = 0;  // rejected: a sample at the ADC limit (the input is too large)
    uint64_t triggers() const { return accepted + pileup + shape + clipped; }
};

// A pulse as the scope shows it: samples over the baseline, polarity taken out, fraction of full
// scale, starting pre_trigger() samples before the trigger.
struct Trace {
    std::vector<double> samples;
    double height = 0;
    uint64_t sample = 0;
    Verdict verdict = Verdict::Accepted;
};

class Processor {
public:
    // bits: 16, 24 or 32; sample_rate in Hz. Throws std::invalid_argument with check()'s message.
    Processor(const Settings& settings, int bits, double sample_rate);

    // Empty when the settings, sample size and rate are usable, else a sentence saying what is
    // wrong ("The pulse width must be between 4 and 400000 samples.").
    static std::string check(const Settings& settings, int bits, double sample_rate);

    // Feeds the next samples of the stream. Samples outside the sample size's range are taken as
    // at the ADC limit. Appends the pulses accepted in this call to out; returns how many.
    size_t process(std::span<const int32_t> samples, std::vector<Pulse>& out);
    // The same for interleaved frames of `channels` channels, of which `channel` is used.
    size_t process(std::span<const int32_t> frames, int channels, int channel,
                   std::vector<Pulse>& out);

    const Counters& counters() const { return counters_; }
    double real_time() const; // seconds, settled samples
    double live_time() const; // seconds, settled samples not blocked

    // Where the signal stands (fractions of full scale, polarity taken out of noise only).
    double baseline() const;      // running baseline of the raw signal
    double noise() const;         // noise (sigma) of the rise signal the trigger looks at
    double trigger_level() const; // the rise that triggers
    bool settled() const;         // baseline and noise known (triggers armed)

    // Pulses closer than the trigger can resolve are seen as one, their sum: how often, from the
    // intervals between the triggers (pulses arrive at random, so the intervals missing below
    // the width are the pulses seen as one). Known once some intervals were seen after the width
    // was learned; the share's own uncertainty is about sqrt(unresolved / intervals).
    struct PileUpEstimate {
        uint64_t intervals = 0;    // intervals measured (0: nothing known yet)
        double rate = 0;           // pulses per second at the input, those seen as one included
        double resolving_time = 0; // seconds: closer pulses are seen as one
        double unresolved = 0;     // share of the triggers that are two or more pulses
        double counted = 0;        // share of the accepted pulses that are: those of the
                                   // unresolved the shape check would not reject
    };
    PileUpEstimate pile_up_estimate() const;

    int width() const;       // samples per pulse in use (learned or set)
    int rise() const;        // samples of the trigger's rise
    int pre_trigger() const; // samples of a trace before its trigger
    // The mean pulse (peak 1, starting pre_trigger() samples before the trigger): empty until
    // learn_pulses clean pulses were seen.
    const std::vector<double>& mean_pulse() const { return mean_; }
    int learned_pulses() const; // clean pulses in the mean so far (<= learn_pulses)
    // The last keep_pulses pulses of any verdict, oldest first.
    std::vector<Trace> last_pulses() const;

    // Starts again: counters, pending samples, baseline. The learned mean pulse and width are
    // kept when keep_learned (same detector, a new measurement).
    void reset(bool keep_learned = true);

    const Settings& settings() const { return settings_; }
    int bits() const { return bits_; }
    double sample_rate() const { return rate_; }

    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;
    ~Processor();

private:
    struct Impl;
    Settings settings_;
    int bits_;
    double rate_;
    Counters counters_;
    std::vector<double> mean_;
    std::unique_ptr<Impl> impl_;
};

// Above this share of the accepted pulses being pulses seen as one, the user is told.
constexpr double kUnresolvedWarning = 0.01;
// The sentence that tells it ("About 12 % of the accepted pulses are two pulses seen as one
// ..."), or empty when the estimate is at most kUnresolvedWarning or not yet known.
std::string unresolvedWarning(const Processor::PileUpEstimate& e);

// A height (fraction of full scale) times gain on the module's 0..4095 scale: floor(height *
// gain * 4096), or -1 when that falls outside 0..4095 (never piled into the last channel).
int heightToDeviceScale(double height, double gain);

} // namespace tessmux::pulse
