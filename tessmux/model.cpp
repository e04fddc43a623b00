// SPDX-License-Identifier: Apache-2.0
#include "model.h"

#include "nuclides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace tessmux {

namespace {

constexpr double kKevPerStep = 0.5; // default gain: keV per step of the 0..4095 scale
constexpr int kEnergyBins = 3000;   // continuum grid: 1 keV bins up to 3 MeV
constexpr double kElectronMass = 510.999;

// FWHM in keV: NaI about 7 % at 662 keV growing with sqrt(E); HPGe noise plus Fano term.
double sigma_kev(Detector d, double e) {
    double fwhm = d == Detector::HPGe ? std::sqrt(0.8 * 0.8 + 0.00195 * e)
                                      : 0.07 * 661.657 * std::sqrt(std::max(e, 1.0) / 661.657);
    return fwhm / 2.3548;
}

// Relative full-energy-or-Compton detection efficiency: a thin entrance window absorbs the
// lowest energies, a finite crystal lets high energies pass.
double efficiency(Detector d, double e) {
    if (d == Detector::HPGe)
        return std::exp(-std::pow(40.0 / e, 3.0)) / (1.0 + std::pow(e / 200.0, 1.5));
    return std::exp(-std::pow(18.0 / e, 3.0)) / (1.0 + std::pow(e / 350.0, 1.4));
}

// Absolute full-energy-peak efficiency of a point source in front of the detector, for sources
// given in Bq: ln ε is a cubic in x = ln(E / 100 keV) with its top near 100 keV (entrance window
// and dead layer below, the crystal letting photons pass above), continued as a straight line in
// ln E beyond 1.6 MeV, where the cubic would turn up again.
double peak_efficiency(Detector d, double e) {
    // ε(100 keV), a2, a3: ln ε = ln ε0 + a2 x² + a3 x³.
    const double eps0 = d == Detector::HPGe ? 0.030 : 0.080;
    const double a2 = d == Detector::HPGe ? -0.799 : -0.62;
    const double a3 = d == Detector::HPGe ? 0.1588 : 0.118;
    const double x_end = std::log(1600.0 / 100.0);
    auto ln_eff = [&](double x) { return a2 * x * x + a3 * x * x * x; };
    const double x = std::log(std::max(e, 1.0) / 100.0);
    if (x <= x_end) return eps0 * std::exp(ln_eff(x));
    const double slope = 2.0 * a2 * x_end + 3.0 * a3 * x_end * x_end;
    return eps0 * std::exp(ln_eff(x_end) + slope * (x - x_end));
}

// Share of detected events that deposit the full energy.
double peak_to_total(Detector d, double e) {
    if (e <= 100.0) return 1.0;
    return std::pow(e / 100.0, d == Detector::HPGe ? -0.85 : -0.37);
}

struct Line {
    double energy;
    double rate; // detected events per second
};

// Energy-space part of a response: photopeak lines and a smeared continuum (rate per keV bin).
struct EnergyModel {
    std::vector<Line> peaks; // Gaussian shapes: energy, rate, sigma kept separately
    std::vector<double> peak_sigma;
    std::vector<double> continuum; // kEnergyBins, events per second in [j, j+1) keV
};

// Sources in Bq: every line detected at A * P * ε_peak(E) / peak-to-total events per second, so
// that its photopeak holds A * P * ε_peak(E) counts per live second.
void add_lines_bq(const std::vector<std::pair<std::string, double>>& activities, Detector det,
                  std::vector<Line>& out) {
    for (const auto& [name, becquerel] : activities)
        for (const auto& g : lines_of(name))
            out.push_back(
                {g.energy_kev, becquerel * g.per_decay * peak_efficiency(det, g.energy_kev) /
                                   peak_to_total(det, g.energy_kev)});
}

void add_lines(const std::vector<std::pair<std::string, double>>& activities, double total_rate,
               Detector det, std::vector<Line>& out) {
    std::vector<Line> lines;
    double sum = 0;
    for (const auto& [name, activity] : activities)
        for (const auto& g : lines_of(name)) {
            double w = activity * g.per_decay * efficiency(det, g.energy_kev);
            lines.push_back({g.energy_kev, w});
            sum += w;
        }
    if (sum <= 0 || total_rate <= 0) return;
    for (auto& l : lines) out.push_back({l.energy, l.rate * total_rate / sum});
}

EnergyModel build_energy_model(const StateFile& s) {
    const Detector det = Detector(s.detector);
    std::vector<Line> lines;
    std::vector<std::pair<std::string, double>> src;
    for (uint32_t i = 0; i < s.source_count; ++i)
        src.emplace_back(s.source[i].name, s.source[i].weight);
    if (s.source_in_bq)
        add_lines_bq(src, det, lines);
    else
        add_lines(src, s.rate_cps, det, lines);
    // Natural background: lines of K-40 and the U and Th chains are a third of it.
    add_lines({{"K-40", 3.0}, {"U-238", 1.0}, {"Th-232", 1.0}}, 0.35 * s.background_cps, det,
              lines);

    EnergyModel m;
    std::vector<double> raw(kEnergyBins, 0.0);
    auto add_range = [&](double lo, double hi, double rate) { // flat density over [lo, hi)
        if (hi <= lo || rate <= 0) return;
        for (int j = std::max(0, int(lo)); j < kEnergyBins && j < hi; ++j) {
            double overlap = std::min(hi, j + 1.0) - std::max(lo, double(j));
            if (overlap > 0) raw[j] += rate * overlap / (hi - lo);
        }
    };
    const double backscatter_share = det == Detector::HPGe ? 0.02 : 0.04;
    for (const auto& l : lines) {
        const double e = l.energy;
        const double pt = peak_to_total(det, e);
        const double bs = e > 150.0 ? backscatter_share : 0.0;
        const double compton = std::max(0.0, 1.0 - pt - bs);
        m.peaks.push_back({e, l.rate * pt});
        m.peak_sigma.push_back(sigma_kev(det, e));
        if (bs > 0) {
            // Photons scattered back into the crystal from behind the source (180 degrees).
            double alpha = e / kElectronMass;
            double ebs = e / (1.0 + 2.0 * alpha);
            m.peaks.push_back({ebs, l.rate * bs});
            m.peak_sigma.push_back(std::hypot(sigma_kev(det, ebs), 0.1 * ebs));
        }
        if (compton <= 0) continue;
        // Single scattering: Klein-Nishina energy-transfer distribution up to the edge;
        // multiple scattering fills the valley between edge and photopeak.
        const double alpha = e / kElectronMass;
        const double edge = e * 2.0 * alpha / (1.0 + 2.0 * alpha);
        std::vector<double> kn;
        double kn_sum = 0;
        for (int j = 0; j < kEnergyBins && j < edge; ++j) {
            double t = std::min(j + 0.5, edge - 1e-6);
            double sfrac = t / e;
            double v = 2.0 + sfrac * sfrac / (alpha * alpha * (1 - sfrac) * (1 - sfrac)) +
                       sfrac / (1 - sfrac) * (sfrac - 2.0 / alpha);
            v *= std::min(1.0, edge - j);
            kn.push_back(std::max(v, 0.0));
            kn_sum += kn.back();
        }
        if (kn_sum > 0)
            for (size_t j = 0; j < kn.size(); ++j)
                raw[j] += 0.9 * compton * l.rate * kn[j] / kn_sum;
        add_range(edge, e, 0.1 * compton * l.rate);
    }
    // Falling continuum of the background (scattered radiation from the surroundings).
    double bsum = 0;
    std::vector<double> shape(kEnergyBins, 0.0);
    for (int j = 20; j < kEnergyBins; ++j) {
        double e = j + 0.5;
        shape[j] = std::exp(-e / 120.0) + 0.08 * std::exp(-e / 700.0);
        bsum += shape[j];
    }
    for (int j = 0; j < kEnergyBins; ++j) raw[j] += 0.65 * s.background_cps * shape[j] / bsum;

    // Detector resolution smears the continuum too.
    m.continuum.assign(kEnergyBins, 0.0);
    std::vector<double> kernel;
    for (int j = 0; j < kEnergyBins; ++j) {
        if (raw[j] <= 0) continue;
        double sigma = sigma_kev(det, j + 0.5);
        if (sigma < 0.7) {
            m.continuum[j] += raw[j];
            continue;
        }
        int half = int(std::ceil(4.0 * sigma));
        kernel.assign(2 * half + 1, 0.0);
        double ksum = 0;
        for (int d = -half; d <= half; ++d) {
            if (j + d < 0 || j + d >= kEnergyBins) continue;
            kernel[d + half] = std::exp(-0.5 * (d / sigma) * (d / sigma));
            ksum += kernel[d + half];
        }
        for (int d = -half; d <= half; ++d)
            if (kernel[d + half] > 0) m.continuum[j + d] += raw[j] * kernel[d + half] / ksum;
    }
    return m;
}

std::shared_ptr<Response> build_response(const StateFile& s, const EnergyModel& m) {
    auto r = std::make_shared<Response>();
    auto& fine = r->fine;
    const double off = (s.zero - 2770) / 10.0;
    // Fine position of an energy: two fine bins per step of the 0..4095 scale.
    auto fpos = [&](double e) { return 2.0 * (e / kKevPerStep + off); };
    for (int j = 0; j < kEnergyBins; ++j) {
        if (m.continuum[j] <= 0) continue;
        double lo = fpos(j), hi = fpos(j + 1.0);
        for (int k = std::max(0, int(std::floor(lo))); k < Response::kFineBins && k < hi; ++k) {
            double overlap = std::min(hi, k + 1.0) - std::max(lo, double(k));
            if (overlap > 0) fine[k] += m.continuum[j] * overlap / (hi - lo);
        }
    }
    for (size_t i = 0; i < m.peaks.size(); ++i) {
        double centre = fpos(m.peaks[i].energy);
        double sf = 2.0 * m.peak_sigma[i] / kKevPerStep;
        double inv = 1.0 / (sf * std::sqrt(2.0));
        int lo = std::max(0, int(std::floor(centre - 7 * sf)));
        int hi = std::min(Response::kFineBins - 1, int(std::ceil(centre + 7 * sf)));
        for (int k = lo; k <= hi; ++k)
            fine[k] += m.peaks[i].rate * 0.5 *
                       (std::erf((k + 1 - centre) * inv) - std::erf((k - centre) * inv));
    }
    // Discriminators: LLD <= h < ULD + 1.
    for (int k = 0; k < Response::kFineBins; ++k)
        if (k < 2 * s.lld || k >= 2 * (s.uld + 1)) fine[k] = 0;
    r->finish();
    return r;
}

} // namespace

