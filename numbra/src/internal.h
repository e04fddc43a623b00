// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the library's translation units. Nothing here is exported.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "numbra/numbra.h"

namespace numbra {

// A count array of known length: channels outside 0..n-1 read as 0, so no algorithm can
// read outside the caller's array whatever channel numbers it computes.
struct Spectrum {
    const int32_t* data;
    int64_t n;

    int32_t at(int64_t ch) const { return (ch >= 0 && ch < n) ? data[ch] : 0; }
    // Nearest existing channel (the background windows of the net area).
    int32_t nearest(int64_t ch) const {
        if (n <= 0) return 0;
        if (ch < 0) ch = 0;
        if (ch >= n) ch = n - 1;
        return data[ch];
    }
};

// The view of a count array for the functions that get no channel count.
inline Spectrum fullBuffer(const int32_t* counts) {
    return Spectrum{counts, counts ? NUMBRA_MAX_CHANNELS : 0};
}

// The view the peak search uses: the record's channel count bounds every read.
inline Spectrum paramSpectrum(const int32_t* counts, const NumbraPeakParam& p) {
    return Spectrum{counts, (counts && p.channelCount > 0) ? p.channelCount : 0};
}

// 32-bit arithmetic that wraps like the hardware instead of being undefined.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Truncation toward zero, clamped to the target range; NaN gives 0.
inline int64_t truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}
inline int32_t truncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Maximum peaks as the per-peak arrays allow it: at most 100.
inline int32_t usableMaxPeaks(int32_t m) {
    return m > NUMBRA_MAX_PEAKS ? NUMBRA_MAX_PEAKS : m;
}

// Heap block released at scope exit (the library never throws, so malloc, not new).
template <typename T> class HeapArray {
public:
    explicit HeapArray(int64_t count) {
        size_t n = count > 0 ? static_cast<size_t>(count) : 1;
        ptr_ = static_cast<T*>(std::calloc(n, sizeof(T)));
    }
    ~HeapArray() { std::free(ptr_); }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T& operator[](int64_t i) const { return ptr_[i]; }

private:
    T* ptr_ = nullptr;
};

// Internal forms of the exports that work on a bounded view.
float fwhmCal(const Spectrum& s, int64_t left, int64_t right);
float areaNet(const Spectrum& s, int64_t left, int64_t right, float* gross, float* net,
              float* background);
int32_t quadraticFit(const float* x, const float* y, int32_t n, float* coef);
int32_t pklocate(const Spectrum& s, const NumbraPeakParam& p, float* centroids, int32_t* left,
                 int32_t* right);
int32_t xpkf(const Spectrum& s, const NumbraPeakParam& p, const float* centroids,
             const int32_t* left, const int32_t* right, float* channels, float* net,
             float* background, float* error, float* fwhm, int32_t* kind);

} // namespace numbra
