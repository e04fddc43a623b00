// SPDX-License-Identifier: Apache-2.0
#include "analysis/activity.h"

#include "activity_text.h"
#include "analysis/peak_fit.h"
#include "analysis/peak_identify.h"
#include "analysis/peak_list.h"
#include "common/energy_calibration.h"
#include "common/spectrum_file.h"
#include "common/text_fields.h"
#include "numbra/numbra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace analysis {

namespace {

// The analysis's working form of a spectrum: 8192 counts as the peak search reads them (0 past
// the spectrum), the calibration's A, B, C, the times in seconds.
struct Measured {
    std::vector<int32_t> counts;
    int channels = 0;
    double energyA = 0.0, energyB = 0.0, energyC = 0.0; // E = A ch² + B ch + C (keV)
    double liveS = 0.0;
    double realS = 0.0;
    mca::LocalDateTime start;
    double fwhmA = 0.0, fwhmB = 0.0;
    mca::PeakSearchSettings peakSearch{};

    double energyAt(double ch) const {
        return mca::EnergyCalibration::quadratic(energyA, energyB, energyC).energy(ch);
    }
    // On the increasing branch of the calibration; -1 outside.
    double channelAt(double e) const {
        return mca::EnergyCalibration::quadratic(energyA, energyB, energyC)
            .channel(e)
            .value_or(-1.0);
    }
};

struct MeasuredRead {
    Measured s;
    std::string error;
};

MeasuredRead measured(const AnalysisSpectrum& in) {
    MeasuredRead out;
    const mca::Spectrum& sp = in.spectrum;
    if (!sp.calibration || sp.calibration->degree() > 2) {
        out.error = sp.calibration ? "The activity analysis takes an energy calibration of at "
                                     "most the second degree."
                                   : "The spectrum has no energy calibration.";
        return out;
    }
    if (!sp.start) {
        out.error = "The spectrum has no valid start date.";
        return out;
    }
    Measured& s = out.s;
    s.channels = int(std::min<std::size_t>(sp.counts.size(), mca::kMaxChannels));
    s.counts.assign(mca::kMaxChannels, 0);
    constexpr uint64_t kMaxCount = uint64_t(std::numeric_limits<int32_t>::max());
    for (int c = 0; c < s.channels; ++c)
        s.counts[std::size_t(c)] = int32_t(std::min(sp.counts[std::size_t(c)], kMaxCount));
    s.energyA = sp.calibration->a();
    s.energyB = sp.calibration->b();
    s.energyC = sp.calibration->c();
    s.liveS = sp.liveTime;
    s.realS = sp.realTime;
    const mca::DateTime& t = *sp.start;
    s.start = {int16_t(t.year), int16_t(t.month),  int16_t(t.day),
               int16_t(t.hour), int16_t(t.minute), int16_t(t.second)};
    s.fwhmA = in.fwhmA;
    s.fwhmB = in.fwhmB;
    s.peakSearch = in.peakSearch;
    return out;
}

} // namespace

double timeUnitSeconds(int index) {
    if (index < 0 || index > 7) return 0.0;
    return std::pow(10.0, index - 6);
}

AnalysisSpectrumRead analysisSpectrum(const mca::McaStatus& record,
                                      std::span<const int32_t> counts) {
    AnalysisSpectrumRead out;
    AnalysisSpectrum a;
    mca::Spectrum& s = a.spectrum;
    if (record.mode != mca::kModePha) {
        out.error = "The spectrum is not a PHA spectrum.";
        return out;
    }
    const int channels = std::clamp(mca::spectrumChannelCount(record), 0, mca::kMaxChannels);
    const double unit = timeUnitSeconds(record.phaTimeUnit);
    if (unit <= 0) {
        out.error = "The live time is not in seconds (EXT time unit).";
        return out;
    }
    s.liveTime = record.liveTime * unit;
    s.realTime = std::max<double>(record.realTime * unit, s.liveTime);
    if (s.liveTime <= 0 || channels <= 0) {
        out.error = "The spectrum has no live time.";
        return out;
    }
    const double energyA = record.energyA, energyB = record.energyB, energyC = record.energyC;
    const double slopeEnd = 2.0 * energyA * channels + energyB;
    if (!(energyB > 0) || !(slopeEnd > 0) || !std::isfinite(energyA) || !std::isfinite(energyC)) {
        out.error = "The spectrum has no energy calibration.";
        return out;
    }
    s.calibration = mca::EnergyCalibration::fromRecord(record);
    const mca::LocalDateTime start = {record.startYear, record.startMonth,  record.startDay,
                                      record.startHour, record.startMinute, record.startSecond};
    if (!parseDateTime(formatDateTime(start))) {
        out.error = "The spectrum has no valid start date.";
        return out;
    }
    s.start =
        mca::DateTime{start.year, start.month, start.day, start.hour, start.minute, start.second};
    a.fwhmA = record.fwhmA;
    a.fwhmB = record.fwhmB;
    a.peakSearch = record.peakSearch;
    s.counts.assign(std::size_t(channels), 0);
    // Channels 0 and 1 of a PHA slot hold the live and real time in the suite's files: not
    // counts.
    for (int c = 2; c < channels && c < static_cast<int>(counts.size()); ++c)
        s.counts[std::size_t(c)] = uint64_t(std::max(counts[std::size_t(c)], 0));
    out.spectrum = std::move(a);
    return out;
}

const char* verdictText(NuclideVerdict v) {
    switch (v) {
    case NuclideVerdict::Detected:
        return "detected";
    case NuclideVerdict::BelowThreshold:
        return "below threshold";
    case NuclideVerdict::Inconsistent:
        return "inconsistent";
    case NuclideVerdict::Disturbed:
        return "disturbed";
    case NuclideVerdict::NotMeasurable:
        return "not measurable";
    }
    return "";
}

std::string flagText(unsigned flags) {
    static constexpr std::pair<unsigned, const char*> names[] = {
        {kFlagBelowThreshold, "<DT"},
        {kFlagNoPeak, "no peak"},
        {kFlagGroup, "group"},
        {kFlagInterference, "interference"},
        {kFlagExtrapolated, "extrapolated"},
        {kFlagInconsistent, "inconsistent >3s"},
        {kFlagNoLimit, "no DL"},
        {kFlagOutside, "outside spectrum"},
        {kFlagAnnihilation, "annihilation"},
        {kFlagContinuum, "continuum unclear"},
        {kFlagOneSided, "continuum from one side"},
        {kFlagFitted, "fitted"},
        {kFlagCut, "not measurable"}};
    std::string out;
    for (const auto& [bit, name] : names)
        if (flags & bit) {
            if (!out.empty()) out += ",";
            out += name;
        }
    return out;
}