void Response::finish() {
    total_rate = 0;
    for (double v : fine) total_rate += v;
    for (int i = 0; i < 8; ++i) {
        const int memory = 64 << i;
        const int group = kFineBins / memory;
        Table& t = tables_[i];
        t.rate.assign(memory, 0.0);
        for (int k = 0; k < kFineBins; ++k) t.rate[k / group] += fine[k];
        // Vose's alias table.
        t.alias.assign(memory, {1.0f, 0});
        if (total_rate <= 0) continue;
        std::vector<double> p(memory);
        std::vector<int32_t> small, large;
        for (int c = 0; c < memory; ++c) {
            p[c] = t.rate[c] * memory / total_rate;
            (p[c] < 1.0 ? small : large).push_back(c);
        }
        while (!small.empty() && !large.empty()) {
            int32_t a = small.back(), b = large.back();
            small.pop_back();
            t.alias[a] = {float(p[a]), b};
            p[b] -= 1.0 - p[a];
            if (p[b] < 1.0) {
                large.pop_back();
                small.push_back(b);
            }
        }
        for (int32_t c : small) t.alias[c] = {1.0f, c};
        for (int32_t c : large) t.alias[c] = {1.0f, c};
    }
}

const Response::Table& Response::table(int memory) const {
    int i = 0;
    while (i < 7 && (64 << i) < memory) ++i;
    return tables_[i];
}

