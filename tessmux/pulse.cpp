// SPDX-License-Identifier: Apache-2.0
// Digital pulse processing: see pulse.h for what a pulse is and how it is judged.
//
// Two points in the stream: the front, where each new sample arrives and the trigger looks at the
// rise, and the settling point max_width samples behind it, where every sample is counted (live
// or blocked), the baseline follows the quiet samples and a pulse whose trigger it reaches is
// decided: by then every trigger that could pile up with it and every sample of it are known.
#include "tessmux/pulse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <stdexcept>

namespace tessmux::pulse {

namespace {

constexpr int kWarmSamples = 2048;            // samples that give the first baseline and noise
constexpr int kMaxWidth = 1 << 16;            // largest pulse width in samples
constexpr double kMinNoiseLsb = 0.5;          // noise floor of a quantised signal, in LSB
constexpr double kLearnedWidthLevel = 0.01;   // a learned pulse ends below 1 % of its peak
constexpr double kShapeLearnHeight = 30;      // pulses above 30 sigma of noise show their mismatch
constexpr double kShapeTolMedians = 3;        // the learned tolerance: 3 times the median mismatch
constexpr double kShapeNoise = 4;             // the noise's variance times this passes any shape
constexpr int kPileUpHeights = 256;           // accepted heights kept for the pile-up estimate
constexpr size_t kPairTrialSamples = 1 << 17; // samples of pulse pairs a pile-up trial builds

int default_rise(double rate) {
    return std::max(1, int(std::lround(rate / 128000.0)));
}

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + long(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The shape tolerance from the mismatches of pulses against the mean pulse (height, relative
// mismatch beyond the noise): a few times the median mismatch of the higher half of them (in the
// lower half the noise may hide it). Some of the pulses are two pulses seen as one (at thousands
// a second, a good share) and mismatch far more: the median is taken again over those within
// the tolerance until it stays. 0 when nothing is left over beyond the noise.
double learned_tolerance(std::vector<std::pair<double, double>> learned) {
    std::sort(learned.begin(), learned.end());
    std::vector<double> eps;
    for (size_t i = learned.size() / 2; i < learned.size(); ++i) eps.push_back(learned[i].second);
    std::sort(eps.begin(), eps.end());
    size_t n = eps.size();
    double tol = 0;
    for (int it = 0; it < 16 && n > 0; ++it) {
        const double t = kShapeTolMedians * eps[n / 2];
        if (t == tol || t == 0) break;
        tol = t;
        n = size_t(std::upper_bound(eps.begin(), eps.end(), tol) - eps.begin());
    }
    return tol;
}

// Lanczos kernel of three lobes: interpolates a band-limited signal between its samples. From a
// table (linear between 1/512 steps: within 1e-6), as a pulse takes hundreds of values.
double lanczos3_exact(double t) {
    if (t < 1e-9) return 1;
    if (t >= 3) return 0;
    const double a = M_PI * t;
    return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}
constexpr int kKernelSteps = 512;
const std::vector<double>& kernel_table() {
    static const std::vector<double> table = [] {
        std::vector<double> t(3 * kKernelSteps + 2);
        for (size_t i = 0; i < t.size(); ++i) t[i] = lanczos3_exact(double(i) / kKernelSteps);
        return t;
    }();
    return table;
}
double lanczos3(double t) {
    t = std::abs(t) * kKernelSteps;
    if (t >= 3 * kKernelSteps) return 0;
    static const std::vector<double>& table = kernel_table();
    const size_t i = size_t(t);
    const double f = t - double(i);
    return table[i] + f * (table[i + 1] - table[i]);
}

// The signal between its samples (x in samples; beyond the ends the end samples continue).
double interpolate(const std::vector<double>& y, double x) {
    const long n = long(y.size());
    const long base = long(std::floor(x));
    double v = 0;
    for (long j = base - 2; j <= base + 3; ++j)
        v += y[size_t(std::clamp(j, 0L, n - 1))] * lanczos3(x - double(j));
    return v;
}

// The maximum of the signal near sample i between the samples: the interpolated signal on a
// grid of 1/16 sample within one sample either side, its best point refined by a parabola.
double refined_peak(const std::vector<double>& y, size_t i, double* where) {
    const long n = long(y.size());
    auto at = [&](double x) {
        const long base = long(std::floor(x));
        double v = 0;
        for (long j = base - 2; j <= base + 3; ++j)
            v += y[size_t(std::clamp(j, 0L, n - 1))] * lanczos3(x - double(j));
        return v;
    };
    constexpr int kGrid = 16;
    double best = y[i];
    double vals[2 * kGrid + 1];
    int bj = kGrid;
    for (int j = 0; j <= 2 * kGrid; ++j) {
        const double x = double(i) + double(j - kGrid) / kGrid;
        vals[j] = j == kGrid ? y[i] : at(x);
        if (vals[j] > best) best = vals[j], bj = j;
    }
    double at_x = double(i) + double(bj - kGrid) / kGrid;
    if (bj > 0 && bj < 2 * kGrid) {
        const double y0 = vals[bj - 1], y1 = vals[bj], y2 = vals[bj + 1];
        const double den = y0 - 2 * y1 + y2;
        if (den < 0) {
            best = y1 - 0.125 * (y0 - y2) * (y0 - y2) / den;
            at_x += 0.5 * (y0 - y2) / den / kGrid;
        }
    }
    if (where) *where = at_x;
    return best;
}

// The mean pulse (peak 1 at k0) laid on a pulse's window with its peak at `at` and scaled to it
// by least squares (the scale in a): the mean square of what is left over.
double shape_residual(const std::vector<double>& mean, double k0, const std::vector<double>& w,
                      double at, std::vector<double>& aligned, double& a) {
    const size_t len = w.size();
    aligned.resize(len);
    for (size_t k = 0; k < len; ++k) aligned[k] = interpolate(mean, double(k) - at + k0);
    double sm = 0, mm = 0;
    for (size_t k = 0; k < len; ++k) sm += w[k] * aligned[k], mm += aligned[k] * aligned[k];
    a = mm > 0 ? sm / mm : 0;
    double r2 = 0;
    for (size_t k = 0; k < len; ++k) {
        const double e = w[k] - a * aligned[k];
        r2 += e * e;
    }
    return r2 / double(len);
}

} // namespace

struct Processor::Impl {
    // Fixed at construction.
    double fs = 1;  // full scale: 2^(bits-1)
    int64_t lo = 0; // ADC limits
    int64_t hi = 0;
    double pol = 1;   // +1 or -1
    int wmax = 0;     // delay of the settling point
    int rise = 1;     // samples of the trigger's rise
    int pre = 3;      // samples of a pulse before its trigger
    double alpha = 0; // baseline follow rate per quiet sample
    size_t mask = 0;  // ring size - 1

    // State.
    std::vector<int32_t> ring;  // the last samples, indexed by stream position & mask
    uint64_t fed = 0;           // samples fed (front position)
    int width = 0;              // samples per pulse in use
    bool decay_learned = false; // the decay time (and a learned width) known
    double tau = 0;             // decay time constant of the pulses, samples
    double pz = 1;              // the trigger's rise: s[n] - pz * s[n - rise]

    // Warm-up: the first samples give the baseline and noise by median and spread.
    std::vector<double> warm_x;
    bool armed_ok = false;  // baseline and noise known: triggers possible
    uint64_t arm_start = 0; // first front position where a trigger could be seen
    enum TriggerState { Armed, Rising, Falling } tstate = Armed;
    double ftop = 0, fmin = 0; // the rise signal's top since the trigger, its lowest since

    double baseline = 0; // raw units
    double sigma_x2 = 1; // variance of the signal about the baseline
    double sigma_f2 = 1; // variance of the rise signal

    std::deque<uint64_t> triggers; // triggers not yet behind the settling point by a width

    // Learning: first the width (from each clean pulse's peak time and decay), then the mean.
    std::vector<double> learn_peak, learn_decay;
    std::vector<double> learn_sum;
    double learn_height = 0;
    double k0 = 0;                     // where the mean pulse has its peak
    std::vector<double> aligned;       // scratch: the mean pulse laid on a pulse
    double cal_area = 0, cal_peak = 0; // sums of area and peak of accepted pulses
    int learned = 0;
    double mean_area = 0; // sum of the mean pulse (peak 1) over its window
    // The shape tolerance learned from the mismatch of the pulses after the mean pulse.
    std::vector<std::pair<double, double>> shape_learn; // height, relative mismatch
    size_t shape_learn_n = 0;
    double shape_tol = 0; // 0: not yet learned
    // The share of pulses seen as one that pass the shape check, as last tried on pairs (the
    // trial takes a millisecond or so; a service asks ten times a second): tried again after a
    // second of samples, or at once when the resolving time or the tolerance changed.
    mutable double pair_pass = -1; // -1: not tried since the start
    mutable uint64_t pair_at = 0;  // samples fed when it was tried
    mutable double pair_tau = 0, pair_tol = 0;
    // 0: learning the first tolerance; 1: learning the mean pulse again; 2: the tolerance again;
    // 3: done.
    int refine = 0;
    int relearned = 0;

    // Scope.
    std::deque<Trace> traces;

    std::vector<double> window; // scratch: a pulse's samples over the baseline

    // The mean pulse's sums: a pulse in `window` is laid on them with its peak (between the
    // samples, at `at`) at k0, weighted by its height (the large pulses, least touched by noise,
    // count most).
    void add_to_mean(size_t len, double at, double h_peak) {
        for (size_t k = 0; k < len; ++k) learn_sum[k] += interpolate(window, at + double(k) - k0);
        learn_height += h_peak;
    }
    // The mean pulse of the sums with a peak of 1, and in `area` the area of a pulse of height 1;
    // empty when there is no pulse to speak of, and the sums start again.
    std::vector<double> mean_of_sums(size_t len, double& area) {
        std::vector<double> mean(learn_sum.begin(), learn_sum.begin() + long(len));
        area = 0;
        for (auto& y : mean) y /= learn_height, area += y;
        const double peak = *std::max_element(mean.begin(), mean.end());
        if (peak > 0 && area > 0) {
            for (auto& y : mean) y /= peak;
            return mean;
        }
        std::fill(learn_sum.begin(), learn_sum.end(), 0.0);
        learn_height = 0;
        return {};
    }

    // The intervals between triggers, once the width is known: how many, how many longer than
    // the width, and how many of those within two widths. Pulses that arrive at random have
    // intervals that fall off exponentially with their rate beyond the resolving time; the
    // intervals missing below the width are pulses the trigger saw as one.
    uint64_t last_trigger = 0;
    bool have_last = false;
    uint64_t n_intervals = 0, n_long = 0, n_mid = 0;
    uint64_t interval_x = 0; // the width the intervals are measured against (0: not yet)

    void add_trigger(uint64_t n) {
        triggers.push_back(n);
        if (decay_learned) {
            if (interval_x != uint64_t(width)) {
                interval_x = uint64_t(width);
                n_intervals = n_long = n_mid = 0;
            } else if (have_last) {
                const uint64_t dt = n - last_trigger;
                ++n_intervals;
                if (dt > interval_x) ++n_long;
                if (dt > interval_x && dt <= 2 * interval_x) ++n_mid;
            }
        }
        last_trigger = n;
        have_last = true;
    }

    // Heights (raw units) of the last accepted pulses, for the pile-up estimate.
    std::vector<double> heights;
    size_t heights_next = 0;

    // The shape check: what is left over of the mean pulse, beyond what the noise leaves, within
    // the tolerance (the learned one, at most the set one).
    bool shape_passes(double r2, double a, double set_tolerance) const {
        const double t = (shape_tol > 0 ? std::min(set_tolerance, shape_tol) : set_tolerance) * a;
        return a > 0 && r2 <= t * t + kShapeNoise * sigma_x2;
    }

    double sample(uint64_t i) const { return double(ring[i & mask]); }
    void finish_warmup();
    double level(double threshold_sigma, double threshold) const {
        double t = 0;
        if (threshold_sigma > 0) t = threshold_sigma * std::sqrt(sigma_f2);
        if (threshold > 0) t = std::max(t, threshold * fs);
        return t;
    }
};

// The first samples give the baseline and the noise. Pulses may take much of them (at thousands
// of pulses a second), but they only rise above the baseline: the baseline is the middle of the
// densest fifth of the values, the noise is what lies below it, and the rise signal's noise is
// taken where both of its samples are near the baseline.
void Processor::Impl::finish_warmup() {
    std::vector<double> v = warm_x; // polarity taken out
    std::sort(v.begin(), v.end());
    const size_t k = v.size() / 5;
    size_t best = 0;
    for (size_t i = 0; i + k < v.size(); ++i)
        if (v[i + k] - v[i] < v[best + k] - v[best]) best = i;
    const double b = 0.5 * (v[best] + v[best + k]);
    double s2 = 0;
    size_t below = 0;
    for (double x : warm_x)
        if (x < b) s2 += (x - b) * (x - b), ++below;
    const double floor2 = kMinNoiseLsb * kMinNoiseLsb;
    sigma_x2 = std::max(below ? s2 / double(below) : 0.0, floor2);
    const double sx = std::sqrt(sigma_x2);
    std::vector<double> f;
    for (size_t i = size_t(rise); i < warm_x.size(); ++i) {
        const double x0 = warm_x[i - size_t(rise)] - b, x1 = warm_x[i] - b;
        if (x0 > -4 * sx && x0 < 3 * sx && x1 > -4 * sx && x1 < 3 * sx)
            f.push_back(std::abs(x1 - x0));
    }
    const double sf = 1.4826 * median(f);
    sigma_f2 = std::max(f.size() > 16 ? sf * sf : 2 * sigma_x2, floor2);
    baseline = pol * b;
    warm_x = {};
    armed_ok = true;
    tstate = Armed;
}

std::string Processor::check(const Settings& s, int bits, double rate) {
    if (bits != 16 && bits != 24 && bits != 32) return "The sample size must be 16, 24 or 32 bits.";
    if (!std::isfinite(rate) || rate < 1000 || rate > 10e6)
        return "The sample rate must be between 1000 and 10000000 Hz.";
    if (!std::isfinite(s.threshold_sigma) || s.threshold_sigma < 0 || s.threshold_sigma > 1e6)
        return "The trigger threshold in noise units must be between 0 and 1000000.";
    if (!std::isfinite(s.threshold) || s.threshold < 0 || s.threshold >= 1)
        return "The trigger threshold must be at least 0 and below full scale (1).";
    if (s.threshold_sigma == 0 && s.threshold == 0)
        return "A trigger threshold is needed (in noise units, of full scale, or both).";
    if (s.max_width != 0 && (s.max_width < 4 || s.max_width > kMaxWidth))
        return "The largest pulse width must be between 4 and " + std::to_string(kMaxWidth) +
               " samples.";
    if (s.width != 0 && (s.width < 4 || s.width > kMaxWidth))
        return "The pulse width must be between 4 and " + std::to_string(kMaxWidth) + " samples.";
    if (s.width != 0 && s.max_width != 0 && s.width > s.max_width)
        return "The pulse width must not exceed the largest pulse width.";
    if (s.max_width == 0 && s.width == 0 && rate * 0.002 > kMaxWidth)
        return "At this sample rate the pulse width must be given.";
    if (s.rise < 0 || s.rise > 64) return "The trigger's rise must be between 1 and 64 samples.";
    const int rise = s.rise ? s.rise : default_rise(rate);
    const int width = s.width ? s.width : s.max_width ? s.max_width : int(std::ceil(rate * 0.002));
    if (rise + 2 >= width) return "The pulse width must be longer than the trigger's rise.";
    if (!std::isfinite(s.shape_tolerance) || s.shape_tolerance < 0 || s.shape_tolerance > 100)
        return "The shape tolerance must be between 0 and 100.";
    if (s.learn_pulses < 1 || s.learn_pulses > 1000000)
        return "The pulses to learn from must be between 1 and 1000000.";
    if (s.keep_pulses < 0 || s.keep_pulses > 4096)
        return "The pulses kept for the scope must be between 0 and 4096.";
    if (s.baseline_samples != 0 && (s.baseline_samples < 16 || s.baseline_samples > 100000000))
        return "The baseline time must be between 16 and 100000000 samples.";
    return {};
}

Processor::Processor(const Settings& settings, int bits, double sample_rate)
    : settings_(settings), bits_(bits), rate_(sample_rate) {
    if (auto why = check(settings, bits, sample_rate); !why.empty())
        throw std::invalid_argument(why);
    impl_ = std::make_unique<Impl>();
    reset(false);
}

Processor::~Processor() = default;

void Processor::reset(bool keep_learned) {
    Impl& d = *impl_;
    const Settings& s = settings_;
    d.fs = std::ldexp(1.0, bits_ - 1);
    d.lo = -(int64_t(1) << (bits_ - 1));
    d.hi = (int64_t(1) << (bits_ - 1)) - 1;
    d.pol = s.polarity == Polarity::Positive ? 1.0 : -1.0;
    d.rise = s.rise ? s.rise : default_rise(rate_);
    d.pre = d.rise + 2;
    d.wmax = s.max_width ? s.max_width
                         : std::max(s.width, std::min(kMaxWidth, int(std::ceil(rate_ * 0.002))));
    const int bl =
        s.baseline_samples ? s.baseline_samples : std::max(16, int(std::lround(rate_ * 0.005)));
    d.alpha = 1.0 / bl;
    size_t ring = 1;
    while (ring < size_t(d.wmax + d.pre + d.rise + 8)) ring <<= 1;
    d.ring.assign(ring, 0);
    d.mask = ring - 1;
    d.fed = 0;
    d.warm_x.clear();
    d.armed_ok = false;
    d.arm_start = 0;
    d.tstate = Impl::Armed;
    d.baseline = 0;
    d.sigma_x2 = d.sigma_f2 = 1;
    d.triggers.clear();
    d.traces.clear();
    d.have_last = false;
    d.heights.clear();
    d.heights_next = 0;
    d.n_intervals = d.n_long = d.n_mid = 0;
    d.interval_x = 0;
    d.pair_pass = -1;
    counters_ = {};
    if (!keep_learned || mean_.empty()) {
        mean_.clear();
        d.learned = 0;
        d.learn_sum.assign(size_t(d.pre + d.wmax), 0.0);
        d.learn_height = 0;
        d.cal_area = d.cal_peak = 0;
        d.mean_area = 0;
        d.width = s.width ? s.width : d.wmax;
        d.decay_learned = false;
        d.tau = 0;
        d.pz = 1;
        d.learn_peak.clear();
        d.learn_decay.clear();
        d.shape_learn.clear();
        d.shape_tol = 0;
        d.refine = 0;
        d.relearned = 0;
    }
    d.shape_learn_n = size_t(std::max(16, 4 * s.learn_pulses));
}

double Processor::real_time() const {
    return double(counters_.samples) / rate_;
}
double Processor::live_time() const {
    return double(counters_.samples - counters_.blocked) / rate_;
}
double Processor::baseline() const {
    return impl_->baseline / impl_->fs;
}
double Processor::noise() const {
    return std::sqrt(impl_->sigma_f2) / impl_->fs;
}
double Processor::trigger_level() const {
    return impl_->level(settings_.threshold_sigma, settings_.threshold) / impl_->fs;
}
bool Processor::settled() const {
    return impl_->armed_ok;
}
Processor::PileUpEstimate Processor::pile_up_estimate() const {
    const Impl& d = *impl_;
    PileUpEstimate e;
    e.intervals = d.n_intervals;
    if (d.n_long < 1 || d.n_mid >= d.n_long) return e;
    // Pulses at random: of the intervals over the width x, those within 2x are a share
    // 1 - exp(-r x) with the rate r of the pulses (those seen as one included). Below x the
    // intervals would follow the same curve but for the resolving time tau:
    // P(interval > x) = exp(-r (x - tau)). Trigger samples are whole: an interval over x samples
    // is one over x + 1/2 between the pulses' times. Pulses at regular intervals (a pulser) have
    // none within 2x and give no estimate.
    const double x = double(d.interval_x);
    const double r = -std::log1p(-double(d.n_mid) / double(d.n_long)) / x; // per sample
    e.rate = r * rate_;
    if (r <= 0) return e;
    const double tau =
        std::max(0.0, x + 0.5 + std::log(double(d.n_long) / double(d.n_intervals)) / r);
    e.resolving_time = tau / rate_;
    e.unresolved = 1 - std::exp(-r * tau);
    e.counted = e.unresolved;
    // Of the pulses seen as one, the shape check rejects those that do not look like one pulse:
    // try it on pairs of the mean pulse with heights of the last accepted pulses, at gaps spread
    // evenly over the resolving time and at every position between two samples.
    const size_t len = size_t(d.pre + d.width);
    const uint64_t fed = counters_.samples + counters_.pending;
    const bool tried = d.pair_pass >= 0 && fed - d.pair_at < uint64_t(rate_) &&
                       std::abs(tau - d.pair_tau) <= 0.1 * d.pair_tau && d.pair_tol == d.shape_tol;
    if (tried) {
        e.counted = e.unresolved * d.pair_pass;
    } else if (settings_.shape_tolerance > 0 && mean_.size() == len && d.heights.size() >= 16 &&
               tau > 0) {
        const size_t nh = d.heights.size();
        // 512 pairs, fewer for long pulses: kPairTrialSamples samples built in all at most (a
        // trial at most once a second stays near a millisecond), 64 pairs at least.
        const int pairs = int(std::clamp<size_t>(kPairTrialSamples / len, 64, 512));
        std::vector<double> w(len), aligned;
        int rejected = 0;
        for (int i = 0; i < pairs; ++i) {
            const double gap = tau * (i + 0.5) / pairs;
            const double phase = std::fmod(0.6180339887 * i, 1.0);
            const double h1 = d.heights[size_t(i) % nh];
            const double h2 = d.heights[(size_t(i) * 7 + nh / 2) % nh];
            const double p1 = d.k0 + phase, p2 = p1 + gap;
            for (size_t k = 0; k < len; ++k)
                w[k] = h1 * interpolate(mean_, double(k) - p1 + d.k0) +
                       h2 * interpolate(mean_, double(k) - p2 + d.k0);
            size_t imax = size_t(d.pre);
            for (size_t k = imax; k < len; ++k)
                if (w[k] > w[imax]) imax = k;
            double at = double(imax);
            refined_peak(w, imax, &at);
            double a = 0;
            const double r2 = shape_residual(mean_, d.k0, w, at, aligned, a);
            if (!d.shape_passes(r2, a, settings_.shape_tolerance)) ++rejected;
        }
        d.pair_pass = 1 - double(rejected) / pairs;
        d.pair_at = fed;
        d.pair_tau = tau;
        d.pair_tol = d.shape_tol;
        e.counted = e.unresolved * d.pair_pass;
    }
    return e;
}
int Processor::width() const {
    return impl_->width;
}
int Processor::rise() const {
    return impl_->rise;
}
int Processor::pre_trigger() const {
    return impl_->pre;
}
int Processor::learned_pulses() const {
    return impl_->learned;
}
std::vector<Trace> Processor::last_pulses() const {
    return {impl_->traces.begin(), impl_->traces.end()};
}

size_t Processor::process(std::span<const int32_t> samples, std::vector<Pulse>& out) {
    return process(samples, 1, 0, out);
}

size_t Processor::process(std::span<const int32_t> frames, int channels, int channel,
                          std::vector<Pulse>& out) {
    if (channels < 1 || channel < 0 || channel >= channels)
        throw std::invalid_argument("The channel must be one of the stream's channels.");
    Impl& d = *impl_;
    const Settings& s = settings_;
    const size_t before = out.size();
    const size_t n_frames = frames.size() / size_t(channels);
    const double pol = d.pol;
    const int rise = d.rise;
    const int pre = d.pre;
    const uint64_t wmax = uint64_t(d.wmax);

    for (size_t fi = 0; fi < n_frames; ++fi) {
        int64_t raw = frames[fi * size_t(channels) + size_t(channel)];
        raw = std::clamp(raw, d.lo, d.hi);
        const uint64_t n = d.fed++;
        d.ring[n & d.mask] = int32_t(raw);

        // Front: the trigger.
        if (n >= uint64_t(rise)) {
            const double f = pol * ((double(raw) - d.baseline) -
                                    d.pz * (d.sample(n - uint64_t(rise)) - d.baseline));
            if (d.armed_ok) {
                const double level = d.level(s.threshold_sigma, s.threshold);
                // Armed: a rise above the level triggers. Then the rise signal climbs to its top
                // and falls back; below half the level it is armed again. A second rise by the
                // level while it is still falling from the top is a second pulse.
                switch (d.tstate) {
                case Impl::Armed:
                    if (f > level) {
                        d.add_trigger(n);
                        d.tstate = Impl::Rising;
                        d.ftop = f;
                    }
                    break;
                case Impl::Rising:
                    if (f >= d.ftop) {
                        d.ftop = f;
                        break;
                    }
                    d.tstate = Impl::Falling;
                    d.fmin = f;
                    [[fallthrough]];
                case Impl::Falling:
                    if (f < 0.5 * level) {
                        d.tstate = Impl::Armed;
                    } else if (f - d.fmin > level) {
                        d.add_trigger(n);
                        d.tstate = Impl::Rising;
                        d.ftop = f;
                    } else {
                        d.fmin = std::min(d.fmin, f);
                    }
                    break;
                }
            }
        }
        if (!d.armed_ok) {
            d.warm_x.push_back(pol * double(raw));
            if (d.warm_x.size() >= size_t(kWarmSamples)) {
                d.finish_warmup();
                d.arm_start = n + 1;
            }
        }

        // Settling point.
        if (n < wmax) continue;
        const uint64_t m = n - wmax;
        const uint64_t w = uint64_t(d.width);
        while (!d.triggers.empty() && d.triggers.front() + w <= m) d.triggers.pop_front();

        // Decide the pulse triggered here.
        if (!d.triggers.empty() && d.triggers.front() <= m) {
            // The trigger at m, if any, is the first one after those behind m: find it.
            auto it = std::lower_bound(d.triggers.begin(), d.triggers.end(), m);
            if (it != d.triggers.end() && *it == m) {
                const bool pile_before = it != d.triggers.begin(); // within w before m
                const bool pile_after = std::next(it) != d.triggers.end() && *std::next(it) < m + w;
                Verdict v = Verdict::Accepted;
                // The pulse's samples over the baseline.
                const size_t len = size_t(pre) + w;
                d.window.resize(len);
                bool clipped = false;
                for (size_t k = 0; k < len; ++k) {
                    const double x = d.sample(m - uint64_t(pre) + k);
                    if (x <= double(d.lo) || x >= double(d.hi)) clipped = true;
                    d.window[k] = pol * (x - d.baseline);
                }
                // Height: the highest sample after the trigger, refined between the samples.
                size_t imax = size_t(pre);
                for (size_t k = size_t(pre); k < len; ++k)
                    if (d.window[k] > d.window[imax]) imax = k;
                double at = double(imax);
                double h = refined_peak(d.window, imax, &at);
                const bool have_mean = !mean_.empty() && mean_.size() == len;
                const double h_peak = h;
                double area = 0;
                for (double y : d.window) area += y;
                if (s.height == HeightMethod::Shaped && have_mean && d.cal_peak > 0)
                    h = area * d.cal_peak / d.cal_area;
                if (clipped)
                    v = Verdict::Clipped;
                else if (pile_before || pile_after)
                    v = Verdict::PileUp;
                else if (have_mean && s.shape_tolerance > 0) {
                    double a = 0;
                    const double r2 = shape_residual(mean_, d.k0, d.window, at, d.aligned, a);
                    // The tolerance is learned from the pulses' own mismatch (see
                    // learned_tolerance), from those well above the noise.
                    if (a > kShapeLearnHeight * std::sqrt(d.sigma_x2) &&
                        d.shape_learn.size() < d.shape_learn_n)
                        d.shape_learn.emplace_back(a,
                                                   std::sqrt(std::max(0.0, r2 - d.sigma_x2)) / a);
                    if (d.shape_learn.size() == d.shape_learn_n &&
                        (d.refine == 0 || d.refine == 2)) {
                        if (const double t = learned_tolerance(d.shape_learn); t > 0)
                            d.shape_tol = t;
                        if (++d.refine == 1) { // learn the mean again from the pulses it passes
                            std::fill(d.learn_sum.begin(), d.learn_sum.end(), 0.0);
                            d.learn_height = 0;
                            d.relearned = 0;
                        }
                    }
                    if (!d.shape_passes(r2, a, s.shape_tolerance)) v = Verdict::Shape;
                }
                if (v == Verdict::Accepted && h <= 0) v = Verdict::Shape;

                // Learning the decay: each clean pulse's peak time and the decay time constant
                // of its tail (fitted between 70 % and 10 % of its peak, before any next
                // trigger). The width reaches 1 % of the peak; the trigger then takes the decay
                // out of the rise, so a pulse on the tail of another is seen as on the baseline.
                if (!d.decay_learned && v != Verdict::Clipped) {
                    const size_t limit =
                        std::min(len, std::next(it) != d.triggers.end()
                                          ? size_t(*std::next(it) - m) + size_t(pre)
                                          : len);
                    size_t ip = size_t(pre);
                    for (size_t k = ip; k < limit; ++k)
                        if (d.window[k] > d.window[ip]) ip = k;
                    const double hp = d.window[ip];
                    size_t k = ip + 1;
                    double sx = 0, sy = 0, sxx = 0, sxy = 0, np = 0;
                    while (k < limit && d.window[k] > 0.1 * hp) {
                        if (d.window[k] < 0.7 * hp) {
                            const double x = double(k), y = std::log(d.window[k]);
                            sx += x, sy += y, sxx += x * x, sxy += x * y, np += 1;
                        }
                        ++k;
                    }
                    if (hp > 0 && k < limit) {
                        double tau = 0;
                        const double den = np * sxx - sx * sx;
                        if (np >= 2 && den > 0) {
                            const double slope = (np * sxy - sx * sy) / den;
                            if (slope < 0) tau = -1 / slope;
                        }
                        if (tau <= 0) tau = std::max(0.25, double(k - ip) / std::log(10.0));
                        d.learn_peak.push_back(double(ip) - pre);
                        d.learn_decay.push_back(tau);
                    }
                    if (d.learn_peak.size() >= size_t(s.learn_pulses)) {
                        const double tp = median(d.learn_peak);
                        d.k0 = double(pre) + std::round(tp);
                        // A tail that hardly falls fits a decay far beyond any width.
                        d.tau = std::clamp(median(d.learn_decay), 0.25, double(d.wmax));
                        if (s.width == 0) {
                            const double wl =
                                std::ceil(tp + d.tau * std::log(1 / kLearnedWidthLevel)) + 1;
                            d.width = int(std::clamp(wl, double(rise + 3), double(d.wmax)));
                        }
                        const double pz = std::exp(-rise / d.tau);
                        d.sigma_f2 *= (1 + pz * pz) / (1 + d.pz * d.pz);
                        d.pz = pz;
                        d.decay_learned = true;
                    }
                } else if (mean_.empty() && v == Verdict::Accepted) {
                    // Learning the mean pulse from clean pulses of the width in use.
                    d.add_to_mean(len, at, h_peak);
                    if (++d.learned >= s.learn_pulses) {
                        // The area of a pulse of height 1 (as the peak measures it) gives the
                        // shaped height; the mean pulse is shown with a peak of 1.
                        const double height = d.learn_height;
                        std::vector<double> mean = d.mean_of_sums(len, d.mean_area);
                        d.cal_area = d.mean_area * height;
                        d.cal_peak = height;
                        if (!mean.empty())
                            mean_ = std::move(mean);
                        else // no pulse to speak of: learn again
                            d.learned = 0;
                    }
                } else if (d.refine == 1 && v == Verdict::Accepted) {
                    // The same again, now without the pulses the learned tolerance rejects: at
                    // thousands of pulses a second many of the first ones were two pulses seen
                    // as one, and made the mean pulse too wide.
                    d.add_to_mean(len, at, h_peak);
                    if (++d.relearned >= s.learn_pulses) {
                        double area = 0;
                        std::vector<double> mean = d.mean_of_sums(len, area);
                        if (!mean.empty()) {
                            mean_ = std::move(mean);
                            d.mean_area = area;
                            d.shape_learn.clear();
                            d.refine = 2;
                        } else {
                            d.relearned = 0;
                        }
                    }
                }

                // The shaped height's scale: area over peak of the accepted pulses so far,
                // weighted by height (the mean pulse's to begin with).
                if (v == Verdict::Accepted && have_mean && h_peak > 0) {
                    d.cal_area += area;
                    d.cal_peak += h_peak;
                }

                if (v == Verdict::Accepted && have_mean && h_peak > 0) {
                    if (d.heights.size() < size_t(kPileUpHeights))
                        d.heights.push_back(h_peak);
                    else
                        d.heights[d.heights_next] = h_peak;
                    d.heights_next = (d.heights_next + 1) % size_t(kPileUpHeights);
                }

                switch (v) {
                case Verdict::Accepted:
                    ++counters_.accepted;
                    out.push_back({h / d.fs, m});
                    break;
                case Verdict::PileUp:
                    ++counters_.pileup;
                    break;
                case Verdict::Shape:
                    ++counters_.shape;
                    break;
                case Verdict::Clipped:
                    ++counters_.clipped;
                    break;
                }
                if (s.keep_pulses > 0) {
                    Trace t;
                    t.samples.resize(len);
                    for (size_t k = 0; k < len; ++k) t.samples[k] = d.window[k] / d.fs;
                    t.height = h / d.fs;
                    t.sample = m;
                    t.verdict = v;
                    d.traces.push_back(std::move(t));
                    while (d.traces.size() > size_t(s.keep_pulses)) d.traces.pop_front();
                }
            }
        }

        // Count the sample: blocked when within a width of a trigger (either side), or while
        // the trigger could not yet see every pulse that would pile up with one here.
        // A quiet sample is outside every pulse: not within pre before a trigger, nor within a
        // width after one.
        const uint64_t wnow = uint64_t(d.width);
        bool near = false, inside = false;
        for (uint64_t t : d.triggers) {
            if (t >= m + wnow) break;
            if (t + wnow <= m) continue;
            near = true;
            if (t <= m + uint64_t(pre)) inside = true;
        }
        const bool blocked = !d.armed_ok || m < d.arm_start + wnow || near;
        const bool quiet = d.armed_ok && m >= d.arm_start && !inside;
        ++counters_.samples;
        if (blocked) ++counters_.blocked;

        // The baseline and the noise follow the quiet samples; a sample far out (a pulse too
        // small to trigger) pulls them only by a few sigma.
        if (quiet) {
            const double x = d.sample(m);
            const double sx = std::sqrt(d.sigma_x2);
            const double dx = std::clamp(x - d.baseline, -4 * sx, 4 * sx);
            d.baseline += d.alpha * dx;
            d.sigma_x2 += d.alpha * (std::min(dx * dx, 16 * d.sigma_x2) - d.sigma_x2);
            const double f =
                pol * ((x - d.baseline) - d.pz * (d.sample(m - uint64_t(rise)) - d.baseline));
            const double sf2 = d.sigma_f2;
            d.sigma_f2 += d.alpha * (std::min(f * f, 16 * sf2) - sf2);
            const double floor2 = kMinNoiseLsb * kMinNoiseLsb;
            d.sigma_x2 = std::max(d.sigma_x2, floor2);
            d.sigma_f2 = std::max(d.sigma_f2, floor2);
        }
    }
    counters_.pending = d.fed - counters_.samples;
    return out.size() - before;
}

std::string unresolvedWarning(const Processor::PileUpEstimate& e) {
    // A few hundred intervals give the share within a small fraction of a percent.
    if (e.intervals < 256 || !(e.counted > kUnresolvedWarning)) return {};
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "About %.2g %% of the accepted pulses are two pulses seen as one (pulses closer "
                  "than %.0f \u00b5s cannot be told apart at this sample rate, at %.0f pulses/s): "
                  "the spectrum holds their sums. A higher sample rate or a lower count rate "
                  "makes them fewer.",
                  e.counted * 100, e.resolving_time * 1e6, e.rate);
    return buf;
}

int heightToDeviceScale(double height, double gain) {
    const double v = height * gain * 4096.0;
    if (!std::isfinite(v) || v < 0 || v >= 4096.0) return -1;
    return int(v);
}

} // namespace tessmux::pulse
