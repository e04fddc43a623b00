// SPDX-License-Identifier: Apache-2.0
// By hand, many seeds: the pulse processor's figures on generated Cs-137 waveforms against their
// truth, one line per seed, and the spread over the seeds at the end. The tests hold one seed to
// the limits; this shows how far from them the figures scatter.
//   tessmux_pulse_seeds [CPS] [SECONDS] [SEEDS] [peak|shaped] [BITS] [RATE]
// (defaults 1000 20 10 peak 16 192000; in the environment SHAPE_TOLERANCE sets the tolerance,
// RISE_US and DECAY_US the pulse's time constants, SMOOTH the input's smoothing in samples,
// NOISE the electronic noise as a fraction of full scale). "sums" are the accepted pulses that
// are two or more of the truth's pulses seen as one, beside the processor's own estimate.
#include "support/peak_moments.h"
#include "tessmux/pulse.h"
#include "wavegen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

using namespace tessmux;

using testutil::find_peak;
using testutil::Peak;

struct Stat {
    double s = 0, s2 = 0, lo = 1e300, hi = -1e300;
    int n = 0;
    void add(double x) { s += x, s2 += x * x, ++n, lo = std::min(lo, x), hi = std::max(hi, x); }
    void print(const char* what) const {
        const double m = s / n;
        std::printf("%-28s mean %+.3f  sd %.3f  min %+.3f  max %+.3f\n", what, m,
                    std::sqrt(std::max(0.0, s2 / n - m * m)), lo, hi);
    }
};

} // namespace

int main(int argc, char** argv) {
    const double cps = argc > 1 ? std::atof(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    const int seeds = argc > 3 ? std::atoi(argv[3]) : 10;
    const bool shaped = argc > 4 && std::strcmp(argv[4], "shaped") == 0;
    const int bits = argc > 5 ? std::atoi(argv[5]) : 16;
    const double rate = argc > 6 ? std::atof(argv[6]) : 192000;
    Stat centre, width, counts, live, unres_est, unres_truth;
    for (int seed = 1; seed <= seeds; ++seed) {
        wavegen::Options o;
        o.module.source = {{"Cs-137", 1.0}};
        o.module.rate_cps = cps;
        o.module.background_cps = 0;
        o.module.seed = uint64_t(seed);
        o.duration = seconds;
        o.bits = bits;
        o.sample_rate = rate;
        if (const char* v = std::getenv("RISE_US")) o.rise = std::atof(v) * 1e-6;
        if (const char* v = std::getenv("DECAY_US")) o.decay = std::atof(v) * 1e-6;
        if (const char* v = std::getenv("SMOOTH")) o.smooth = std::atof(v);
        if (const char* v = std::getenv("NOISE")) o.noise = std::atof(v);
        const auto w = wavegen::generate(o);
        pulse::Settings s;
        if (shaped) s.height = pulse::HeightMethod::Shaped;
        if (const char* t = std::getenv("SHAPE_TOLERANCE")) s.shape_tolerance = std::atof(t);
        pulse::Processor p(s, bits, rate);
        std::vector<pulse::Pulse> out;
        for (size_t i = 0; i < w.samples.size(); i += 4096)
            p.process(std::span<const int32_t>(w.samples).subspan(
                          i, std::min<size_t>(4096, w.samples.size() - i)),
                      out);
        const auto& c = p.counters();
        std::vector<double> truth, meas;
        for (const auto& t : w.truth)
            if (t.time < double(c.samples)) truth.push_back(t.height);
        for (const auto& q : out) meas.push_back(q.height);
        const double e = 661.657 / 0.5 / 4096 * o.scale;
        const Peak pt = find_peak(truth, e), pm = find_peak(meas, e);
        auto in = [&](const std::vector<double>& h) {
            return double(std::count_if(h.begin(), h.end(),
                                        [&](double x) { return x >= pt.lo && x < pt.hi; }));
        };
        // Live time from the truth: no pulse reaching the trigger level within the width.
        std::vector<char> blocked(size_t(c.samples), 0);
        const long wd = p.width();
        for (const auto& t : w.truth) {
            if (t.height < p.trigger_level()) continue;
            const long k0 = long(std::ceil(t.time));
            for (long k = std::max(0L, k0 - wd + 1); k < std::min(long(c.samples), k0 + wd); ++k)
                blocked[size_t(k)] = 1;
        }
        std::fill(blocked.begin(), blocked.begin() + std::min<long>(long(c.samples), 2048 + wd), 1);
        const double tlive = double(std::count(blocked.begin(), blocked.end(), 0)) / rate;
        // Accepted pulses that are two or more of the truth's pulses reaching the trigger level
        // within half a width of the trigger (no other trigger is nearer than a width).
        std::vector<double> tt;
        for (const auto& t : w.truth)
            if (t.height >= p.trigger_level()) tt.push_back(t.time);
        double sums = 0;
        for (const auto& q : out) {
            const double m = double(q.sample);
            sums += std::lower_bound(tt.begin(), tt.end(), m + 0.5 * double(wd)) -
                        std::lower_bound(tt.begin(), tt.end(), m - 0.5 * double(wd)) >=
                    2;
        }
        const double ut = out.empty() ? 0 : 100 * sums / double(out.size());
        const double ue = 100 * p.pile_up_estimate().counted;
        const double dc = 100 * (pm.centre / pt.centre - 1);
        const double dw = 100 * (pm.sigma / pt.sigma - 1);
        const double dn = 100 * ((in(meas) / p.live_time()) / (in(truth) / p.real_time()) - 1);
        const double dl = 100 * (p.live_time() / tlive - 1);
        std::printf("seed %2d: centre %+.3f %%  width %+.2f %%  photopeak counts %+.3f %%  live "
                    "%+.3f %%  sums %.2f %% (estimate %.2f %%)  (accepted %llu, pile-up %llu, "
                    "shape %llu, clipped %llu, width %d)\n",
                    seed, dc, dw, dn, dl, ut, ue, (unsigned long long)c.accepted,
                    (unsigned long long)c.pileup, (unsigned long long)c.shape,
                    (unsigned long long)c.clipped, p.width());
        centre.add(dc), width.add(dw), counts.add(dn), live.add(dl);
        unres_est.add(ue), unres_truth.add(ut);
    }
    centre.print("photopeak centre (%)");
    width.print("photopeak width, wider (%)");
    counts.print("photopeak counts (%)");
    live.print("live time (%)");
    unres_truth.print("sums among accepted (%)");
    unres_est.print("  their estimate (%)");
    return 0;
}