DecayFactor decayFactor(const Nuclide& nuclide, double secondsFromReference, double realS) {
    auto value = [&](double halfLife) {
        const double lambda = std::log(2.0) / halfLife;
        const double x = lambda * realS;
        // (1 - e^-x) / x, by its series where x is small.
        const double during = x < 1e-6 ? 1.0 - x / 2.0 : -std::expm1(-x) / x;
        return std::exp(-lambda * secondsFromReference) * during;
    };
    DecayFactor d;
    if (nuclide.halfLifeS <= 0) return d;
    d.value = value(nuclide.halfLifeS);
    // Sensitivity to the half-life by a central difference.
    const double h = nuclide.halfLifeS * 1e-6;
    const double slope = (value(nuclide.halfLifeS + h) - value(nuclide.halfLifeS - h)) / (2 * h);
    d.relativeUnc = d.value > 0 ? std::abs(slope * nuclide.halfLifeUncS / d.value) : 0.0;
    return d;
}

ValueUnc efficiencyFromNet(double net, double varianceNet, double liveS, double certifiedBq,
                           double certifiedRelUnc, const DecayFactor& decay, double probability,
                           double probabilityUnc) {
    ValueUnc out;
    const double expected = liveS * certifiedBq * decay.value * probability;
    if (!(expected > 0) || !(net > 0)) return out;
    out.value = net / expected;
    const double rel2 = varianceNet / (net * net) + certifiedRelUnc * certifiedRelUnc +
                        std::pow(probabilityUnc / probability, 2) +
                        decay.relativeUnc * decay.relativeUnc;
    out.uncertainty = out.value * std::sqrt(rel2);
    return out;
}

ActivityValue activityFromNet(const RegionArea& area, double liveS, const DecayFactor& decay,
                              double response, double relResponse2, double amount, double kAlpha,
                              double kBeta) {
    ActivityValue a;
    if (!(liveS > 0) || !(decay.value > 0) || !(response > 0) || !(amount > 0)) return a;
    a.perCount = 1.0 / (liveS * decay.value * response * amount);
    a.relativeSystematic2 = relResponse2 + decay.relativeUnc * decay.relativeUnc;
    a.activity = a.perCount * area.net;
    a.uncertainty = std::sqrt(a.perCount * a.perCount * std::max(area.varianceNet, 0.0) +
                              a.activity * a.activity * a.relativeSystematic2);
    a.limits = detectionLimits(std::sqrt(std::max(area.varianceZero, 0.0)), a.perCount,
                               std::sqrt(a.relativeSystematic2), kAlpha, kBeta);
    return a;
}

namespace {

constexpr double kRegionFwhm = 2.5;

struct Peak {
    double channel;
    double energy;
};

// The peak search with the spectrum's settings; the FWHM fit from its well-measured single peaks
// where they determine it, else the efficiency calibration's, else the record's fit.
struct SearchResult {
    std::vector<Peak> peaks;
    double fwhmA = 0.0, fwhmB = 0.0;
    bool fwhmOk = false;
    bool fwhmReliable = false;
    std::string fwhmSource;
};

// Where neither the search's widths nor a stored fit determine the FWHM (the search's widths of
// a certified source's spectrum on germanium gave A = -0.056, a width falling from 1.77 keV at
// 662 keV to 1.11 at 1408 keV where the detector has 1.39 and 1.84: the regions cut the lines at
// high energies, their areas read 3-13 % low, and so did the efficiency): the peak fit's FWHM
// calibration, sqrt(a + b E + c E²) from its strong single peaks, read as A sqrt(E) + B by least
// squares over the fitted peaks' energies.
// `fitted`: the spectrum's fit where the analysis has made one already.
void fwhmFromPeakFit(const Measured& s, SearchResult& r, const PeakFitResult* fitted) {
    std::optional<PeakFitResult> own;
    if (!fitted)
        own = fitPeaks(s.counts, s.channels,
                       mca::EnergyCalibration::quadratic(s.energyA, s.energyB, s.energyC));
    const PeakFitResult& fit = fitted ? *fitted : *own;
    if (!fit.fwhm.fitted || fit.peaks.empty()) return;
    double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    for (const auto& p : fit.peaks) {
        lo = std::min(lo, p.energy);
        hi = std::max(hi, p.energy);
    }
    lo = std::max(lo, 20.0);
    if (!(hi > 1.2 * lo)) return;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int k = 0; k <= 32; ++k) {
        const double e = lo + (hi - lo) * k / 32.0, x = std::sqrt(e), y = fit.fwhm.at(e);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double a = (n * sxy - sx * sy) / (n * sxx - sx * sx), b = (sy - a * sx) / n;
    if (!(a >= 0) || !(a * std::sqrt(lo) + b > 0)) return;
    r.fwhmA = a;
    r.fwhmB = b;
    r.fwhmOk = r.fwhmReliable = true;
    r.fwhmSource = "the fitted peaks";
}

SearchResult searchPeaks(const Measured& s, const EfficiencyCurve* curve,
                         const PeakFitResult* fitted = nullptr) {
    SearchResult r;
    NumbraPeakParam p{};
    p.channelCount = s.channels;
    p.startChannel = s.peakSearch.startChannel;
    p.stopLimit = s.peakSearch.stopLimit > 0 ? s.peakSearch.stopLimit : s.channels - 6;
    p.sensitivity = s.peakSearch.sensitivity > 0 ? s.peakSearch.sensitivity : 3.0f;
    p.estimatedFwhm = s.peakSearch.fwhm > 0 ? s.peakSearch.fwhm : 5;
    p.filterWidth = s.peakSearch.filterWidth;
    p.recognizedChannels = s.peakSearch.recognized > 0 ? s.peakSearch.recognized : 2;
    p.maxPeaks = NUMBRA_MAX_PEAKS;
    // The whole spectrum, in passes of the library's peak limit: one search stops at 99 peaks
    // and would leave the lines above without a peak.
    const PeakList list =
        searchWholeSpectrum(s.counts, p,
                            mca::EnergyCalibration::fromRecordCoefficients(
                                float(s.energyA), float(s.energyB), float(s.energyC)),
                            std::string());
    std::vector<float> energies, widths;
    for (const ListedPeak& pk : list.peaks) {
        const double e = s.energyAt(pk.channel);
        // Only peaks the counts show (net area above 3 u) place regions and keep the continuum
        // windows away; a low sensitivity also reports the noise.
        if (pk.net > 0 && pk.error > 0 && pk.error < 100.0f / 3.0f)
            r.peaks.push_back({pk.channel, e});
        if (pk.kind == 0 && pk.fwhm > 0 && pk.error < 10.0f && pk.net > 100.0f) {
            energies.push_back(static_cast<float>(e));
            const double slope = 2.0 * s.energyA * pk.channel + s.energyB;
            widths.push_back(static_cast<float>(pk.fwhm * slope));
        }
    }
    // The suite's FWHM fit, again without the widths more than 20 % off it (a width measured on
    // a multiplet, a backscatter bump or a Compton edge), until none is left out.
    float coef[2] = {0.0f, 0.0f};
    for (int pass = 0; pass < 5 && energies.size() >= 2; ++pass) {
        const auto [lo, hi] = std::minmax_element(energies.begin(), energies.end());
        if (!(*hi > *lo * 1.2f) || CalcFwhmFit(energies.data(), widths.data(),
                                               static_cast<int32_t>(energies.size()), coef) < 0)
            break;
        r.fwhmA = coef[0];
        r.fwhmB = coef[1];
        r.fwhmOk = r.fwhmA * std::sqrt(*lo) + r.fwhmB > 0 && r.fwhmA * std::sqrt(*hi) + r.fwhmB > 0;
        std::vector<float> keptE, keptW;
        for (std::size_t i = 0; i < energies.size(); ++i) {
            const float fit = coef[0] * std::sqrt(energies[i]) + coef[1];
            if (std::abs(widths[i] - fit) <= 0.2f * fit) {
                keptE.push_back(energies[i]);
                keptW.push_back(widths[i]);
            }
        }
        if (keptE.size() == energies.size() || keptE.size() < 2) break;
        energies.swap(keptE);
        widths.swap(keptW);
    }
    // A fit the spectrum's own peaks determine well: several peaks over a wide span, the width
    // not falling with the energy. Fewer or closer peaks extrapolate badly (a fit of four peaks
    // from 239 to 352 keV gave 0.76 keV at 662 keV, where the detector has 1.36 keV).
    const auto [lo, hi] = std::minmax_element(energies.begin(), energies.end());
    r.fwhmReliable = r.fwhmOk && energies.size() >= 4 && *hi >= 3.0f * *lo && r.fwhmA >= 0;
    r.fwhmSource = "the spectrum's peaks";
    std::pair<double, double> fallbacks[] = {
        {curve ? curve->fwhmA : 0.0, curve ? curve->fwhmB : 0.0}, {s.fwhmA, s.fwhmB}};
    const char* names[] = {"the efficiency calibration", "the spectrum's record"};
    for (int i = 0; i < 2 && !r.fwhmReliable; ++i) {
        const auto [a, b] = fallbacks[i];
        if (a == 0 && b == 0) continue;
        r.fwhmA = a;
        r.fwhmB = b;
        r.fwhmOk = r.fwhmReliable = true;
        r.fwhmSource = names[i];
    }
    if (!r.fwhmReliable) fwhmFromPeakFit(s, r, fitted);
    return r;
}

// Widths of a spectrum's regions.
struct Geometry {
    const Measured& s;
    double fwhmA, fwhmB;

