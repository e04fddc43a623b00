// SPDX-License-Identifier: Apache-2.0
// Peak search: square-wave correlation filter, location, measurement and the control entry.
#include <cstring>

#include "internal.h"

namespace numbra {
namespace {

// The filter window of 4w channels starting at p: S1 = p..p+w-1, S2 = p+w..p+3w-1,
// S3 = p+3w..p+4w-1; output F = S2 - S1 - S3. The sums are updated incrementally (six channels
// per step whatever w is) and wrap in 32 bits.
struct Filter {
    const Spectrum& s;
    int64_t w;
    int64_t position = 0; // start of the next window
    int32_t s1 = 0, s2 = 0, s3 = 0;

    int32_t sum(int64_t from, int64_t to) const { // channels from..to-1, existing ones only
        if (from < 0) from = 0;
        if (to > s.n) to = s.n;
        uint32_t total = 0;
        for (int64_t c = from; c < to; ++c) total += static_cast<uint32_t>(s.at(c));
        return static_cast<int32_t>(total);
    }

    void init(int64_t start) {
        s1 = sum(start, start + w);
        s2 = sum(start + w, start + 3 * w);
        s3 = sum(start + 3 * w, start + 4 * w);
        position = start + 1;
    }

    // Slides the window to start at position; false (nothing changed) past last.
    bool step(int64_t last, int32_t& output) {
        const int64_t p = position;
        if (p > last) return false;
        const int32_t c0 = s.at(p - 1);
        const int32_t c1 = s.at(p - 1 + w);
        const int32_t c3 = s.at(p - 1 + 3 * w);
        const int32_t c4 = s.at(p - 1 + 4 * w);
        s1 = wrapAdd(wrapSub(s1, c0), c1);
        s2 = wrapAdd(wrapSub(s2, c1), c3);
        s3 = wrapAdd(wrapSub(s3, c3), c4);
        output = wrapSub(wrapSub(s2, s1), s3);
        ++position;
        return true;
    }
};

// Z = F^2 / (counts + 1), truncated toward zero, compared with an integer threshold without a
// division: for d > 0, trunc(F^2 / d) > k exactly when F^2 >= (k + 1) * d.
inline bool zAbove(int64_t f, int32_t count, int64_t k) {
    const int64_t d = static_cast<int64_t>(count) + 1;
    const int64_t f2 = f * f; // |F| <= 2^31, so F^2 <= 2^62
    if (d > 0) return static_cast<__int128>(f2) >= static_cast<__int128>(k + 1) * d;
    if (d == 0) return 0 > k; // a channel holding -1: Z = 0
    return f2 / d > k;
}

} // namespace

int32_t pklocate(const Spectrum& s, const NumbraPeakParam& p, float* centroids, int32_t* left,
                 int32_t* right) {
    const int64_t start = p.startChannel;
    const int64_t last = p.stopLimit;
    const int64_t w = p.filterWidth > 0 ? p.filterWidth : 2;
    const int64_t runLength = static_cast<int64_t>(p.estimatedFwhm) * w;
    const int32_t recognized = p.recognizedChannels;
    const int32_t maxPeaks = usableMaxPeaks(p.maxPeaks);
    const int64_t t = truncToInt32(static_cast<double>(p.sensitivity * 9.0f));
    const int64_t t3 = t * 3;

    for (int32_t k = 0; k < maxPeaks; ++k) left[k] = right[k] = 0;
    if (maxPeaks < 2) return 0; // element 0 holds the count: no room for a peak

    Filter filter{s, w};
    filter.init(start - 2 * w < 0 ? 0 : start - 2 * w);
    int64_t i = start - 1; // channel counter: the positive part covers i-w+1..i+w
    int32_t f = 0;
    int32_t count = 0;

    // Once the whole window lies past the data, F stays 0 for good and no peak can follow.
    auto exhausted = [&] { return filter.position - 1 >= s.n; };
    auto next = [&]() -> bool {
        if (!filter.step(last, f)) return false;
        ++i;
        return true;
    };
    auto record = [&](int64_t x0, float sumF, float sumJF, int64_t l) {
        const float centroid = static_cast<float>(x0) + sumJF / sumF;
        ++count;
        left[count] = static_cast<int32_t>(l);
        right[count] = static_cast<int32_t>(i + i / 1000 + 1);
        left[0] = count;
        centroids[count - 1] = centroid;
    };

    for (;;) {
        if (!next() || exhausted()) return count;
        const int32_t ci = s.at(i);
        if (f < 0 && zAbove(f, ci, t3)) {
            // Strong negative lobe in front of a peak: its middle is the left boundary.
            const int64_t i0 = i;
            while (f < 0)
                if (!next()) return count;
            const int64_t l = i - (i - i0) / 2 - i / 1000;
            float sumF = 0.0f, sumJF = 0.0f;
            const int64_t x0 = i;
            int32_t j = 0;
            bool stop = false;
            for (int64_t n = 0; n < runLength; ++n) {
                if (f > 0) {
                    if (zAbove(f, s.at(i), t)) ++j;
                    sumF += static_cast<float>(f);
                    sumJF += static_cast<float>(wrapMul(f, j));
                } else if (zAbove(f, s.at(i), t3) || j >= recognized) {
                    stop = true;
                }
                if (stop) break;
                if (!next()) return count;
                // Past the data the same zero sample repeats: the run can never stop.
                if (exhausted() && !(0 > t3 || j >= recognized)) return count;
            }
            if (stop && sumF != 0.0f) {
                record(x0, sumF, sumJF, l);
                if (count >= maxPeaks - 1) return count;
            }
        } else if (f > 0 && zAbove(f, ci, t)) {
            // Significant positive run.
            const int64_t l = i - i / 1000;
            float sumF = 0.0f, sumJF = 0.0f;
            const int64_t x0 = i;
            int32_t j = 0;
            bool stop = false;
            while (f > 0 && zAbove(f, s.at(i), t)) {
                if (zAbove(f, s.at(i), t3)) stop = true;
                ++j;
                sumF += static_cast<float>(f);
                sumJF += static_cast<float>(wrapMul(f, j));
                if (!next()) return count;
            }
            if (j >= recognized || stop) {
                record(x0, sumF, sumJF, l);
                if (count >= maxPeaks - 1) return count;
            }
        }
    }
}

int32_t xpkf(const Spectrum& s, const NumbraPeakParam& p, const float* centroids,
             const int32_t* left, const int32_t* right, float* channels, float* net,
             float* background, float* error, float* fwhm, int32_t* kind) {
    const int32_t maxPeaks = usableMaxPeaks(p.maxPeaks);
    int32_t located = left[0];
    // The boundary arrays hold maxPeaks elements, peaks counted from 1.
    if (located > maxPeaks - 1) located = maxPeaks - 1;
    const float groupDistance = 2.0f * static_cast<float>(p.estimatedFwhm);
    float referenceFwhm = static_cast<float>(p.estimatedFwhm);
    int32_t k = 0;
    int32_t e = 0;
    while (e < located) {
        int32_t g = e;
        while (g + 1 < located && centroids[g + 1] - centroids[g] <= groupDistance &&
               g - e + 1 < 10)
            ++g;
        if (g == e) {
            const int64_t l = left[e + 1];
            const int64_t r = right[e + 1];
            const float width = fwhmCal(s, l, r);
            float gross = 0.0f, n = 0.0f, b = 0.0f;
            areaNet(s, l, r, &gross, &n, &b);
            const float root = std::sqrt(gross > 0.0f ? gross : 0.0f);
            const float err = n != 0.0f ? 100.0f * root / n : 0.0f;
            channels[k] = centroids[e];
            net[k] = n;
            background[k] = b;
            error[k] = err;
            fwhm[k] = width;
            kind[k] = n > 9.0f ? 0 : -1;
            if (width != 0.0f && err < 10.0f && n > 1000.0f) referenceFwhm = width;
            ++k;
        } else {
            const int64_t l = left[e + 1];
            const int64_t r = right[g + 1];
            float gross = 0.0f, n = 0.0f, b = 0.0f;
            areaNet(s, l, r, &gross, &n, &b);
            const int64_t span = r - l + 1;
            const float perChannel = span != 0 ? b / static_cast<float>(span) : 0.0f;
            const int32_t members = g - e + 1;
            float heights[10];
            float total = 0.0f;
            for (int32_t t = 0; t < members; ++t) {
                const int64_t ch = truncToInt64(centroids[e + t]);
                heights[t] = static_cast<float>(s.at(ch)) - perChannel;
                total += heights[t];
            }
            for (int32_t t = 0; t < members; ++t) {
                channels[k] = centroids[e + t];
                // Heights summing to 0 leave no proportion: equal shares.
                net[k] = total != 0.0f ? n * heights[t] / total : n / static_cast<float>(members);
                background[k] = b / static_cast<float>(members);
                error[k] = 0.0f;
                fwhm[k] = referenceFwhm;
                kind[k] = t + 1;
                ++k;
            }
        }
        e = g + 1;
    }
    return k;
}

} // namespace numbra

