// SPDX-License-Identifier: Apache-2.0
// Synthetic gamma-ray spectra for the library's tests and benchmarks: Gaussian photopeaks on a
// falling continuum, with Poisson counting noise from a fixed seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace synth {

// E(ch) = a*ch^2 + b*ch + c in keV.
struct Calibration {
    double a, b, c;
    double energy(double ch) const { return a * ch * ch + b * ch + c; }
    double channel(double keV) const {
        if (a == 0.0) return (keV - c) / b;
        return (-b + std::sqrt(b * b - 4.0 * a * (c - keV))) / (2.0 * a);
    }
};

struct Line {
    double keV;
    double area; // counts in the photopeak
};

// Detector resolution in keV (a germanium-like detector).
inline double resolutionKeV(double keV) {
    return std::sqrt(1.0 + 0.0015 * keV);
}

inline std::vector<int32_t> spectrum(int channels, const Calibration& cal,
                                     const std::vector<Line>& lines, uint32_t seed,
                                     double continuum = 300.0, bool noise = true) {
    std::vector<double> mean(channels);
    for (int ch = 0; ch < channels; ++ch)
        mean[ch] = continuum * std::exp(-ch / (0.3 * channels)) + 0.05 * continuum;
    for (const Line& l : lines) {
        const double centre = cal.channel(l.keV);
        const double sigma = resolutionKeV(l.keV) / cal.b / 2.3548;
        const int from = std::max(0, static_cast<int>(centre - 8 * sigma));
        const int to = std::min(channels - 1, static_cast<int>(centre + 8 * sigma) + 1);
        for (int ch = from; ch <= to; ++ch) {
            // Counts integrated over the channel's width.
            const double lo = (ch - 0.5 - centre) / (sigma * std::sqrt(2.0));
            const double hi = (ch + 0.5 - centre) / (sigma * std::sqrt(2.0));
            mean[ch] += l.area * 0.5 * (std::erf(hi) - std::erf(lo));
        }
    }
    std::vector<int32_t> counts(channels);
    std::mt19937 rng(seed);
    for (int ch = 0; ch < channels; ++ch) {
        if (noise) {
            std::poisson_distribution<int32_t> poisson(mean[ch]);
            counts[ch] = poisson(rng);
        } else {
            counts[ch] = static_cast<int32_t>(std::lround(mean[ch]));
        }
    }
    return counts;
}

// The expected counts of a caesium-iodide-like spectrum: 1024 channels of 3 keV, a steep
// continuum and five lines of 7 % FWHM at 662 keV (about 15 channels).
inline std::vector<double> scintillatorMean() {
    std::vector<double> mean(1024);
    for (int ch = 0; ch < 1024; ++ch)
        mean[ch] = 0.5 * (400.0 * std::exp(-ch / 60.0) + 40.0 * std::exp(-ch / 400.0));
    const struct {
        double keV, area;
    } lines[] = {{661.66, 10000}, {1460.8, 1500}, {351.9, 2000}, {609.3, 2500}, {238.6, 3000}};
    for (const auto& l : lines) {
        const double c = l.keV / 3.0;
        const double sigma = 0.07 * 661.66 * std::sqrt(l.keV / 661.66) / 3.0 / 2.3548;
        for (int ch = 0; ch < 1024; ++ch)
            mean[ch] += l.area * std::exp(-0.5 * std::pow((ch - c) / sigma, 2)) /
                        (sigma * std::sqrt(2.0 * M_PI));
    }
    return mean;
}

// Cs-137, Co-60 and K-40 photopeaks.
inline std::vector<Line> csCoK() {
    return {{661.657, 60000}, {1173.228, 40000}, {1332.492, 36000}, {1460.822, 12000}};
}

// The lines of the standard mixed calibration source (std_mix.eng).
inline std::vector<Line> standardMix() {
    return {{122.06, 50000}, {136.47, 8000},   {165.86, 20000},  {661.66, 30000},
            {898.04, 25000}, {1173.24, 20000}, {1332.49, 20000}, {1836.06, 12000}};
}

} // namespace synth