    double keVPerChannel(double e) const {
        const double ch = s.channelAt(e);
        return std::max(2.0 * s.energyA * ch + s.energyB, 1e-9);
    }
    // FWHM in keV, at least two channels.
    double fwhm(double e) const {
        return std::max(fwhmA * std::sqrt(std::max(e, 0.0)) + fwhmB, 2.0 * keVPerChannel(e));
    }
    // Regions of lines closer than this overlap.
    double separation(double e) const { return kRegionFwhm * fwhm(e); }
    // Half the width of a line's region, in channels.
    double halfRegion(double e) const { return 0.5 * kRegionFwhm * fwhm(e) / keVPerChannel(e); }
};

constexpr double kAnnihilationKeV = 510.999;

// The channels that hold data. A run of empty channels at either end that counting cannot
// explain (at the rate beside it a chance below e^-20) is a lower- or upper-level cut; a few
// channels beside the cut are left out too, where a real discriminator's edge is soft.
ChannelWindow measurableChannels(const Measured& s) {
    constexpr double kImplausible = 20.0;
    constexpr int kEdge = 2, kBeside = 64;
    int first = 0;
    while (first < s.channels && s.counts[first] == 0) ++first;
    if (first >= s.channels) return {};
    int last = s.channels - 1;
    while (last > first && s.counts[last] == 0) --last;
    auto mean = [&](int from, int to) {
        double sum = 0.0;
        for (int c = from; c <= to; ++c) sum += s.counts[c];
        return sum / (to - from + 1);
    };
    ChannelWindow w{0, s.channels - 1};
    if (first > 0 && mean(first, std::min(first + kBeside - 1, last)) * first > kImplausible)
        w.first = first + kEdge;
    const int emptyAbove = s.channels - 1 - last;
    if (emptyAbove > 0 &&
        mean(std::max(last - kBeside + 1, first), last) * emptyAbove > kImplausible)
        w.last = last - kEdge;
    return w;
}

// What the continuum windows of a region keep clear of: the regions of every library line and of
// every peak the search found.
struct Zone {
    double centre; // channel
    ChannelWindow channels;
};
struct Surroundings {
    ChannelWindow measurable;
    std::vector<Zone> lines;
    std::vector<Zone> peaks;
};

Zone zoneAt(const Geometry& g, double energy, double centre) {
    const double half = g.halfRegion(energy);
    return {centre, {int(std::floor(centre - half)), int(std::ceil(centre + half))}};
}

Surroundings surroundingsOf(const Geometry& g, const NuclideLibrary& library,
                            const std::vector<Peak>& peaks) {
    Surroundings out;
    out.measurable = measurableChannels(g.s);
    for (const auto& n : library.nuclides)
        for (const auto& l : n.lines) {
            const double ch = g.s.channelAt(l.energyKeV);
            if (ch >= 0 && ch < g.s.channels) out.lines.push_back(zoneAt(g, l.energyKeV, ch));
        }
    for (const auto& p : peaks) out.peaks.push_back(zoneAt(g, p.energy, p.channel));
    return out;
}

bool overlaps(const ChannelWindow& a, const ChannelWindow& b) {
    return a.first <= b.last && b.first <= a.last;
}

// A side window of `width` channels beside the region left..right (below it for side -1, above
// for +1), as close as it can be within `reach` channels, clear of the zones of `avoidLines`
// (when set) and of the found peaks; zones centred inside the region are the region's own.
ChannelWindow sideWindow(const Surroundings& env, int left, int right, int side, int width,
                         int reach, bool avoidLines) {
    auto clear = [&](const ChannelWindow& w, const std::vector<Zone>& zones) {
        for (const auto& z : zones)
            if ((z.centre < left || z.centre > right) && overlaps(w, z.channels)) return false;
        return true;
    };
    for (int shift = 0; shift <= reach; ++shift) {
        const ChannelWindow w = side < 0 ? ChannelWindow{left - shift - width, left - 1 - shift}
                                         : ChannelWindow{right + 1 + shift, right + shift + width};
        if (w.first < env.measurable.first || w.last > env.measurable.last) break;
        if (clear(w, env.peaks) && (!avoidLines || clear(w, env.lines))) return w;
    }
    return {};
}

// One region per line or group of lines of a nuclide.
std::vector<LineResult> regionsOf(const Nuclide& n, const Geometry& g) {
    std::vector<GammaEmission> lines = n.lines;
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.energyKeV < b.energyKeV; });
    std::vector<LineResult> out;
    for (const auto& l : lines) {
        if (!out.empty() &&
            l.energyKeV - out.back().members.back().energyKeV < g.separation(l.energyKeV)) {
            out.back().members.push_back(l);
            out.back().flags |= kFlagGroup;
            continue;
        }
        LineResult r;
        r.nuclide = n.name;
        r.members.push_back(l);
        out.push_back(std::move(r));
    }
    for (auto& r : out) {
        double pe = 0.0, p = 0.0, up2 = 0.0;
        for (const auto& m : r.members) {
            pe += m.probability * m.energyKeV;
            p += m.probability;
            up2 += m.probabilityUnc * m.probabilityUnc;
            // Annihilation radiation fills 511 keV whatever else emits there.
            if (std::abs(m.energyKeV - kAnnihilationKeV) < 0.5 * g.separation(kAnnihilationKeV)) {
                r.flags |= kFlagAnnihilation;
                r.disturbedBy = "annihilation";
            }
        }
        r.energyKeV = pe / p;
        r.probability = p;
        r.probabilityUnc = std::sqrt(up2);
    }
    return out;
}

