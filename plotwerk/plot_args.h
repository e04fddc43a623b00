// SPDX-License-Identifier: Apache-2.0
// Plotwerk's command line and spectrum file: the plot parameters and the counts to draw.
#pragma once

#include "common/status_record.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace plotwerk {

inline constexpr int kMarkedRois = 32; // ROIs 1..32 of the file are marked

struct PlotParams {
    QString path;        // spectrum file; empty when the first argument starts with "\"
    QString displayName; // the text between "(" and ")"
    int linear = 0;      // L: 1 linear, anything else logarithmic
    double low = 0.0;    // V: bottom value
    double high = 6.0;   // V: full scale (linear) or decades (logarithmic)
    QString lowText = QStringLiteral("0");
    QString highText = QStringLiteral("6");
    int start = 0;         // C: first channel of the window
    int width = 4096;      // C: channels in the window
    int roi = 0;           // R: 1 marks the ROIs
    int lineMode = 0;      // S: 1 steps, else dots
    double frameX = 100.0; // frame size in percent of the page
    double frameY = 100.0;
    bool autoPrint = false; // F= given: print without waiting for OK
    int dotSize = 3;        // printer pixels
};

enum class ArgsKind {
    Usage,   // no argument: only the usage text is shown
    Plot,    // parameters read
    Invalid, // an option would make the page undrawable (message in `error`)
};

struct ParsedArgs {
    ArgsKind kind = ArgsKind::Usage;
    PlotParams params;
    QString error;
};

// Reads the arguments after the program name. The options are taken only when there are exactly
// two arguments; each is found by its letter wherever it stands ("L=" only at the start).
// A window width below 1, a window outside channels 0..8191, a full scale that is not a positive
// finite number, or fewer than one decade in logarithmic mode are refused: they would divide by
// zero or read past the counts.
ParsedArgs parseArguments(const QStringList& args);

// The vertical range text after "VFS:" ("LOG (1.0E+0 ～ 1.0E+6)", "5000(0～5000)").
QString verticalRangeText(const PlotParams& p);

// A vertical text: a value label of the full-scale table ("50" .. "20M"), else a number.
std::optional<double> verticalValue(const QString& text);

struct Spectrum {
    int channels = 0;
    std::array<int16_t, kMarkedRois + 1> roiLower{};
    std::array<int16_t, kMarkedRois + 1> roiUpper{};
    std::array<int32_t, mca::kMaxChannels> counts{}; // channels past N stay 0
};

// Reads the binary spectrum file: N from the PHA memory size (offset 54), which must be one of
// 64 .. 8192; then 4 x N bytes of counts. Nothing when the file cannot be opened, N is not
// allowed (a file cut short reads zeros for the channels it lacks).
std::optional<Spectrum> readSpectrum(const QString& path);

} // namespace plotwerk
