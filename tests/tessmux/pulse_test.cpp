// SPDX-License-Identifier: Apache-2.0
// The pulse processor of the sound-card module, fed samples directly: generated waveforms of the
// simulated module's events whose truth is known (every pulse's start and height), and small
// hand-made signals where every sample's fate can be counted by hand.
#include "support/peak_moments.h"
#include "tessmux/pulse.h"
#include "wavegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tessmux;
using pulse::HeightMethod;
using pulse::Settings;

struct Result {
    std::vector<pulse::Pulse> pulses;
    pulse::Counters counters;
    double live = 0, real = 0, level = 0;
    int width = 0;
};

Result process(std::span<const int32_t> samples, const Settings& s, int bits, double rate,
               size_t block = 4096) {
    pulse::Processor p(s, bits, rate);
    Result r;
    for (size_t i = 0; i < samples.size(); i += block)
        p.process(samples.subspan(i, std::min(block, samples.size() - i)), r.pulses);
    r.counters = p.counters();
    r.live = p.live_time();
    r.real = p.real_time();
    r.width = p.width();
    r.level = p.trigger_level();
    return r;
}

using testutil::find_peak;
using testutil::Peak;

double count_in(const std::vector<double>& h, double lo, double hi) {
    return double(std::count_if(h.begin(), h.end(), [&](double x) { return x >= lo && x < hi; }));
}

wavegen::Options cs137(double cps, double seconds, int bits = 16, bool negative = false) {
    wavegen::Options o;
    o.module.source = {{"Cs-137", 1.0}};
    o.module.rate_cps = cps;
    o.module.background_cps = 0;
    o.module.seed = 1;
    o.duration = seconds;
    o.bits = bits;
    o.negative = negative;
    return o;
}

// Waveforms are generated once per set of options.
const wavegen::Waveform& waveform(const wavegen::Options& o) {
    static std::map<std::tuple<double, double, int, bool, double, double>, wavegen::Waveform> cache;
    auto key =
        std::make_tuple(o.module.rate_cps, o.duration, o.bits, o.negative, o.scale, o.baseline);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, wavegen::generate(o)).first;
    return it->second;
}

// The Cs-137 photopeak (661.657 keV: 1323.3 on the module's scale) in heights of full scale.
double cs137_peak(const wavegen::Options& o) {
    return 661.657 / 0.5 / 4096 * o.scale;
}

// What a run shows of the photopeak against the truth: heights of the pulses that started in
// the settled part of the stream.
struct Photopeak {
    Peak truth, measured;
    double truth_rate = 0, measured_rate = 0; // counts in the truth's window per real / live s
};
Photopeak photopeak(const wavegen::Options& o, const wavegen::Waveform& w, const Result& r) {
    std::vector<double> truth, meas;
    for (const auto& t : w.truth)
        if (t.time < double(r.counters.samples)) truth.push_back(t.height);
    for (const auto& p : r.pulses) meas.push_back(p.height);
    Photopeak p;
    p.truth = find_peak(truth, cs137_peak(o));
    p.measured = find_peak(meas, cs137_peak(o));
    p.truth_rate = count_in(truth, p.truth.lo, p.truth.hi) / r.real;
    p.measured_rate = count_in(meas, p.truth.lo, p.truth.hi) / r.live;
    return p;
}

// Live time from the truth: the settled samples with no pulse that reaches the trigger level
// within the width either side (the pulse's trigger is at most a sample after its start).
double truth_live(const wavegen::Waveform& w, const Result& r, double rate) {
    const size_t n = size_t(r.counters.samples);
    std::vector<char> blocked(n, 0);
    for (const auto& t : w.truth) {
        if (t.height < r.level) continue;
        const long c = long(std::ceil(t.time));
        for (long k = std::max(0L, c - r.width + 1); k < std::min(long(n), c + r.width); ++k)
            blocked[size_t(k)] = 1;
    }
    // The start: until the baseline is known, and a width after it.
    const size_t start = std::min(n, size_t(2048 + r.width));
    std::fill(blocked.begin(), blocked.begin() + long(start), 1);
    return double(std::count(blocked.begin(), blocked.end(), 0)) / rate;
}