// Places the region of a line in the spectrum and measures it over its continuum.
void measure(LineResult& r, const Geometry& g, const Surroundings& env,
             const std::vector<Peak>& peaks, const Measured* background, double liveRatio) {
    const Measured& s = g.s;
    const double lowE = r.members.front().energyKeV, highE = r.members.back().energyKeV;
    double lowCh = s.channelAt(lowE), highCh = s.channelAt(highE);
    bool found = false;
    if (r.members.size() == 1) {
        const Peak* best = nullptr;
        for (const auto& p : peaks)
            if (std::abs(p.energy - lowE) < g.fwhm(lowE) &&
                (!best || std::abs(p.energy - lowE) < std::abs(best->energy - lowE)))
                best = &p;
        if (best) lowCh = highCh = best->channel;
        found = best != nullptr;
    } else {
        for (const auto& m : r.members)
            for (const auto& p : peaks)
                found = found || std::abs(p.energy - m.energyKeV) < g.fwhm(m.energyKeV);
    }
    if (!found) r.flags |= kFlagNoPeak;
    const long left = std::lround(lowCh - g.halfRegion(lowE));
    const long right = std::lround(highCh + g.halfRegion(highE));
    r.centreKeV = s.energyAt(0.5 * (lowCh + highCh));
    if (lowCh < 0 || left < 0 || right > s.channels - 1) {
        r.flags |= kFlagOutside;
        return;
    }
    if (left < env.measurable.first || right > env.measurable.last) {
        r.flags |= kFlagCut;
        return;
    }
    const int l = int(left), rr = int(right);
    const int m = rr - l + 1;
    const int width = std::max(3, (m + 1) / 2), reach = 2 * m;
    ChannelWindow low, high;
    for (bool avoidLines : {true, false}) {
        if (low.width() == 0) low = sideWindow(env, l, rr, -1, width, reach, avoidLines);
        if (high.width() == 0) high = sideWindow(env, l, rr, +1, width, reach, avoidLines);
    }
    if (low.width() == 0 && high.width() == 0) {
        // Nothing clear in reach: the three channels beside each end, as far as they hold data,
        // under other lines.
        r.flags |= kFlagContinuum;
        low = {std::max(l - 3, env.measurable.first), l - 1};
        high = {rr + 1, std::min(rr + 3, env.measurable.last)};
        if (low.width() == 0 && high.width() == 0) {
            r.flags |= kFlagCut;
            return;
        }
    } else if (low.width() == 0 || high.width() == 0) {
        r.flags |= kFlagOneSided;
    }
    r.area = regionAreaBetween(s.counts, l, rr, low, high);
    if (background)
        r.area = subtractBackground(r.area, regionAreaBetween(background->counts, l, rr, low, high),
                                    liveRatio);
}

// The fitted net area of a measured region: the peaks at its lines (one each, within 0.6 FWHM
// or 3 u of the centroid), summed with their covariance. A line of another nuclide of the library
// clearly nearer a peak takes it, as in the identification (Mn-54's 834.8 keV line took the peak
// at 835.76 ± 0.14 keV, Ac-228's 835.7 keV, and Mn-54 was "detected" in an Eu-152 spectrum).
// False when a line has no fitted peak of its own.
bool takeFittedArea(LineResult& r, const PeakFitResult& fit, const NuclideLibrary& library) {
    if (r.flags & (kFlagOutside | kFlagCut) || r.area.right < r.area.left) return false;
    std::vector<int> chosen;
    for (const auto& m : r.members) {
        int best = -1;
        for (std::size_t k = 0; k < fit.peaks.size(); ++k) {
            const FittedPeak& p = fit.peaks[k];
            const double tol = std::max(0.6 * p.fwhm, 3.0 * p.energyUnc);
            if (p.region >= 0 && std::abs(p.energy - m.energyKeV) <= tol &&
                (best < 0 ||
                 std::abs(p.energy - m.energyKeV) < std::abs(fit.peaks[best].energy - m.energyKeV)))
                best = static_cast<int>(k);
        }
        if (best < 0) return false;
        const FittedPeak& p = fit.peaks[best];
        const double d = std::abs(p.energy - m.energyKeV);
        const double margin = std::max({2 * p.energyUnc, 0.1 * p.fwhm, 0.1});
        for (const auto& n : library.nuclides)
            if (n.name != r.nuclide)
                for (const auto& g : n.lines)
                    if (g.probability >= 0.01 && std::abs(p.energy - g.energyKeV) + margin < d)
                        return false;
        if (std::find(chosen.begin(), chosen.end(), best) == chosen.end()) chosen.push_back(best);
    }
    double net = 0.0, var = 0.0;
    for (int a : chosen) {
        net += fit.peaks[a].area;
        for (int b : chosen) {
            if (fit.peaks[a].region != fit.peaks[b].region) continue;
            const FitRegion& g = fit.regions[fit.peaks[a].region];
            const auto ia = std::find(g.peaks.begin(), g.peaks.end(), a) - g.peaks.begin();
            const auto ib = std::find(g.peaks.begin(), g.peaks.end(), b) - g.peaks.begin();
            const std::size_t n = g.peaks.size();
            if (g.areaCovariance.size() == n * n)
                var += g.areaCovariance[ia * n + ib];
            else if (a == b)
                var += fit.peaks[a].areaUnc * fit.peaks[a].areaUnc;
        }
    }
    if (!std::isfinite(net) || !(var >= 0)) return false;
    r.area.net = net;
    r.area.varianceNet = var;
    // The fit's peak is the line's: "no peak" (the search's) would contradict it.
    r.flags = (r.flags & ~unsigned(kFlagNoPeak)) | kFlagFitted;
    return true;
}

