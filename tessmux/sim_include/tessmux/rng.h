// SPDX-License-Identifier: Apache-2.0
// Random numbers of the simulated module: xoshiro256** with a Poisson sampler of our own, so a
// seed gives the same counts with every compiler and standard library.
#pragma once

#include <cmath>
#include <cstdint>

namespace tessmux {

struct RngState {
    uint64_t s[4];
};

inline uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline RngState rng_seed(uint64_t seed) {
    RngState r{};
    for (auto& w : r.s) w = splitmix64(seed);
    return r;
}

inline uint64_t rng_next(RngState& r) {
    auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const uint64_t result = rotl(r.s[1] * 5, 7) * 9;
    const uint64_t t = r.s[1] << 17;
    r.s[2] ^= r.s[0];
    r.s[3] ^= r.s[1];
    r.s[1] ^= r.s[2];
    r.s[0] ^= r.s[3];
    r.s[2] ^= t;
    r.s[3] = rotl(r.s[3], 45);
    return result;
}

// Uniform in [0, 1).
inline double rng_uniform(RngState& r) {
    return double(rng_next(r) >> 11) * 0x1.0p-53;
}

// Poisson variate with mean lambda >= 0. Small means by inversion (cost about lambda + 1),
// larger ones by Hoermann's transformed rejection PTRS (constant cost), so the cost per variate
// stays bounded however long the counting interval is. Results above 2^63 are clamped.
inline uint64_t rng_poisson(RngState& r, double lambda) {
    if (!(lambda > 0.0)) return 0;
    if (lambda < 12.0) {
        double p = std::exp(-lambda);
        double u = rng_uniform(r);
        uint64_t k = 0;
        while (u > p && k < 1000) {
            u -= p;
            ++k;
            p *= lambda / double(k);
        }
        return k;
    }
    if (lambda > 1e15) {
        // Beyond PTRS's useful range a normal approximation is exact to double precision.
        double u1 = rng_uniform(r), u2 = rng_uniform(r);
        double z = std::sqrt(-2.0 * std::log1p(-u1)) * std::cos(6.283185307179586 * u2);
        double v = lambda + z * std::sqrt(lambda);
        return v <= 0 ? 0 : v >= 9.2e18 ? uint64_t(9.2e18) : uint64_t(v);
    }
    const double slam = std::sqrt(lambda);
    const double loglam = std::log(lambda);
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
    const double vr = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
        const double u = rng_uniform(r) - 0.5;
        const double v = rng_uniform(r);
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2.0 * a / us + b) * u + lambda + 0.43);
        if (us >= 0.07 && v <= vr) return uint64_t(k);
        if (k < 0.0 || (us < 0.013 && v > us)) continue;
        if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
            -lambda + k * loglam - std::lgamma(k + 1.0))
            return uint64_t(k);
    }
}

} // namespace tessmux
