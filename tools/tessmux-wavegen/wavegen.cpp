// SPDX-License-Identifier: Apache-2.0
#include "wavegen.h"

#include "tessmux/model.h"
#include "tessmux/rng.h"
#include "tessmux/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>

namespace tessmux::wavegen {

namespace {

constexpr int kSteps = 256;            // shape table points per sample
constexpr double kOverlapLevel = 0.01; // a pulse overlaps another while above 1 % of its peak
constexpr double kTailLevel = 1e-7;    // a pulse's tail is left out below this share of its peak

// log of the standard normal distribution function, also far out in its lower tail.
double log_phi(double x) {
    const double y = -x / std::sqrt(2.0);
    if (y < 20) return std::log(0.5 * std::erfc(y));
    const double y2 = y * y;
    return std::log(0.5) - y2 - std::log(y * std::sqrt(M_PI)) +
           std::log1p(-1 / (2 * y2) + 3 / (4 * y2 * y2));
}

// exp(-t / tau) for t >= 0, smoothed by a Gaussian of sigma (all in samples).
double smoothed_exp(double t, double tau, double sigma) {
    if (tau <= 0) return 0;
    if (sigma <= 0) return t >= 0 ? std::exp(-t / tau) : 0.0;
    const double s = sigma / tau;
    return std::exp(0.5 * s * s - t / tau + log_phi(t / sigma - s));
}

} // namespace

struct Generator::Impl {
    std::unique_ptr<StateFile> state;
    std::shared_ptr<const Response> response;
    RngState events{};
    RngState noise{};
    std::vector<double> table; // the pulse, peak 1, from t_start in steps of 1 / kSteps
    double t_start = 0;        // samples before a pulse's nominal start where it begins
    double t_end = 0;          // samples after its start where it is left out
    double next_time = 0;      // start of the next pulse (samples)
    std::deque<size_t> active; // truth indices of pulses reaching the current block
    std::vector<double> acc;
    bool have_spare = false;
    double spare = 0;