// Σ P_i ε(E_i) and cov(ln ΣPε) parts of a region.
struct Response {
    double pe = 0.0;       // Σ P_i ε_i
    double relEff2 = 0.0;  // u_rel² from the efficiency curve
    double relProb2 = 0.0; // u_rel² from the emission probabilities
};

Response responseOf(const LineResult& r, const EfficiencyCurve& eff) {
    Response out;
    double up2 = 0.0;
    for (const auto& m : r.members) {
        const double e = eff.at(m.energyKeV);
        out.pe += m.probability * e;
        up2 += e * e * m.probabilityUnc * m.probabilityUnc;
    }
    if (out.pe <= 0) return out;
    for (const auto& a : r.members)
        for (const auto& b : r.members)
            out.relEff2 += a.probability * eff.at(a.energyKeV) * b.probability *
                           eff.at(b.energyKeV) * eff.lnCovariance(a.energyKeV, b.energyKeV);
    out.relEff2 /= out.pe * out.pe;
    out.relProb2 = up2 / (out.pe * out.pe);
    return out;
}

// cov(ln ΣPε of region a, ln ΣPε of region b) from the curve.
double relEffCovariance(const LineResult& a, const LineResult& b, const EfficiencyCurve& eff) {
    double pa = 0.0, pb = 0.0, v = 0.0;
    for (const auto& x : a.members) pa += x.probability * eff.at(x.energyKeV);
    for (const auto& y : b.members) pb += y.probability * eff.at(y.energyKeV);
    if (pa <= 0 || pb <= 0) return 0.0;
    for (const auto& x : a.members)
        for (const auto& y : b.members)
            v += x.probability * eff.at(x.energyKeV) * y.probability * eff.at(y.energyKeV) *
                 eff.lnCovariance(x.energyKeV, y.energyKeV);
    return v / (pa * pb);
}

struct LineTerms {
    double w = 0.0;        // activity per net count
    double countVar = 0.0; // (w u(N))²
    double relSys2 = 0.0;  // efficiency, emission and half-life, relative²
    double relProb2 = 0.0; // emission part alone (independent between lines)
    double zeroVar = 0.0;  // (w u0)²
};

// Activity, its uncertainty and the limits of one region.
LineTerms evaluate(LineResult& r, const EfficiencyCurve& eff, const DecayFactor& decay,
                   double liveS, double amount, const ActivityOptions& o) {
    LineTerms t;
    if (r.flags & kFlagsUnmeasured) return t;
    const Response resp = responseOf(r, eff);
    if (resp.pe <= 0) {
        r.flags |= kFlagOutside;
        return t;
    }
    r.efficiency = resp.pe / r.probability;
    r.efficiencyUnc = r.efficiency * std::sqrt(resp.relEff2);
    if (!eff.inRange(r.members.front().energyKeV) || !eff.inRange(r.members.back().energyKeV))
        r.flags |= kFlagExtrapolated;
    const ActivityValue a = activityFromNet(
        r.area, liveS, decay, resp.pe, resp.relEff2 + resp.relProb2, amount, o.kAlpha, o.kBeta);
    t.w = a.perCount;
    t.relProb2 = resp.relProb2;
    t.relSys2 = a.relativeSystematic2;
    t.countVar = t.w * t.w * r.area.varianceNet;
    t.zeroVar = t.w * t.w * r.area.varianceZero;
    r.activity = a.activity;
    r.activityUnc = a.uncertainty;
    r.limits = a.limits;
    if (!r.limits.limitExists) r.flags |= kFlagNoLimit;
    if (r.activity <= r.limits.threshold) r.flags |= kFlagBelowThreshold;
    return t;
}

std::string keVText(double e) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f keV", e);
    return b;
}