extern "C" {

void CalcFilterInit(const int32_t* counts, int32_t w, int32_t* position, int32_t* s1, int32_t* s2,
                    int32_t* s3) {
    if (!position || !s1 || !s2 || !s3) return;
    const numbra::Spectrum s = numbra::fullBuffer(counts);
    numbra::Filter filter{s, w};
    filter.init(*position);
    *s1 = filter.s1;
    *s2 = filter.s2;
    *s3 = filter.s3;
    *position = static_cast<int32_t>(filter.position);
}

int32_t CalcFilter(const int32_t* counts, int32_t w, int32_t last, int32_t* position, int32_t* s1,
                   int32_t* s2, int32_t* s3, int32_t* output) {
    if (!position || !s1 || !s2 || !s3 || !output) return -1;
    const numbra::Spectrum s = numbra::fullBuffer(counts);
    numbra::Filter filter{s, w, *position, *s1, *s2, *s3};
    int32_t f = 0;
    if (!filter.step(last, f)) return -1;
    *s1 = filter.s1;
    *s2 = filter.s2;
    *s3 = filter.s3;
    *output = f;
    *position = static_cast<int32_t>(filter.position);
    return 0;
}

int32_t CalcPklocate(const int32_t* counts, const NumbraPeakParam* param, float* centroids,
                     int32_t* left, int32_t* right) {
    if (!param || !centroids || !left || !right) return 0;
    return numbra::pklocate(numbra::paramSpectrum(counts, *param), *param, centroids, left, right);
}

int32_t CalcXpkf(const int32_t* counts, const NumbraPeakParam* param, const float* centroids,
                 const int32_t* left, const int32_t* right, float* channels, float* net,
                 float* background, float* error, float* fwhm, int32_t* kind) {
    if (!param || !centroids || !left || !right || !channels || !net || !background || !error ||
        !fwhm || !kind)
        return 0;
    return numbra::xpkf(numbra::paramSpectrum(counts, *param), *param, centroids, left, right,
                        channels, net, background, error, fwhm, kind);
}

int32_t CalcPeakFind(const int32_t* counts, const NumbraPeakParam* param, int32_t* left,
                     int32_t* right, float* channels, float* net, float* background, float* error,
                     float* fwhm, int32_t* kind) {
    if (!param || !left || !right || !channels || !net || !background || !error || !fwhm || !kind)
        return -1;
    const int32_t maxPeaks = numbra::usableMaxPeaks(param->maxPeaks);
    numbra::HeapArray<float> centroids(maxPeaks);
    if (!centroids) return -1;
    const numbra::Spectrum s = numbra::paramSpectrum(counts, *param);
    if (numbra::pklocate(s, *param, centroids.get(), left, right) == 0) return -1;
    const int32_t n = numbra::xpkf(s, *param, centroids.get(), left, right, channels, net,
                                   background, error, fwhm, kind);
    return n == 0 ? -1 : n;
}

int32_t CalcControlPeakFind(const int32_t* counts, NumbraPeakWork* work) {
    if (!work) return -1;
    const int32_t maxPeaks = numbra::usableMaxPeaks(work->param.maxPeaks);
    numbra::HeapArray<float> energies(maxPeaks);
    numbra::HeapArray<float> widths(maxPeaks);
    if (!energies || !widths) return -1;

    const int32_t n =
        CalcPeakFind(counts, &work->param, work->left, work->right, work->channel, work->net,
                     work->background, work->error, work->fwhm, work->kind);
    if (n < 0) return -1;
    work->peakCount = n;

    for (int32_t j = 0; j < n; ++j) work->colour[j + 1] = work->kind[j] + 1;
    for (int32_t j = n + 1; j < maxPeaks; ++j) work->colour[j] = 1;

    const float a = work->energyCoef[0];
    const float b = work->energyCoef[1];
    const float c = work->energyCoef[2];
    auto energyOf = [&](float ch) { return a * ch * ch + b * ch + c; };
    int32_t used = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (work->kind[j] == -1) continue; // weak peaks stay out of the FWHM fit
        energies[used] = energyOf(work->channel[j]);
        widths[used] = b * work->fwhm[j]; // FWHM in keV by the linear coefficient alone
        ++used;
    }
    float fit[2];
    if (CalcFwhmFit(energies.get(), widths.get(), used, fit) < 0) return -1;
    work->fwhmCoef[0] = fit[0];
    work->fwhmCoef[1] = fit[1];
    if (used != n)
        for (int32_t j = 0; j < n; ++j) energies[j] = energyOf(work->channel[j]);

    // The name field need not be NUL-terminated: read it within its 64 bytes.
    char isoName[sizeof(work->isoFileName) + 1];
    std::memcpy(isoName, work->isoFileName, sizeof(work->isoFileName));
    isoName[sizeof(work->isoFileName)] = '\0';
    if (CalcIsoSort(energies.get(), n, isoName, work->isotope) < 0) return -1;
    for (int32_t j = n; j < maxPeaks; ++j) work->isotope[j] = -1;
    return 0;
}

} // extern "C"
