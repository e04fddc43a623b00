// SPDX-License-Identifier: Apache-2.0
// Automatic energy calibration: candidate lines and curves through two peaks, matched against
// an energy table, then a quadratic least-squares fit through the matched pairs.
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

constexpr int32_t kMatchCapacity = 50;
constexpr int32_t kAcceptRatio = 80; // percent of the table energies explained
constexpr double kMaxQuadratic = 1.0e-5;

// The table ends at its first 0.0 entry; E0 first, Emax last, nE at least 1.
struct Table {
    const float* e;
    int32_t count;
    float first;
    float last;
};

Table describe(const float* table) {
    int32_t n = 0;
    while (n < NUMBRA_ENG_TABLE_SIZE && table[n] != 0.0f) ++n;
    Table t{table, n > 0 ? n : 1, table[0], 0.0f};
    t.last = n > 0 ? table[n - 1] : table[0];
    return t;
}

struct Matches {
    float ch[kMatchCapacity];
    float e[kMatchCapacity];
    int32_t count = 0;
};

// Pairs every table energy with every peak whose energy under the candidate lies within the
// tolerance; returns 100 * pairs / nE. Pairs past the list's capacity are dropped.
template <typename Curve>
int32_t match(const Table& t, const float* channels, int32_t n, float tolerance, Curve curve,
              Matches& m) {
    m.count = 0;
    for (int32_t r = 0; r < t.count; ++r)
        for (int32_t s = 0; s < n; ++s)
            if (std::fabs(curve(channels[s]) - t.e[r]) < tolerance && m.count < kMatchCapacity) {
                m.ch[m.count] = channels[s];
                m.e[m.count] = t.e[r];
                ++m.count;
            }
    return 100 * m.count / t.count;
}

// The type 1 search: lines through the table's first energy and each later one at two peaks,
// from the highest energy down; the first candidate that explains 80 % of the table wins.
bool searchLine(const Table& t, const float* channels, int32_t n, int32_t channelCount,
                float tolerance, Matches& m) {
    for (int32_t j = t.count - 1; j >= 1; --j) {
        const float high = t.e[j];
        for (int32_t p = 0; p < n; ++p)
            for (int32_t q = p + 1; q < n; ++q) {
                if (channels[q] == channels[p]) continue; // no line through one channel
                const float gain = (high - t.first) / (channels[q] - channels[p]);
                const float offset = t.first - gain * channels[p];
                // The gain shrinks with every later peak: stop once the table's top would lie
                // five times beyond the spectrum.
                if (numbra::truncToInt64(0.2 * t.last / gain) > channelCount) break;
                auto line = [gain, offset](float ch) { return gain * ch + offset; };
                if (match(t, channels, n, tolerance, line, m) >= kAcceptRatio) return true;
            }
    }
    return false; // no candidate explains 80 % of the table
}

// The type 2 search: the same with a quadratic term stepped up to 1e-5 in both signs, and an
// optional known peak that the match must hold.
bool searchCurve(const Table& t, const float* channels, float knownChannel, float knownEnergy,
                 int32_t n, int32_t channelCount, float tolerance, Matches& m) {
    const float chCount = static_cast<float>(channelCount);
    // A change of the quadratic term by one step moves the last channel by four tolerances.
    const float step = 4.0f * tolerance / chCount / chCount;
    int64_t steps = 1;
    if (std::isfinite(step) && step > 0.0f) steps = numbra::truncToInt64(kMaxQuadratic / step) + 1;
    if (steps < 1) steps = 1;

    const bool pinned = knownChannel != 0.0f;
    float knownPeak = 0.0f;
    if (pinned) {
        bool inTable = false;
        for (int32_t r = 0; r < t.count; ++r)
            if (t.e[r] == knownEnergy) inTable = true;
        bool found = false;
        for (int32_t s = 0; s < n && !found; ++s)
            if (std::fabs(channels[s] - knownChannel) < 3.0f) {
                knownPeak = channels[s];
                found = true;
            }
        if (!inTable || !found) return false;
    }

    for (int64_t iq = 0; iq < steps; ++iq) {
        const float a0 = static_cast<float>(iq) * step;
        for (int32_t j = t.count - 1; j >= 1; --j) {
            const float high = t.e[j];
            for (int32_t p = 0; p < n; ++p)
                for (int32_t q = p + 1; q < n; ++q) {
                    const float cp = channels[p];
                    const float cq = channels[q];
                    if (cq == cp) continue;
                    for (int sign = 0; sign < (iq > 0 ? 2 : 1); ++sign) {
                        const float a = sign == 0 ? a0 : -a0;
                        const float b = ((high - t.first) - a * (cq * cq - cp * cp)) / (cq - cp);
                        const float c = t.first - a * cp * cp - b * cp;
                        // The whole table must lie inside the channel range.
                        if (!(a * chCount * chCount + b * chCount + c > t.last)) continue;
                        auto curve = [a, b, c](float ch) { return a * ch * ch + b * ch + c; };
                        if (match(t, channels, n, tolerance, curve, m) < kAcceptRatio) continue;
                        if (pinned) {
                            bool holdsKnown = false;
                            for (int32_t k = 0; k < m.count; ++k)
                                if (m.ch[k] == knownPeak && m.e[k] == knownEnergy)
                                    holdsKnown = true;
                            if (!holdsKnown) continue; // counts as ratio 0
                        }
                        return true;
                    }
                }
        }
    }
    return false;
}

} // namespace