// The uncertainty-weighted mean of the lines used, its uncertainty with the correlations of the
// efficiency curve and the half-life, the consistency check, the nuclide's limits and verdict.
// The lines used are the nuclide's own (neither disturbed nor unmeasured), inside the efficiency
// calibration's range where it has such lines; only a nuclide without them falls back to its
// disturbed lines, which give a value but never a detection.
void combine(NuclideResult& n, const std::vector<LineTerms>& terms, const EfficiencyCurve& eff,
             const DecayFactor& decay, const ActivityOptions& o) {
    // A second pass starts afresh.
    for (auto& l : n.lines) {
        l.usedInMean = false;
        l.flags &= ~unsigned(kFlagInconsistent);
    }
    n.activity = n.activityUnc = 0.0;
    n.detected = n.inconsistent = false;
    n.limits = {};
    n.reason.clear();
    std::vector<std::size_t> use;
    bool ownLines = true;
    const unsigned masks[] = {kFlagsUnmeasured | kFlagsDisturbed | kFlagExtrapolated,
                              kFlagsUnmeasured | kFlagsDisturbed, kFlagsUnmeasured};
    for (unsigned mask : masks) {
        for (std::size_t i = 0; i < n.lines.size(); ++i)
            if (!(n.lines[i].flags & mask) && terms[i].w > 0) use.push_back(i);
        if (!use.empty()) {
            ownLines = mask != kFlagsUnmeasured;
            break;
        }
    }
    if (use.empty()) {
        n.verdict = NuclideVerdict::NotMeasurable;
        bool cut = false;
        for (const auto& l : n.lines) cut = cut || (l.flags & kFlagCut);
        n.reason = cut ? "not measurable: its lines lie below the lower level, above the upper "
                         "level or outside the spectrum"
                       : "not measurable: its lines lie outside the spectrum";
        return;
    }
    for (std::size_t i : use) n.lines[i].usedInMean = true;
    const double hl2 = decay.relativeUnc * decay.relativeUnc;
    // Weights from the counting variance, then from the full variance at the mean (weights
    // that follow each line's own value would pull the mean low).
    std::vector<double> weight(use.size());
    double mean = 0.0;
    for (int pass = 0; pass < 3; ++pass) {
        double sw = 0.0, swa = 0.0;
        for (std::size_t k = 0; k < use.size(); ++k) {
            const auto& t = terms[use[k]];
            const double v = t.countVar + (pass == 0 ? 0.0 : mean * mean * t.relSys2);
            weight[k] = v > 0 ? 1.0 / v : 0.0;
            sw += weight[k];
            swa += weight[k] * n.lines[use[k]].activity;
        }
        if (sw <= 0) {
            n.verdict = NuclideVerdict::NotMeasurable;
            n.reason = "not measurable: no line has a usable uncertainty";
            return;
        }
        for (auto& w : weight) w /= sw;
        mean = swa / sw;
    }
    double var = 0.0, zeroVar = 0.0, wEff = 0.0, relSys2 = 0.0;
    for (std::size_t a = 0; a < use.size(); ++a) {
        const auto& la = n.lines[use[a]];
        const auto& ta = terms[use[a]];
        zeroVar += weight[a] * weight[a] * ta.zeroVar;
        wEff += weight[a] * weight[a] * ta.w;
        for (std::size_t b = 0; b < use.size(); ++b) {
            double rel = relEffCovariance(la, n.lines[use[b]], eff) + hl2;
            if (a == b) rel += ta.relProb2;
            relSys2 += weight[a] * weight[b] * rel;
            var += weight[a] * weight[b] * (a == b ? ta.countVar : 0.0);
        }
    }
    var += mean * mean * relSys2;
    n.activity = mean;
    n.activityUnc = std::sqrt(std::max(var, 0.0));
    double worst = 0.0;
    const LineResult* worstLine = nullptr;
    for (std::size_t k = 0; k < use.size(); ++k) {
        auto& l = n.lines[use[k]];
        const auto& t = terms[use[k]];
        const double u = std::sqrt(t.countVar + mean * mean * t.relSys2);
        const double z = u > 0 ? std::abs(l.activity - mean) / u : 0.0;
        if (use.size() > 1 && z > 3.0) {
            l.flags |= kFlagInconsistent;
            n.inconsistent = true;
            if (z > worst) {
                worst = z;
                worstLine = &l;
            }
        }
    }
    n.limits = wEff > 0 ? detectionLimits(std::sqrt(zeroVar) / wEff, wEff, std::sqrt(relSys2),
                                          o.kAlpha, o.kBeta)
                        : DetectionLimits{};
    const bool above = mean > n.limits.threshold;
    if (!ownLines) {
        std::string by;
        for (std::size_t i : use) {
            const LineResult& l = n.lines[i];
            const std::string why = !l.disturbedBy.empty()       ? l.disturbedBy
                                    : (l.flags & kFlagContinuum) ? "no clear continuum"
                                                                 : "";
            if (!why.empty() && by.find(why) == by.npos) by += (by.empty() ? "" : "; ") + why;
        }
        n.verdict = NuclideVerdict::Disturbed;
        n.reason = "not determinable: every line is disturbed (" + by + ")";
    } else if (n.inconsistent) {
        char b[160];
        std::snprintf(b, sizeof b, "inconsistent: the %s line is %.1f u from the mean of %d lines",
                      keVText(worstLine->energyKeV).c_str(), worst, int(use.size()));
        n.verdict = NuclideVerdict::Inconsistent;
        n.reason = b;
    } else if (above) {
        n.verdict = NuclideVerdict::Detected;
        n.detected = true;
    } else {
        n.verdict = NuclideVerdict::BelowThreshold;
        n.reason = "below decision threshold";
    }
}

// Flags the regions that overlap a region of another nuclide in `present`, naming them.
void flagInterference(std::vector<NuclideResult>& nuclides, const std::vector<bool>& present,
                      const Geometry& g) {
    for (std::size_t a = 0; a < nuclides.size(); ++a)
        for (auto& la : nuclides[a].lines) {
            la.flags &= ~unsigned(kFlagInterference);
            la.disturbedBy = (la.flags & kFlagAnnihilation) ? "annihilation" : "";
            for (std::size_t b = 0; b < nuclides.size(); ++b) {
                if (a == b || !present[b]) continue;
                bool hit = false;
                for (const auto& lb : nuclides[b].lines)
                    for (const auto& x : la.members)
                        for (const auto& y : lb.members)
                            hit = hit || std::abs(x.energyKeV - y.energyKeV) <
                                             g.separation(0.5 * (x.energyKeV + y.energyKeV));
                if (!hit) continue;
                la.flags |= kFlagInterference;
                la.disturbedBy += (la.disturbedBy.empty() ? "" : ", ") + nuclides[b].name;
            }
        }
}

std::string fixed(double v, int digits = 4) {
    if (!std::isfinite(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    return b;
}

using mca::jsonString;

std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

} // namespace

const NuclideResult* ActivityReport::find(std::string_view name) const {
    for (const auto& n : nuclides)
        if (sameText(n.name, name)) return &n;
    return nullptr;
}

ActivityReport analyseActivity(const AnalysisSpectrum& spectrum, const EfficiencyCurve& eff,
                               const NuclideLibrary& library, const ActivityOptions& o) {
    ActivityReport report;
    const MeasuredRead read = measured(spectrum);
    if (!read.error.empty()) {
        report.error = read.error;
        return report;
    }
    const Measured& s = read.s;
    std::optional<MeasuredRead> backgroundRead;
    if (o.background) {
        backgroundRead = measured(*o.background);
        if (!backgroundRead->error.empty()) {
            report.error = "The background spectrum: " + backgroundRead->error;
            return report;
        }
    }
    const Measured* background = backgroundRead ? &backgroundRead->s : nullptr;
    report.start = s.start;
    report.reference = o.reference.value_or(s.start);
    report.liveS = s.liveS;
    report.realS = s.realS;
    report.detector = eff.detector;
    report.geometry = eff.geometry;
    double amount = 1.0;
    report.unit = "Bq";
    if (o.massKg > 0) {
        amount = o.massKg;
        report.unit = "Bq/kg";
        report.massKg = o.massKg;
    } else if (o.volumeL > 0) {
        amount = o.volumeL;
        report.unit = "Bq/L";
        report.volumeL = o.volumeL;
    }
    double liveRatio = 0.0;
    if (background) {
        if (background->channels != s.channels || background->liveS <= 0) {
            report.error = "The background spectrum has " + std::to_string(background->channels) +
                           " channels, the spectrum " + std::to_string(s.channels) + ".";
            return report;
        }
        liveRatio = s.liveS / background->liveS;
        report.backgroundLiveS = background->liveS;
    }
    if (eff.coefficients.empty()) {
        report.error = "The efficiency file holds no curve.";
        return report;
    }
    if (const std::string problem = efficiencyCurveProblem(eff); !problem.empty()) {
        report.error = "The efficiency curve cannot be used: " + problem + ".";
        return report;
    }
    std::vector<const Nuclide*> chosen;
    if (o.nuclides.empty()) {
        for (const auto& n : library.nuclides) chosen.push_back(&n);
    } else {
        for (const auto& name : o.nuclides) {
            const Nuclide* n = library.find(name);
            if (!n) {
                report.error = "Nuclide " + name + " is not in the library.";
                return report;
            }
            chosen.push_back(n);
        }
    }
    std::optional<PeakFitResult> fit;
    if (o.fittedAreas && !o.background) {
        // As spektola-cli fit: with the energies corrected by the library's strong lines where
        // they agree, so that a peak's line is the one the identification takes.
        fit = fitPeaks(s.counts, s.channels,
                       mca::EnergyCalibration::quadratic(s.energyA, s.energyB, s.energyC));
        LabelOptions lo;
        lo.library = &library;
        lo.liveSeconds = s.liveS;
        labelPeaks(*fit, lo);
        recalibrateEnergy(*fit, library);
    }
    const SearchResult search = searchPeaks(s, &eff, fit ? &*fit : nullptr);
    report.fwhmA = search.fwhmA;
    report.fwhmB = search.fwhmB;
    report.fwhmSource = search.fwhmSource;
    if (!search.fwhmOk) {
        report.error = "No FWHM fit: the spectrum has too few clear peaks; run the peak search "
                       "on a spectrum with peaks first.";
        return report;
    }
    const Geometry g{s, search.fwhmA, search.fwhmB};
    const Surroundings env = surroundingsOf(g, library, search.peaks);
    const double sinceReference = secondsSinceEpoch(s.start) - secondsSinceEpoch(report.reference);
    std::vector<std::vector<LineTerms>> terms(chosen.size());
    std::vector<DecayFactor> decays;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        NuclideResult n;
        n.name = chosen[i]->name;
        n.lines = regionsOf(*chosen[i], g);
        decays.push_back(decayFactor(*chosen[i], sinceReference, s.realS));
        for (auto& l : n.lines) {
            measure(l, g, env, search.peaks, background, liveRatio);
            if (fit) takeFittedArea(l, *fit, library);
            terms[i].push_back(evaluate(l, eff, decays[i], s.liveS, amount, o));
        }
        report.nuclides.push_back(std::move(n));
    }
    // Nuclides that show in the spectrum, then again without the lines they disturb.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<bool> present;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            combine(report.nuclides[i], terms[i], eff, decays[i], o);
            present.push_back(report.nuclides[i].shows());
        }
        if (pass == 0) flagInterference(report.nuclides, present, g);
    }
    return report;
}

