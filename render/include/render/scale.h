// SPDX-License-Identifier: Apache-2.0
// Vertical full-scale steps of the plot and the limits of the scale commands.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace render {

inline constexpr int kFullScaleStepCount = 35;
inline constexpr int kFirstStep = 17; // "50": start-up step and lower end of the up command
inline constexpr int kLastStep = 34;  // "20M"
inline constexpr int kMinDecades = 1;
inline constexpr int kMaxDecades = 11;
inline constexpr int kDefaultDecades = 6;
inline constexpr int kLinearDivisions = 5;
inline constexpr int kMinZoomWidth = 64;

// Table value of a step (0.0001 .. 20000000); the step is clamped to 0..34.
float fullScaleValue(int step);
// The value truncated to an integer: the counts at the top of the linear scale.
int32_t fullScaleCount(int step);
// "50" .. "20M" for steps 17..34; empty below 17.
std::string_view fullScaleLabel(int step);
// First step from 17 upwards whose value exceeds `maxCount`; 34 when none does.
int fitStep(int64_t maxCount);
// The step whose truncated value equals `count`, preferring the step from 17 upwards;
// -1 when no step has it.
int stepForCount(int32_t count);
// A count for the scale text: below 1000 as an integer, below 1000000 in thousands with "K",
// otherwise in millions with "M", three significant digits. The integer form divides in
// integers (the full-scale value), the floating-point form in floating point (the offsets).
QString scaleNumberText(int64_t value);
QString scaleNumberText(double value);

} // namespace render