extern "C" {

int32_t CalcEcal(const float* channels, const float* table, int32_t n, int32_t channelCount,
                 float tolerance, float* coef) {
    if (!table || !coef || (n > 0 && !channels)) return -1;
    Matches m;
    if (!searchLine(describe(table), channels, n, channelCount, tolerance, m)) return -1;
    return numbra::quadraticFit(m.ch, m.e, m.count, coef);
}

int32_t CalcEcal2(const float* channels, const float* table, float knownChannel, float knownEnergy,
                  int32_t n, int32_t channelCount, float tolerance, float* coef) {
    if (!table || !coef || (n > 0 && !channels)) return -1;
    Matches m;
    if (!searchCurve(describe(table), channels, knownChannel, knownEnergy, n, channelCount,
                     tolerance, m))
        return -1;
    return numbra::quadraticFit(m.ch, m.e, m.count, coef);
}

int32_t CalcEcalPairs(const float* channels, const float* table, int32_t n, int32_t channelCount,
                      float tolerance, int32_t calibrationType, float knownChannel,
                      float knownEnergy, float* pairChannels, float* pairEnergies,
                      int32_t capacity) {
    if (!table || (n > 0 && !channels) || capacity < 0 ||
        (capacity > 0 && (!pairChannels || !pairEnergies)))
        return -1;
    const Table t = describe(table);
    Matches m;
    const bool found =
        calibrationType == 2
            ? searchCurve(t, channels, knownChannel, knownEnergy, n, channelCount, tolerance, m)
            : searchLine(t, channels, n, channelCount, tolerance, m);
    if (!found) return -1;
    for (int32_t k = 0; k < m.count && k < capacity; ++k) {
        pairChannels[k] = m.ch[k];
        pairEnergies[k] = m.e[k];
    }
    return m.count;
}

void CalcEngCalibEnd(void* b1, void* b2, void* b3, void* b4, void* b5, void* b6, void* b7, void* b8,
                     void* b9, void* b10) {
    void* buffers[] = {b1, b2, b3, b4, b5, b6, b7, b8, b9, b10};
    for (void* b : buffers) std::free(b);
}

int32_t CalcEngCalib(const int32_t* counts, const NumbraPeakParam* param, const char* engFileName,
                     float* coef) {
    if (!param || !engFileName || !coef) return -1;
    const NumbraPeakParam& p = *param;
    const int32_t maxPeaks = numbra::usableMaxPeaks(p.maxPeaks);
    const size_t elements = maxPeaks > 0 ? static_cast<size_t>(maxPeaks) : 1;
    auto* table = static_cast<float*>(std::calloc(NUMBRA_ENG_TABLE_SIZE, sizeof(float)));
    auto* centroids = static_cast<float*>(std::calloc(elements, sizeof(float)));
    auto* left = static_cast<int32_t*>(std::calloc(elements, sizeof(int32_t)));
    auto* right = static_cast<int32_t*>(std::calloc(elements, sizeof(int32_t)));
    auto* channels = static_cast<float*>(std::calloc(elements, sizeof(float)));
    auto* net = static_cast<float*>(std::calloc(elements, sizeof(float)));
    auto* background = static_cast<float*>(std::calloc(elements, sizeof(float)));
    auto* error = static_cast<float*>(std::calloc(elements, sizeof(float)));
    auto* fwhm = static_cast<float*>(std::calloc(elements, sizeof(float)));
    auto* kind = static_cast<int32_t*>(std::calloc(elements, sizeof(int32_t)));
    auto done = [&](int32_t result) {
        CalcEngCalibEnd(table, centroids, left, right, channels, net, background, error, fwhm,
                        kind);
        return result;
    };
    if (!table || !centroids || !left || !right || !channels || !net || !background || !error ||
        !fwhm || !kind)
        return done(-1);

    // A file shorter than 80 bytes is read as far as it goes; whole entries it lacks stay 0.0.
    std::FILE* file = std::fopen(engFileName, "rb");
    if (!file) return done(-1);
    unsigned char bytes[NUMBRA_ENG_TABLE_SIZE * 4] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) return done(-1);
    for (size_t k = 0; k < got / 4; ++k) {
        const uint32_t bits = static_cast<uint32_t>(bytes[4 * k]) |
                              (static_cast<uint32_t>(bytes[4 * k + 1]) << 8) |
                              (static_cast<uint32_t>(bytes[4 * k + 2]) << 16) |
                              (static_cast<uint32_t>(bytes[4 * k + 3]) << 24);
        std::memcpy(&table[k], &bits, sizeof(float));
    }

    const numbra::Spectrum s = numbra::paramSpectrum(counts, p);
    if (numbra::pklocate(s, p, centroids, left, right) == 0) return done(-1);
    const int32_t entries =
        numbra::xpkf(s, p, centroids, left, right, channels, net, background, error, fwhm, kind);
    if (entries == 0) return done(-1);

    // Weak peaks never take part in a calibration.
    int32_t kept = 0;
    for (int32_t k = 0; k < entries; ++k)
        if (kind[k] != -1) channels[kept++] = channels[k];

    if (p.calibrationType == 2)
        return done(CalcEcal2(channels, table, p.knownPeakChannel, p.knownEnergy, kept,
                              p.channelCount, p.energyTolerance, coef));
    return done(CalcEcal(channels, table, kept, p.channelCount, p.energyTolerance, coef));
}

} // extern "C"