const std::vector<double>& Response::rates(int memory) const {
    return table(memory).rate;
}

int Response::sample(int memory, RngState& rng) const {
    const Table& t = table(memory);
    uint64_t x = rng_next(rng);
    int c = int((x >> 32) * uint64_t(memory) >> 32);
    float u = float(x & 0xFFFFFFu) * 0x1.0p-24f;
    const auto& e = t.alias[c];
    return u < e.prob ? c : e.other;
}

std::shared_ptr<const Response> response_for(const StateFile& s) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const EnergyModel>> energy_cache;
    static std::map<std::string, std::shared_ptr<const Response>> cache;
    // The raw bytes of the settings are the key: every poll looks it up, so no formatting.
    std::string ekey(reinterpret_cast<const char*>(s.source), sizeof s.source);
    auto append = [](std::string& k, const auto& v) {
        k.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    append(ekey, s.source_count);
    append(ekey, s.source_in_bq);
    append(ekey, s.detector);
    append(ekey, s.rate_cps);
    append(ekey, s.background_cps);
    std::string key = ekey;
    append(key, s.lld);
    append(key, s.uld);
    append(key, s.zero);
    std::lock_guard<std::mutex> guard(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto eit = energy_cache.find(ekey);
    if (eit == energy_cache.end()) {
        if (energy_cache.size() >= 16) energy_cache.clear();
        eit = energy_cache.emplace(ekey, std::make_shared<const EnergyModel>(build_energy_model(s)))
                  .first;
    }
    if (cache.size() >= 32) cache.clear();
    auto r = build_response(s, *eit->second);
    cache[key] = r;
    return r;
}

double dead_fraction(const StateFile& s, const Response& r) {
    double x = r.total_rate * s.dead_time_s;
    return x / (1.0 + x);
}

int64_t saturating_mul(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > INT64_MAX / b) return INT64_MAX;
    return a * b;
}