    double shape(double x) const { // x: samples since the pulse's start
        const double p = (x - t_start) * kSteps;
        if (p < 0) return 0;
        const size_t i = size_t(p);
        if (i + 1 >= table.size()) return 0;
        const double f = p - double(i);
        return table[i] + f * (table[i + 1] - table[i]);
    }
    double gauss() {
        if (have_spare) {
            have_spare = false;
            return spare;
        }
        const double u1 = rng_uniform(noise), u2 = rng_uniform(noise);
        const double r = std::sqrt(-2.0 * std::log1p(-u1));
        spare = r * std::sin(2 * M_PI * u2);
        have_spare = true;
        return r * std::cos(2 * M_PI * u2);
    }
};

std::string check(const Options& o) {
    if (!std::isfinite(o.sample_rate) || o.sample_rate < 8000 || o.sample_rate > 768000)
        return "The sample rate must be between 8000 and 768000 Hz.";
    if (o.bits != 16 && o.bits != 24 && o.bits != 32)
        return "The sample size must be 16, 24 or 32 bits.";
    if (!std::isfinite(o.duration) || o.duration <= 0 || o.duration * o.sample_rate > 1e12)
        return "The duration must be above 0 and at most 10^12 samples.";
    if (!std::isfinite(o.decay) || o.decay <= 0 || o.decay > 1)
        return "The decay time must be above 0 and at most 1 s.";
    if (!std::isfinite(o.rise) || o.rise < 0 || o.rise >= o.decay)
        return "The rise time must be at least 0 and shorter than the decay time.";
    if (o.decay * o.sample_rate > 100000) return "The decay time must be at most 100000 samples.";
    if (!std::isfinite(o.smooth) || o.smooth < 0 || o.smooth > 100)
        return "The input smoothing must be between 0 and 100 samples.";
    if (!std::isfinite(o.noise) || o.noise < 0 || o.noise > 1)
        return "The noise must be between 0 and 1 (of full scale).";
    if (!std::isfinite(o.baseline) || o.baseline <= -1 || o.baseline >= 1)
        return "The baseline must lie between -1 and 1 (of full scale).";
    if (!std::isfinite(o.scale) || o.scale <= 0 || o.scale > 100)
        return "The scale must be above 0 and at most 100 (of full scale per 4096).";
    return {};
}

Generator::Generator(const Options& o) : o_(o) {
    if (auto why = check(o); !why.empty()) throw std::invalid_argument(why);
    impl_ = std::make_unique<Impl>();
    Impl& d = *impl_;
    d.state = std::make_unique<StateFile>();
    std::memset(d.state.get(), 0, sizeof *d.state);
    const uint64_t seed = o.module.seed.value_or(1);
    state_init(*d.state, "0000", o.module, seed);
    // The analog signal: every event, no discriminators.
    d.state->lld = 0;
    d.state->uld = 4095;
    d.response = response_for(*d.state);
    d.events = rng_seed(seed ^ 0x3a7e5eedULL);
    d.noise = rng_seed(seed ^ 0x9015e5eedULL);
    rate_ = d.response->total_rate;

    // The pulse's shape, tabulated finely and scaled to a peak of 1.
    const double tr = o.rise * o.sample_rate, td = o.decay * o.sample_rate, sg = o.smooth;
    d.t_start = -6 * sg;
    auto g = [&](double t) { return smoothed_exp(t, td, sg) - smoothed_exp(t, tr, sg); };
    // Far enough that the tail is below kTailLevel of the peak (the peak is at most 1).
    d.t_end = td * std::log(1 / kTailLevel) + 6 * sg + tr * 10 + 2;
    const size_t n = size_t((d.t_end - d.t_start) * kSteps) + 2;
    d.table.resize(n);
    double peak = 0;
    size_t ipeak = 0;
    for (size_t i = 0; i < n; ++i) {
        d.table[i] = g(d.t_start + double(i) / kSteps);
        if (d.table[i] > peak) peak = d.table[i], ipeak = i;
    }
    if (!(peak > 0)) throw std::invalid_argument("The pulse shape has no height.");
    for (auto& v : d.table) v /= peak;
    peak_ = d.t_start + double(ipeak) / kSteps;
    size_t last = n - 1;
    while (last > ipeak && d.table[last] < kOverlapLevel) --last;
    extent_ = d.t_start + double(last + 1) / kSteps;
    total_ = uint64_t(std::llround(o.duration * o.sample_rate));
    d.next_time = rate_ > 0 ? -std::log1p(-rng_uniform(d.events)) / rate_ * o.sample_rate
                            : std::numeric_limits<double>::infinity();
}

Generator::~Generator() = default;

size_t Generator::next(std::span<int32_t> out) {
    Impl& d = *impl_;
    const size_t n = size_t(std::min<uint64_t>(out.size(), total_ - done_));
    if (n == 0) return 0;
    const double a = double(done_), b = double(done_ + n);
    // New pulses reaching this block.
    while (d.next_time + d.t_start < b && d.next_time < double(total_)) {
        TruthPulse p;
        p.time = d.next_time;
        const int k = d.response->sample(Response::kFineBins, d.events);
        p.module_height = (k + rng_uniform(d.events)) * 0.5;
        p.height = p.module_height / 4096.0 * o_.scale;
        for (size_t j = truth_.size(); j-- > 0 && p.time - truth_[j].time < extent_;)
            truth_[j].overlapped = p.overlapped = true;
        d.active.push_back(truth_.size());
        truth_.push_back(p);
        d.next_time += -std::log1p(-rng_uniform(d.events)) / rate_ * o_.sample_rate;
    }
    d.acc.assign(n, 0.0);
    for (size_t idx : d.active) {
        const TruthPulse& p = truth_[idx];
        const double from = std::max(a, std::ceil(p.time + d.t_start));
        const double to = std::min(b, p.time + d.t_end);
        for (double x = from; x < to; x += 1)
            d.acc[size_t(x - a)] += p.height * d.shape(x - p.time);
    }
    while (!d.active.empty() && truth_[d.active.front()].time + d.t_end <= b) d.active.pop_front();
    const double fs = std::ldexp(1.0, o_.bits - 1);
    const double lo = -fs, hi = fs - 1;
    const double pol = o_.negative ? -1.0 : 1.0;
    for (size_t i = 0; i < n; ++i) {
        double v = (o_.baseline + pol * d.acc[i] + o_.noise * d.gauss()) * fs;
        v = std::nearbyint(v);
        if (v < lo) v = lo, ++clipped_;
        if (v > hi) v = hi, ++clipped_;
        out[i] = int32_t(v);
    }
    done_ += n;
    return n;
}

bool Generator::write_truth(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "sample_rate %.17g\nbits %d\nsamples %llu\npolarity %s\nrise_s %.17g\n"
                 "decay_s %.17g\nsmooth_samples %.17g\nnoise %.17g\nbaseline %.17g\n"
                 "scale %.17g\nevent_rate %.17g\npeak_samples %.17g\noverlap_window %.17g\n"
                 "clipped_samples %llu\npulses %zu\n",
                 o_.sample_rate, o_.bits, (unsigned long long)total_,
                 o_.negative ? "negative" : "positive", o_.rise, o_.decay, o_.smooth, o_.noise,
                 o_.baseline, o_.scale, rate_, peak_, extent_, (unsigned long long)clipped_,
                 truth_.size());
    for (const auto& p : truth_)
        std::fprintf(f, "pulse %.6f %.9g %.6f %d\n", p.time, p.height, p.module_height,
                     p.overlapped ? 1 : 0);
    return std::fclose(f) == 0;
}

Waveform generate(const Options& o) {
    Generator g(o);
    Waveform w;
    w.samples.resize(size_t(g.total_samples()));
    size_t done = 0;
    while (done < w.samples.size())
        done += g.next(std::span<int32_t>(w.samples).subspan(
            done, std::min<size_t>(65536, w.samples.size() - done)));
    w.truth = g.truth();
    w.clipped_samples = g.clipped_samples();
    w.overlap_window = g.overlap_window();
    return w;
}

} // namespace tessmux::wavegen