std::string activityReportText(const ActivityReport& r, const std::string& spectrumName,
                               const std::string& efficiencyName) {
    std::string out;
    out += "Activity report\n";
    out += "Spectrum\t" + spectrumName + "\n";
    out += "Efficiency\t" + efficiencyName + "\t" + r.detector + "\t" + r.geometry + "\n";
    out += "Start\t" + formatDateTime(r.start) + "\tLive time (s)\t" + fixed(r.liveS, 8) +
           "\tReal time (s)\t" + fixed(r.realS, 8) + "\n";
    out += "Reference date\t" + formatDateTime(r.reference) + "\n";
    out += "FWHM (keV) = A sqrt(E) + B\t" + fixed(r.fwhmA, 6) + "\t" + fixed(r.fwhmB, 6) +
           "\tfrom " + r.fwhmSource + "\n";
    if (r.backgroundLiveS > 0)
        out += "Background subtracted\tlive time (s)\t" + fixed(r.backgroundLiveS, 8) + "\n";
    if (r.massKg > 0) out += "Sample mass (kg)\t" + fixed(r.massKg, 6) + "\n";
    if (r.volumeL > 0) out += "Sample volume (L)\t" + fixed(r.volumeL, 6) + "\n";
    const std::string u = r.unit;
    out += "Nuclide\tEnergy (keV)\tNet area\tu(net)\tEfficiency\tu(eff)\tActivity (" + u +
           ")\tu (k=1)\tU (k=2)\tDecision threshold\tDetection limit\tFlags\n";
    for (const auto& n : r.nuclides) {
        for (const auto& l : n.lines) {
            out += n.name + "\t" + fixed(l.energyKeV, 7) + "\t";
            if (l.flags & kFlagsUnmeasured) {
                out += "-\t-\t-\t-\t-\t-\t-\t-\t-\t" + flagText(l.flags) + "\n";
                continue;
            }
            out += fixed(l.area.net, 6) + "\t" + fixed(std::sqrt(l.area.varianceNet), 3) + "\t" +
                   fixed(l.efficiency) + "\t" + fixed(l.efficiencyUnc, 3) + "\t";
            if (l.flags & kFlagBelowThreshold)
                out += "< " + fixed(l.limits.limit) + "\t-\t-\t";
            else
                out += fixed(l.activity) + "\t" + fixed(l.activityUnc, 3) + "\t" +
                       fixed(2 * l.activityUnc, 3) + "\t";
            std::string flags = flagText(l.flags);
            if (!l.disturbedBy.empty() && (l.flags & kFlagInterference))
                flags += " (" + l.disturbedBy + ")";
            out += fixed(l.limits.threshold) + "\t" + fixed(l.limits.limit) + "\t" + flags +
                   (l.usedInMean ? "" : (l.flags ? ",not used" : "not used")) + "\n";
        }
        out += n.name + "\tmean\t\t\t\t\t";
        switch (n.verdict) {
        case NuclideVerdict::Detected:
            out += fixed(n.activity) + "\t" + fixed(n.activityUnc, 3) + "\t" +
                   fixed(2 * n.activityUnc, 3) + "\t" + fixed(n.limits.threshold) + "\t" +
                   fixed(n.limits.limit) + "\t\n";
            break;
        case NuclideVerdict::Inconsistent:
            // The mean is shown with the reason beside it, never as an activity on its own.
            out += "(" + fixed(n.activity) + ")\t(" + fixed(n.activityUnc, 3) + ")\t-\t" +
                   fixed(n.limits.threshold) + "\t" + fixed(n.limits.limit) + "\t" + n.reason +
                   "\n";
            break;
        case NuclideVerdict::BelowThreshold:
            out += "< " + fixed(n.limits.limit) + "\t-\t-\t" + fixed(n.limits.threshold) + "\t" +
                   fixed(n.limits.limit) + "\tbelow decision threshold\n";
            break;
        case NuclideVerdict::Disturbed:
        case NuclideVerdict::NotMeasurable:
            out += "-\t-\t-\t-\t-\t" + n.reason + "\n";
            break;
        }
    }
    return out;
}