// Photopeak position, width and counts at 1000 counts/s, for both ways of measuring a height.
class PhotopeakAt1000CountsPerSecond : public testing::TestWithParam<HeightMethod> {};

TEST_P(PhotopeakAt1000CountsPerSecond, PositionWidthAndCounts) {
    const auto o = cs137(1000, 40);
    const auto& w = waveform(o);
    Settings s;
    s.height = GetParam();
    const Result r = process(w.samples, s, o.bits, o.sample_rate);
    const Photopeak p = photopeak(o, w, r);
    EXPECT_NEAR(p.measured.centre / p.truth.centre, 1.0, 0.002);
    EXPECT_LE(p.measured.sigma / p.truth.sigma, 1.10);
    EXPECT_NEAR(p.measured_rate / p.truth_rate, 1.0, 0.01);
    EXPECT_EQ(r.counters.clipped, 0u);
}
INSTANTIATE_TEST_SUITE_P(PulseProcessor, PhotopeakAt1000CountsPerSecond,
                         testing::Values(HeightMethod::Peak, HeightMethod::Shaped),
                         [](const auto& info) {
                             return info.param == HeightMethod::Peak ? "Peak" : "Shaped";
                         });

// At 5000 counts/s most pulses overlap another: the overlaps are rejected, not summed into the
// spectrum, and the live time is what the truth's pulses leave free.
TEST(PulseProcessor, PileUpAt5000CountsPerSecond) {
    const auto o = cs137(5000, 10);
    const auto& w = waveform(o);
    const Result r = process(w.samples, Settings{}, o.bits, o.sample_rate);

    size_t overlapped = 0;
    for (const auto& t : w.truth) overlapped += t.overlapped;
    const double truth_overlapped = double(overlapped) / double(w.truth.size());
    ASSERT_GT(truth_overlapped, 0.5);
    EXPECT_GT(double(r.counters.pileup), 0.4 * double(r.counters.triggers()));
    // Sums of two pulses land above the photopeak, where Cs-137 has nothing of its own.
    const double above = double(std::count_if(r.pulses.begin(), r.pulses.end(), [&](auto& p) {
        return p.height > 1.15 * cs137_peak(o);
    }));
    EXPECT_LT(above / double(r.pulses.size()), 0.05);

    EXPECT_NEAR(r.live / truth_live(w, r, o.sample_rate), 1.0, 0.01);
    const Photopeak p = photopeak(o, w, r);
    EXPECT_NEAR(p.measured.centre / p.truth.centre, 1.0, 0.002);
    EXPECT_LE(p.measured.sigma / p.truth.sigma, 1.10);
}

// Photopeak counts per live time at the sample rates of a sound card, pooled over a few seeds
// (one seed's counts scatter by about half a percent): within 1 % of the truth's per real time up
// to 1000 counts/s at every rate, and at 5000 counts/s at 96 and 192 kHz. Pulses a sample or two
// apart are seen as one; the shape check rejects most such sums, and at 48 kHz and 5000
// counts/s, where they are about a tenth of the spectrum, the processor says so (below).
struct RateCase {
    double sample_rate, cps, seconds;
};
class CountsPerLiveTime : public testing::TestWithParam<RateCase> {};

TEST_P(CountsPerLiveTime, PhotopeakWithinOnePercent) {
    const RateCase c = GetParam();
    double measured = 0, truth = 0, live = 0, real = 0;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        auto o = cs137(c.cps, c.seconds);
        o.sample_rate = c.sample_rate;
        o.module.seed = seed;
        const auto w = wavegen::generate(o);
        const Result r = process(w.samples, Settings{}, o.bits, o.sample_rate);
        const Photopeak p = photopeak(o, w, r);
        measured += p.measured_rate * r.live, live += r.live;
        truth += p.truth_rate * r.real, real += r.real;
    }
    EXPECT_NEAR((measured / live) / (truth / real), 1.0, 0.01);
}
INSTANTIATE_TEST_SUITE_P(PulseProcessor, CountsPerLiveTime,
                         testing::Values(RateCase{48000, 1000, 40}, RateCase{96000, 1000, 40},
                                         RateCase{192000, 1000, 20}, RateCase{96000, 5000, 20},
                                         RateCase{192000, 5000, 20}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.sample_rate)) + "Hz" +
                                    std::to_string(int(info.param.cps)) + "cps";
                         });

