// SPDX-License-Identifier: Apache-2.0
#include "render/scale.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace render {
namespace {

constexpr std::array<float, kFullScaleStepCount> kTable = {
    0.0001f, 0.0002f, 0.0005f, 0.001f,  0.002f,  0.005f,  0.01f,    0.02f,    0.05f,
    0.1f,    0.2f,    0.5f,    1.0f,    2.0f,    5.0f,    10.0f,    20.0f,    50.0f,
    100.0f,  200.0f,  500.0f,  1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f, 50000.0f,
    1e5f,    2e5f,    5e5f,    1e6f,    2e6f,    5e6f,    1e7f,     2e7f};

constexpr std::array<std::string_view, kLastStep - kFirstStep + 1> kLabels = {
    "50",  "100",  "200",  "500",  "1K", "2K", "5K", "10K", "20K",
    "50K", "100K", "200K", "500K", "1M", "2M", "5M", "10M", "20M"};

int clampStep(int step) {
    return std::clamp(step, 0, kFullScaleStepCount - 1);
}

} // namespace

float fullScaleValue(int step) {
    return kTable[clampStep(step)];
}

int32_t fullScaleCount(int step) {
    return static_cast<int32_t>(fullScaleValue(step));
}

std::string_view fullScaleLabel(int step) {
    if (step < kFirstStep || step > kLastStep) return {};
    return kLabels[step - kFirstStep];
}

int fitStep(int64_t maxCount) {
    for (int s = kFirstStep; s <= kLastStep; ++s)
        if (static_cast<double>(kTable[s]) > static_cast<double>(maxCount)) return s;
    return kLastStep;
}

int stepForCount(int32_t count) {
    for (int s = kFirstStep; s <= kLastStep; ++s)
        if (fullScaleCount(s) == count) return s;
    for (int s = kFirstStep - 1; s >= 0; --s)
        if (fullScaleCount(s) == count) return s;
    return -1;
}

QString scaleNumberText(int64_t value) {
    if (value < 1000) return QString::number(value);
    if (value < 1000000) return QString::asprintf("%.3gK", static_cast<double>(value / 1000));
    return QString::asprintf("%.3gM", static_cast<double>(value / 1000000));
}

QString scaleNumberText(double value) {
    if (value < 1000.0) return QString::number(static_cast<long long>(value));
    if (value < 1000000.0) return QString::asprintf("%.3gK", value / 1000.0);
    return QString::asprintf("%.3gM", value / 1000000.0);
}

} // namespace render
