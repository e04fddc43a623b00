// SPDX-License-Identifier: Apache-2.0
// Version, spectrum arithmetic, smoothing, extremum search and the two regressions.
#include <cstring>

#include "internal.h"

namespace {

struct Kernel {
    int32_t points;
    int32_t weights[9];
    int32_t divisor;
};

constexpr Kernel kKernels[] = {
    {3, {1, 2, 1}, 4},
    {5, {-3, 12, 17, 12, -3}, 35},
    {7, {-2, 3, 6, 7, 6, 3, -2}, 21},
    {9, {-21, 14, 39, 54, 59, 54, 39, 14, -21}, 231},
};

// CalcSmooth clears work elements 0..8, so it needs that many channels.
constexpr int32_t kSmoothMinChannels = 9;

} // namespace

namespace {

// The first channel of [first, first + length) whose count is better than every earlier one
// (so the first of equal extremes wins); channels below 0 are skipped. `first` when the range
// is empty.
template <typename Better>
int32_t extremumChannel(const int32_t* counts, int32_t first, int32_t length, Better better) {
    if (!counts || length <= 0) return first;
    int64_t end = static_cast<int64_t>(first) + length;
    int64_t best = first < 0 ? 0 : first;
    if (best >= end) return first;
    int32_t bestValue = counts[best];
    for (int64_t c = best + 1; c < end; ++c)
        if (better(counts[c], bestValue)) {
            bestValue = counts[c];
            best = c;
        }
    return static_cast<int32_t>(best);
}

} // namespace

extern "C" {

char* Numbra_Ver(char* buffer) {
    static const char kVersion[] = "Numbra Ver.1.0.1.6";
    static_assert(sizeof(kVersion) <= 20);
    if (!buffer) return buffer;
    std::memset(buffer, 0, 20);
    std::memcpy(buffer, kVersion, sizeof(kVersion) - 1);
    return buffer;
}

int32_t CalcAddConst(int32_t* counts, int32_t constant, int32_t channels) {
    int32_t result = channels;
    if (!counts) return result;
    for (int32_t i = 0; i < channels; ++i) {
        int32_t v = numbra::wrapAdd(counts[i], constant);
        if (v < 0) {
            v = 0;
            --result;
        }
        counts[i] = v;
    }
    return result;
}

int32_t CalcAddData(int32_t* target, const int32_t* source, double factor, int32_t shift,
                    int32_t channels) {
    int32_t result = channels;
    if (!target || !source) return result;
    for (int32_t i = 0; i < channels; ++i) {
        int64_t j = static_cast<int64_t>(i) + shift;
        if (j < 0 || j >= channels) continue;
        // The product is truncated toward zero and wraps to 32 bits like the addition.
        int64_t product = numbra::truncToInt64(static_cast<double>(source[j]) * factor);
        int32_t v = numbra::wrapAdd(target[i], static_cast<int32_t>(product));
        if (v < 0) {
            v = 0;
            --result;
        }
        target[i] = v;
    }
    return result;
}

int32_t CalcSmooth(int32_t* counts, int32_t points, int32_t channels) {
    if (!counts || channels < kSmoothMinChannels) return -1;
    const Kernel* kernel = nullptr;
    for (const Kernel& k : kKernels)
        if (k.points == points) kernel = &k;
    if (!kernel) return -1;
    numbra::HeapArray<int32_t> work(channels); // cleared: elements 0..8 and the last four are 0
    if (!work) return -1;

    const int32_t h = (points - 1) / 2;
    for (int32_t i = 5; i <= channels - 2 * h - 1; ++i) {
        int32_t sum = 0;
        for (int32_t t = 0; t < points; ++t)
            sum = numbra::wrapAdd(sum, numbra::wrapMul(kernel->weights[t], counts[i + t]));
        work[i + h] = sum / kernel->divisor;
    }
    int32_t result = channels;
    for (int32_t c = 2; c < channels; ++c) {
        int32_t v = work[c];
        if (v < 0) {
            v = 0;
            --result;
        }
        counts[c] = v;
    }
    return result;
}

int32_t CalcGetMaxDataCh(const int32_t* counts, int32_t first, int32_t length) {
    return extremumChannel(counts, first, length, [](int32_t a, int32_t b) { return a > b; });
}

int32_t CalcGetMinDataCh(const int32_t* counts, int32_t first, int32_t length) {
    return extremumChannel(counts, first, length, [](int32_t a, int32_t b) { return a < b; });
}

int32_t CalcKaikiLinear(const float* x, const float* y, int32_t n, float* coef) {
    if (n < 2 || !x || !y || !coef) return -1;
    // Every sum is a float, rounded at each addition.
    float sx = 0.0f, sy = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
    }
    const float mx = sx / static_cast<float>(n);
    const float my = sy / static_cast<float>(n);
    float sxx = 0.0f, sxy = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float dx = x[i] - mx;
        sxx += dx * dx;
        sxy += dx * (y[i] - my);
    }
    if (sxx == 0.0f) return -1; // all x equal: no slope
    const float slope = sxy / sxx;
    coef[0] = slope;
    coef[1] = my - slope * mx;
    return n;
}

int32_t CalcKaikiSquare(const float* x, const float* y, int32_t n, float* coef) {
    if (n < 3 || !x || !y || !coef) return -1;
    return numbra::quadraticFit(x, y, n, coef);
}

} // extern "C"

namespace numbra {

// Normal equations of y = a*x^2 + b*x + c with float accumulators, solved by Gauss-Jordan
// elimination without row exchange; shared by CalcKaikiSquare and the energy calibration.
int32_t quadraticFit(const float* x, const float* y, int32_t n, float* coef) {
    if (n < 3) return -1;
    float m[3][4] = {};
    m[0][0] = static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
        const float x1 = x[i];
        const float x2 = x1 * x1;
        const float x3 = x1 * x2;
        const float x4 = x2 * x2;
        m[0][1] += x1;
        m[0][2] += x2;
        m[0][3] += y[i];
        m[1][0] += x1;
        m[1][1] += x2;
        m[1][2] += x3;
        m[1][3] += x1 * y[i];
        m[2][0] += x2;
        m[2][1] += x3;
        m[2][2] += x4;
        m[2][3] += x2 * y[i];
    }
    for (int k = 0; k < 3; ++k) {
        const float pivot = m[k][k];
        if (pivot == 0.0f) return -1;
        for (int c = k + 1; c < 4; ++c) m[k][c] /= pivot;
        for (int r = 0; r < 3; ++r) {
            if (r == k) continue;
            const float f = m[r][k];
            for (int c = k + 1; c < 4; ++c) m[r][c] -= f * m[k][c];
        }
    }
    coef[0] = m[2][3];
    coef[1] = m[1][3];
    coef[2] = m[0][3];
    return n;
}

} // namespace numbra