// Pulses seen as one: the processor's estimate against the truth, and the sentence above 1 % of
// the accepted pulses. Every trigger is collected from the scope's traces; each of the truth's
// pulses that reaches the trigger level belongs to the trigger nearest to it (within half a
// width); a trigger with two or more is pulses seen as one.
struct SeenAsOneCase {
    double sample_rate, cps;
    bool warned;
};
class PulsesSeenAsOne : public testing::TestWithParam<SeenAsOneCase> {};

TEST_P(PulsesSeenAsOne, EstimatedAndSaid) {
    const SeenAsOneCase c = GetParam();
    auto o = cs137(c.cps, 10);
    o.sample_rate = c.sample_rate;
    const auto w = wavegen::generate(o);
    Settings s;
    s.keep_pulses = 4096;
    pulse::Processor p(s, o.bits, o.sample_rate);
    std::vector<pulse::Pulse> out;
    std::vector<pulse::Trace> triggers;
    for (size_t i = 0; i < w.samples.size(); i += 4096) {
        p.process(std::span<const int32_t>(w.samples).subspan(
                      i, std::min<size_t>(4096, w.samples.size() - i)),
                  out);
        for (auto& t : p.last_pulses())
            if (triggers.empty() || t.sample > triggers.back().sample) triggers.push_back(t);
    }
    ASSERT_EQ(triggers.size(), p.counters().triggers());
    std::vector<int> pulses(triggers.size(), 0);
    const double half = 0.5 * p.width();
    for (const auto& t : w.truth) {
        if (t.height < p.trigger_level()) continue;
        auto it = std::lower_bound(triggers.begin(), triggers.end(), t.time,
                                   [](const auto& a, double x) { return double(a.sample) < x; });
        double nearest = half + 1;
        size_t k = 0;
        for (auto j : {it - 1, it})
            if (j >= triggers.begin() && j < triggers.end() &&
                std::abs(double(j->sample) - t.time) < nearest)
                nearest = std::abs(double(j->sample) - t.time), k = size_t(j - triggers.begin());
        if (nearest <= half) ++pulses[k];
    }
    double all = 0, all_sums = 0, accepted = 0, accepted_sums = 0;
    for (size_t i = 0; i < triggers.size(); ++i) {
        if (triggers[i].sample < 4096) continue; // before the width was learned
        all += 1, all_sums += pulses[i] >= 2;
        if (triggers[i].verdict == pulse::Verdict::Accepted)
            accepted += 1, accepted_sums += pulses[i] >= 2;
    }
    const auto e = p.pile_up_estimate();
    ASSERT_GT(e.intervals, 1000u);
    EXPECT_NEAR(e.unresolved / (all_sums / all), 1.0, 0.3);
    const double truth_counted = accepted_sums / accepted;
    if (c.warned) {
        EXPECT_NEAR(e.counted / truth_counted, 1.0, 0.3);
        EXPECT_GT(truth_counted, 0.05);
    } else {
        EXPECT_LT(e.counted, pulse::kUnresolvedWarning);
        EXPECT_LT(truth_counted, pulse::kUnresolvedWarning);
    }
    // The rate at the input: the truth's pulses that reach the trigger level, those seen as one
    // included.
    const double reaching = double(std::count_if(w.truth.begin(), w.truth.end(), [&](auto& t) {
        return t.height >= p.trigger_level() && t.time < double(p.counters().samples);
    }));
    EXPECT_NEAR(e.rate / (reaching / p.real_time()), 1.0, 0.05);
    const std::string warning = pulse::unresolvedWarning(e);
    EXPECT_EQ(!warning.empty(), c.warned) << warning;
    if (c.warned) EXPECT_NE(warning.find("seen as one"), std::string::npos) << warning;
}
INSTANTIATE_TEST_SUITE_P(PulseProcessor, PulsesSeenAsOne,
                         testing::Values(SeenAsOneCase{48000, 5000, true},
                                         SeenAsOneCase{192000, 1000, false}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.sample_rate)) + "Hz" +
                                    std::to_string(int(info.param.cps)) + "cps";
                         });