std::string activityReportJson(const ActivityReport& r, const std::string& spectrumName,
                               const std::string& efficiencyName) {
    std::string out = "{\n";
    out += "  \"spectrum\": " + jsonString(spectrumName) + ",\n";
    out += "  \"efficiency\": " + jsonString(efficiencyName) + ",\n";
    out += "  \"detector\": " + jsonString(r.detector) + ",\n";
    out += "  \"geometry\": " + jsonString(r.geometry) + ",\n";
    out += "  \"start\": " + jsonString(formatDateTime(r.start)) + ",\n";
    out += "  \"reference\": " + jsonString(formatDateTime(r.reference)) + ",\n";
    out += "  \"live_time_s\": " + jsonNumber(r.liveS) + ",\n";
    out += "  \"real_time_s\": " + jsonNumber(r.realS) + ",\n";
    out += "  \"background_live_time_s\": " + jsonNumber(r.backgroundLiveS) + ",\n";
    out += "  \"unit\": " + jsonString(r.unit) + ",\n";
    out += "  \"nuclides\": [";
    for (std::size_t i = 0; i < r.nuclides.size(); ++i) {
        const auto& n = r.nuclides[i];
        out += i ? ",\n" : "\n";
        out += "    {\"nuclide\": " + jsonString(n.name) +
               ", \"detected\": " + (n.detected ? "true" : "false") +
               ", \"activity\": " + jsonNumber(n.activity) +
               ", \"u\": " + jsonNumber(n.activityUnc) +
               ", \"U_k2\": " + jsonNumber(2 * n.activityUnc) +
               ", \"decision_threshold\": " + jsonNumber(n.limits.threshold) +
               ", \"detection_limit\": " + jsonNumber(n.limits.limit) +
               ", \"inconsistent\": " + (n.inconsistent ? "true" : "false") +
               ", \"status\": " + jsonString(verdictText(n.verdict)) +
               ", \"reason\": " + jsonString(n.reason) + ", \"lines\": [";
        for (std::size_t k = 0; k < n.lines.size(); ++k) {
            const auto& l = n.lines[k];
            out += k ? ",\n" : "\n";
            out +=
                "      {\"energy_keV\": " + jsonNumber(l.energyKeV) +
                ", \"emission\": " + jsonNumber(l.probability) +
                ", \"net\": " + jsonNumber(l.area.net) +
                ", \"u_net\": " + jsonNumber(std::sqrt(l.area.varianceNet)) +
                ", \"efficiency\": " + jsonNumber(l.efficiency) +
                ", \"u_efficiency\": " + jsonNumber(l.efficiencyUnc) +
                ", \"activity\": " + jsonNumber(l.activity) +
                ", \"u\": " + jsonNumber(l.activityUnc) +
                ", \"U_k2\": " + jsonNumber(2 * l.activityUnc) +
                ", \"decision_threshold\": " + jsonNumber(l.limits.threshold) +
                ", \"detection_limit\": " + jsonNumber(l.limits.limit) +
                ", \"below_threshold\": " + ((l.flags & kFlagBelowThreshold) ? "true" : "false") +
                ", \"used\": " + (l.usedInMean ? "true" : "false") +
                ", \"flags\": " + jsonString(flagText(l.flags)) +
                ", \"disturbed_by\": " + jsonString(l.disturbedBy) + "}";
        }
        out += "]}";
    }
    out += "\n  ]\n}\n";
    return out;
}

EfficiencyCalibration calibrateEfficiency(const AnalysisSpectrum& spectrum,
                                          const std::vector<CertifiedActivity>& certificate,
                                          const NuclideLibrary& library, int order,
                                          const std::string& detector, const std::string& geometry,
                                          const mca::LocalDateTime& date) {
    EfficiencyCalibration out;
    const MeasuredRead read = measured(spectrum);
    if (!read.error.empty()) {
        out.error = read.error;
        return out;
    }
    const Measured& s = read.s;
    const SearchResult search = searchPeaks(s, nullptr);
    if (!search.fwhmOk) {
        out.error = "No FWHM fit: the spectrum has too few clear peaks.";
        return out;
    }
    const Geometry g{s, search.fwhmA, search.fwhmB};
    const Surroundings env = surroundingsOf(g, library, search.peaks);
    std::vector<NuclideResult> nuclides;
    std::vector<const Nuclide*> data;
    for (const auto& c : certificate) {
        const Nuclide* n = library.find(c.nuclide);
        if (!n) {
            out.error = "Nuclide " + c.nuclide + " of the certificate is not in the library.";
            return out;
        }
        NuclideResult r;
        r.name = n->name;
        r.lines = regionsOf(*n, g);
        for (auto& l : r.lines) measure(l, g, env, search.peaks, nullptr, 0.0);
        nuclides.push_back(std::move(r));
        data.push_back(n);
    }
    flagInterference(nuclides, std::vector<bool>(nuclides.size(), true), g);
    std::vector<EfficiencyPoint> points;
    for (std::size_t i = 0; i < nuclides.size(); ++i) {
        const auto& c = certificate[i];
        const DecayFactor d = decayFactor(
            *data[i], secondsSinceEpoch(s.start) - secondsSinceEpoch(c.reference), s.realS);
        for (auto& l : nuclides[i].lines) {
            CalibrationLine cl;
            cl.certifiedBq = c.activityBq;
            cl.decayFactor = d.value;
            const ValueUnc e =
                efficiencyFromNet(l.area.net, l.area.varianceNet, s.liveS, c.activityBq,
                                  c.relativeUncertainty, d, l.probability, l.probabilityUnc);
            if (l.flags & kFlagOutside)
                cl.reason = "outside the spectrum";
            else if (l.flags & kFlagCut)
                cl.reason = "below the lower level or above the upper level";
            else if (l.flags & kFlagGroup)
                cl.reason = "lines not resolved";
            else if (l.flags & kFlagAnnihilation)
                cl.reason = "annihilation radiation at 511 keV";
            else if (l.flags & kFlagInterference)
                cl.reason = "interference";
            else if (l.flags & kFlagContinuum)
                cl.reason = "no clear continuum beside the line";
            else if (l.flags & kFlagNoPeak)
                cl.reason = "no peak found";
            else if (e.value <= 0)
                cl.reason = "no net area";
            else if (l.area.net * l.area.net < 25.0 * l.area.varianceNet)
                cl.reason = "net area uncertain by more than 20 %";
            else
                cl.used = true;
            if (!(l.flags & kFlagsUnmeasured)) {
                l.efficiency = e.value;
                l.efficiencyUnc = e.uncertainty;
            }
            if (cl.used)
                points.push_back(
                    {l.energyKeV, l.efficiency, l.efficiencyUnc, l.nuclide, c.relativeUncertainty});
            cl.line = l;
            out.lines.push_back(std::move(cl));
        }
    }
    std::sort(out.lines.begin(), out.lines.end(),
              [](const auto& a, const auto& b) { return a.line.energyKeV < b.line.energyKeV; });
    out.fit = fitEfficiency(points, order);
    if (!out.fit.curve) {
        out.error = out.fit.error;
        return out;
    }
    out.fit.curve->fwhmA = search.fwhmA;
    out.fit.curve->fwhmB = search.fwhmB;
    out.fit.curve->detector = detector;
    out.fit.curve->geometry = geometry;
    out.fit.curve->date = date;
    return out;
}

} // namespace analysis