int64_t clock_target(const StateFile& s, int64_t wall_now_ns) {
    if (s.time_scale <= 0 || wall_now_ns <= s.wall_ref_ns) return s.now_ns;
    double add = double(wall_now_ns - s.wall_ref_ns) * s.time_scale;
    double target = double(s.now_ns) + add;
    return target >= 4e18 ? int64_t(4e18) : s.now_ns + int64_t(std::llround(add));
}

void sync_clock(StateFile& s, int64_t wall_now_ns) {
    int64_t target = clock_target(s, wall_now_ns);
    s.wall_ref_ns = wall_now_ns;
    if (target > s.now_ns) advance(s, target - s.now_ns);
}

void clear_data(StateFile& s) {
    std::memset(s.counts, 0, sizeof s.counts);
    s.real_ns = s.live_ns = s.dead_ns = 0;
    s.sweeps = 0;
    s.mcs_channel = 0;
    s.mcs_channel_elapsed_ns = 0;
    s.total_counts = 0;
}

namespace {

void add_count(StateFile& s, int c, uint64_t n) {
    uint64_t v = uint64_t(s.counts[c]) + n;
    s.counts[c] = v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
    s.total_counts += n;
}

// Draws the events of live_s seconds of live time into the PHA memory. Few events: one draw
// per event from the alias table; many: one Poisson draw per channel. Either way the cost is
// bounded by the memory size, not by the length of the interval.
void count_pha(StateFile& s, const Response& r, double live_s) {
    const int memory = s.pha_memory;
    const double expected = r.total_rate * live_s;
    if (expected <= 0) return;
    if (expected < memory / 2.0) {
        uint64_t n = rng_poisson(s.rng, expected);
        for (uint64_t i = 0; i < n; ++i) add_count(s, r.sample(memory, s.rng), 1);
        return;
    }
    const auto& rate = r.rates(memory);
    for (int c = 0; c < memory; ++c)
        if (rate[c] > 0) add_count(s, c, rng_poisson(s.rng, rate[c] * live_s));
}

// PHA for at most dt ns; returns the time used (less when the preset is reached).
int64_t step_pha(StateFile& s, const Response& r, int64_t dt) {
    const double live_frac = 1.0 - dead_fraction(s, r);
    const int64_t unit = time_unit_ns(s, s.pha_unit);
    const int64_t preset = saturating_mul(int64_t(s.pha_preset), unit);
    int64_t use = dt;
    int64_t live_inc;
    bool stop = false;
    if (preset > 0 && s.pha_stop_mode == 0) {
        int64_t rem = preset - s.real_ns;
        if (rem <= 0) {
            s.acquiring = 0;
            return 0;
        }
        if (use >= rem) use = rem, stop = true;
        live_inc = std::min<int64_t>(use, std::llround(double(use) * live_frac));
    } else if (preset > 0) {
        int64_t rem_live = preset - s.live_ns;
        if (rem_live <= 0) {
            s.acquiring = 0;
            return 0;
        }
        double need = std::ceil(double(rem_live) / live_frac);
        if (double(use) >= need) {
            use = int64_t(need);
            live_inc = rem_live;
            stop = true;
        } else {
            live_inc = std::min<int64_t>(use, std::llround(double(use) * live_frac));
            if (live_inc >= rem_live) live_inc = rem_live - 1;
        }
    } else {
        live_inc = std::min<int64_t>(use, std::llround(double(use) * live_frac));
    }
    s.real_ns += use;
    s.live_ns += live_inc;
    s.dead_ns += use - live_inc;
    count_pha(s, r, double(live_inc) * 1e-9);
    if (stop) s.acquiring = 0;
    return use;
}

// MCS for at most dt ns: the recorded events of each dwell go into the sweep channel.
int64_t step_mcs(StateFile& s, const Response& r, int64_t dt) {
    const double rate = r.total_rate * (1.0 - dead_fraction(s, r)); // per real second
    const int memory = s.mcs_memory;
    const int64_t dwell = int64_t(s.mcs_dwell) * time_unit_ns(s, s.mcs_unit);
    const int64_t sweep = saturating_mul(dwell, memory);
    const bool replace = s.mcs_mode == 1;
    int64_t used = 0;
    auto preset_left = [&]() -> uint64_t {
        return s.mcs_preset == 0 ? UINT64_MAX
                                 : (s.sweeps >= s.mcs_preset ? 0 : s.mcs_preset - s.sweeps);
    };
    while (used < dt && s.acquiring) {
        if (preset_left() == 0) {
            s.acquiring = 0;
            break;
        }
        if (s.mcs_channel == 0 && s.mcs_channel_elapsed_ns == 0 && dt - used >= sweep) {
            uint64_t k = std::min<uint64_t>(uint64_t((dt - used) / sweep), preset_left());
            const double per_dwell = rate * double(dwell) * 1e-9;
            for (int c = 0; c < memory; ++c) {
                if (replace) {
                    s.counts[c] = 0;
                    add_count(s, c, rng_poisson(s.rng, per_dwell));
                } else {
                    add_count(s, c, rng_poisson(s.rng, per_dwell * double(k)));
                }
            }
            s.sweeps += k;
            used += int64_t(k) * sweep;
            continue;
        }
        int64_t step = std::min(dwell - s.mcs_channel_elapsed_ns, dt - used);
        if (replace && s.mcs_channel_elapsed_ns == 0) s.counts[s.mcs_channel] = 0;
        add_count(s, s.mcs_channel, rng_poisson(s.rng, rate * double(step) * 1e-9));
        s.mcs_channel_elapsed_ns += step;
        used += step;
        if (s.mcs_channel_elapsed_ns >= dwell) {
            s.mcs_channel_elapsed_ns = 0;
            if (++s.mcs_channel >= memory) {
                s.mcs_channel = 0;
                ++s.sweeps;
            }
        }
    }
    if (preset_left() == 0) s.acquiring = 0;
    return used;
}

} // namespace