// The same pulses of either polarity at any sample size.
struct Format {
    int bits;
    bool negative;
};
class PolarityAndSampleSize : public testing::TestWithParam<Format> {};

TEST_P(PolarityAndSampleSize, Photopeak) {
    const Format c = GetParam();
    const auto o = cs137(1000, 20, c.bits, c.negative);
    const auto& w = waveform(o);
    Settings s;
    s.polarity = c.negative ? pulse::Polarity::Negative : pulse::Polarity::Positive;
    const Result r = process(w.samples, s, o.bits, o.sample_rate);
    const Photopeak p = photopeak(o, w, r);
    EXPECT_NEAR(p.measured.centre / p.truth.centre, 1.0, 0.002);
    EXPECT_LE(p.measured.sigma / p.truth.sigma, 1.10);
    EXPECT_NEAR(p.measured_rate / p.truth_rate, 1.0, 0.015);
    // A wrong polarity finds no photopeak at all.
    s.polarity = c.negative ? pulse::Polarity::Positive : pulse::Polarity::Negative;
    const Result wrong = process(w.samples, s, o.bits, o.sample_rate);
    std::vector<double> h;
    for (const auto& q : wrong.pulses) h.push_back(q.height);
    EXPECT_LT(count_in(h, p.truth.lo, p.truth.hi), 0.01 * p.truth_rate * r.real);
}
INSTANTIATE_TEST_SUITE_P(PulseProcessor, PolarityAndSampleSize,
                         testing::Values(Format{24, false}, Format{16, true}, Format{24, true},
                                         Format{32, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "bit" +
                                    (info.param.negative ? "Negative" : "Positive");
                         });

// The shape check leaves single pulses alone at any sample rate: at a low rate (few pulses near
// another) hardly a pulse is rejected for its shape, although at 48 kHz a pulse is a few samples
// wide and falls anywhere between two samples. A clean pulse rejected costs a count but only its
// width of live time, so the counts per live time would come out low.
class ShapeCheckAtSampleRate : public testing::TestWithParam<double> {};

TEST_P(ShapeCheckAtSampleRate, KeepsSinglePulses) {
    auto o = cs137(50, 40);
    o.sample_rate = GetParam();
    const auto w = wavegen::generate(o);
    const Result r = process(w.samples, Settings{}, o.bits, o.sample_rate);
    ASSERT_GT(r.counters.triggers(), 1500u);
    EXPECT_LT(double(r.counters.shape), 0.005 * double(r.counters.triggers()))
        << r.counters.shape << " of " << r.counters.triggers();
}
INSTANTIATE_TEST_SUITE_P(PulseProcessor, ShapeCheckAtSampleRate,
                         testing::Values(48000.0, 96000.0, 192000.0),
                         [](const auto& info) { return std::to_string(int(info.param)) + "Hz"; });

// Pulses that reach the ADC's limit are counted as clipped and never enter the spectrum, at
// either end of the range.
TEST(PulseProcessor, ClippedPulsesAreReported) {
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative" : "positive");
        auto o = cs137(500, 10, 16, negative);
        o.scale = 2.0;                        // the photopeak at 0.65 of full scale
        o.baseline = negative ? -0.45 : 0.45; // room for 0.55 above the baseline
        const auto& w = waveform(o);
        ASSERT_GT(w.clipped_samples, 0u);
        Settings s;
        s.polarity = negative ? pulse::Polarity::Negative : pulse::Polarity::Positive;
        const Result r = process(w.samples, s, o.bits, o.sample_rate);
        size_t isolated_over = 0;
        for (const auto& t : w.truth)
            if (t.time > 4096 && t.time < double(r.counters.samples) - 64 && !t.overlapped &&
                t.height > 0.56)
                ++isolated_over;
        ASSERT_GT(isolated_over, 100u);
        EXPECT_GE(double(r.counters.clipped), 0.97 * double(isolated_over));
        // Between samples a pulse may reach a little higher than any of its samples.
        for (const auto& p : r.pulses) ASSERT_LT(p.height, 0.55 * 1.05);
    }
}

// A signal made by hand: flat baseline with a little noise, steps that decay, at known
// samples. The triggers are the step samples, so the blocked samples can be counted exactly.
struct HandMade {
    std::vector<int32_t> samples;
    std::vector<uint64_t> starts;
};
HandMade hand_made(const std::vector<uint64_t>& starts, size_t n, double height = 8000) {
    HandMade h;
    h.samples.resize(n);
    h.starts = starts;
    uint64_t x = 12345;
    std::vector<double> v(n, 0.0);
    for (uint64_t s : starts)
        for (size_t k = s; k < n && k < s + 200; ++k) v[k] += height * std::exp(-double(k - s) / 3);
    for (size_t k = 0; k < n; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const int noise = int((x >> 33) % 5) - 2; // -2..2 LSB
        h.samples[k] = int32_t(std::lround(v[k])) + 100 + noise;
    }
    return h;
}

TEST(PulseProcessor, LiveTimeIsExactToTheSample) {
    const int width = 24;
    // Isolated pulses, a pair closer than the width, a pair exactly a width apart, and a pulse
    // in the last width of the stream (not yet decided).
    std::vector<uint64_t> starts;
    for (uint64_t t = 5000; t < 20000; t += 500) starts.push_back(t);
    for (uint64_t t : {30000, 30010, 31000, 31000 + width}) starts.push_back(uint64_t(t));
    const size_t n = 40000;
    starts.push_back(n - 10);
    const HandMade h = hand_made(starts, n);
    Settings s;
    s.width = width;
    s.max_width = 64;
    s.learn_pulses = 4;
    s.shape_tolerance = 0;
    for (size_t block : {size_t(1), size_t(7), size_t(4096), n}) {
        SCOPED_TRACE(block);
        const Result r = process(h.samples, s, 16, 48000, block);
        ASSERT_EQ(r.counters.samples + r.counters.pending, n);
        EXPECT_EQ(r.counters.pending, 64u);
        // Blocked: the start (2048 samples and a width), and a width either side of a trigger.
        std::vector<char> blocked(r.counters.samples, 0);
        std::fill(blocked.begin(), blocked.begin() + 2048 + width, 1);
        for (uint64_t t : starts)
            for (uint64_t k = t > width ? t - width + 1 : 0; k < t + width && k < blocked.size();
                 ++k)
                blocked[k] = 1;
        EXPECT_EQ(r.counters.blocked, uint64_t(std::count(blocked.begin(), blocked.end(), 1)));
        // 30 isolated, the close pair rejected, the pair a width apart both accepted.
        EXPECT_EQ(r.counters.accepted, 32u);
        EXPECT_EQ(r.counters.pileup, 2u);
        ASSERT_EQ(r.pulses.size(), 32u);
        EXPECT_EQ(r.pulses.back().sample, 31000u + width);
    }
}

TEST(PulseProcessor, MeanPulseAndScope) {
    std::vector<uint64_t> starts;
    for (uint64_t t = 4000; t < 60000; t += 300) starts.push_back(t);
    const HandMade h = hand_made(starts, 64000);
    Settings s;
    s.learn_pulses = 16;
    s.keep_pulses = 5;
    pulse::Processor p(s, 16, 96000);
    std::vector<pulse::Pulse> out;
    p.process(h.samples, out);
    // The width is learned from the decay (3 samples): up to 1 % of the peak.
    EXPECT_NEAR(p.width(), 3 * std::log(100.0) + 1, 2.5);
    const auto& mean = p.mean_pulse();
    ASSERT_EQ(mean.size(), size_t(p.pre_trigger() + p.width()));
    EXPECT_DOUBLE_EQ(*std::max_element(mean.begin(), mean.end()), 1.0);
    // It decays as the pulses do: by 1/e in 3 samples.
    const size_t top = size_t(std::max_element(mean.begin(), mean.end()) - mean.begin());
    ASSERT_LT(top + 7, mean.size());
    EXPECT_NEAR(mean[top + 7] / mean[top + 4], std::exp(-1.0), 0.02);
    const auto traces = p.last_pulses();
    ASSERT_EQ(traces.size(), 5u);
    // The scope shows the samples over the baseline: the step at the trigger.
    for (const auto& t : traces) {
        EXPECT_EQ(t.verdict, pulse::Verdict::Accepted);
        ASSERT_EQ(t.samples.size(), mean.size());
        EXPECT_NEAR(t.samples[size_t(p.pre_trigger())], 8000.0 / 32768, 0.0002);
        EXPECT_NEAR(t.samples[0], 0.0, 0.0002);
        EXPECT_NEAR(t.height, out.back().height, 0.0005); // every step alike
    }
    EXPECT_LT(traces.front().sample, traces.back().sample);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(traces.back().sample, out.back().sample);
    EXPECT_TRUE(std::find(starts.begin(), starts.end(), out.back().sample) != starts.end());
    EXPECT_EQ(out.size(), p.counters().accepted);
}