void advance(StateFile& s, int64_t dt) {
    std::shared_ptr<const Response> r;
    while (dt > 0) {
        int64_t step = dt;
        if (s.unplugged && s.unplug_at_ns >= 0) {
            // A timed unplug: the module comes back on the bus at unplug_at_ns. A module that
            // kept its power keeps acquiring meanwhile.
            if (s.unplug_at_ns <= s.now_ns) {
                s.unplugged = 0;
                s.unplug_at_ns = -1;
                continue;
            }
            step = std::min(step, s.unplug_at_ns - s.now_ns);
        }
        if (!s.acquiring || (s.unplugged && s.unplug_at_ns < 0)) {
            s.now_ns += step;
            dt -= step;
            continue;
        }
        if (!s.unplugged && s.unplug_at_ns >= 0) {
            if (s.unplug_at_ns <= s.now_ns) {
                // The module drops off the bus: acquisition ends where it is.
                s.unplugged = 1;
                s.acquiring = 0;
                s.unplug_at_ns = -1;
                s.unplug_after_ns = -1;
                continue;
            }
            step = std::min(step, s.unplug_at_ns - s.now_ns);
        }
        if (!r) r = response_for(s);
        int64_t used = s.data_mode == kModeMcs ? step_mcs(s, *r, step) : step_pha(s, *r, step);
        if (used <= 0 && s.acquiring) used = step; // nothing left to count
        s.now_ns += used;
        dt -= used;
    }
    // A timed unplug that ends exactly now.
    if (s.unplugged && s.unplug_at_ns >= 0 && s.unplug_at_ns <= s.now_ns) {
        s.unplugged = 0;
        s.unplug_at_ns = -1;
    }
}

} // namespace tessmux