// Pulses at regular intervals (a pulser) are never closer than the trigger resolves: no estimate
// and no sentence, though no interval is as short as a width.
TEST(PulseProcessor, RegularPulsesGiveNoEstimateOfPulsesSeenAsOne) {
    std::vector<uint64_t> starts;
    for (uint64_t t = 4000; t < 400000; t += 300 + (t * 7919) % 200) starts.push_back(t);
    const HandMade h = hand_made(starts, 400000);
    pulse::Processor p(Settings{}, 16, 96000);
    std::vector<pulse::Pulse> out;
    p.process(h.samples, out);
    ASSERT_GT(out.size(), 900u);
    const auto e = p.pile_up_estimate();
    EXPECT_GT(e.intervals, 900u);
    EXPECT_EQ(e.unresolved, 0.0);
    EXPECT_EQ(e.counted, 0.0);
    EXPECT_EQ(pulse::unresolvedWarning(e), "");
}

TEST(PulseProcessor, RefusesWhatCannotWork) {
    struct Case {
        const char* what;
        Settings s;
        int bits;
        double rate;
    };
    auto with = [](auto f) {
        Settings s;
        f(s);
        return s;
    };
    const Case cases[] = {
        {"20-bit samples", {}, 20, 48000},
        {"no rate", {}, 16, 0},
        {"NaN rate", {}, 16, std::nan("")},
        {"no threshold", with([](Settings& s) { s.threshold_sigma = 0; }), 16, 48000},
        {"threshold over full scale", with([](Settings& s) { s.threshold = 1.5; }), 16, 48000},
        {"negative threshold", with([](Settings& s) { s.threshold_sigma = -1; }), 16, 48000},
        {"width 2", with([](Settings& s) { s.width = 2; }), 16, 48000},
        {"width over the largest", with([](Settings& s) { s.width = 100, s.max_width = 50; }), 16,
         48000},
        {"rise as long as the width", with([](Settings& s) { s.width = 6, s.rise = 6; }), 16,
         48000},
        {"no pulses to learn from", with([](Settings& s) { s.learn_pulses = 0; }), 16, 48000},
        {"negative tolerance", with([](Settings& s) { s.shape_tolerance = -0.1; }), 16, 48000},
        {"infinite tolerance", with([](Settings& s) { s.shape_tolerance = INFINITY; }), 16, 48000},
        {"huge scope", with([](Settings& s) { s.keep_pulses = 1 << 20; }), 16, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(pulse::Processor::check(c.s, c.bits, c.rate).empty());
        EXPECT_THROW(pulse::Processor(c.s, c.bits, c.rate), std::invalid_argument);
    }
    EXPECT_EQ(pulse::Processor::check(Settings{}, 24, 192000), "");
    pulse::Processor p(Settings{}, 16, 48000);
    std::vector<int32_t> frames(8, 0);
    std::vector<pulse::Pulse> out;
    EXPECT_THROW(p.process(frames, 2, 2, out), std::invalid_argument);
    EXPECT_THROW(p.process(frames, 0, 0, out), std::invalid_argument);
}

TEST(PulseProcessor, HeightToDeviceScale) {
    struct Case {
        double height, gain;
        int expected;
    };
    const Case cases[] = {
        {0.0, 1.0, 0},           {0.5, 1.0, 2048},    {0.25, 2.0, 2048}, {0.9999, 1.0, 4095},
        {1.0, 1.0, -1},          {0.6, 2.0, -1},      {-0.001, 1.0, -1}, {0.5, 0.0, 0},
        {std::nan(""), 1.0, -1}, {0.1, INFINITY, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pulse::heightToDeviceScale(c.height, c.gain), c.expected)
            << c.height << " x " << c.gain;
}

} // namespace
