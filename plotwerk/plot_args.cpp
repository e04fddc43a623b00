// SPDX-License-Identifier: Apache-2.0
#include "plot_args.h"

#include "common/spectrum_file.h"
#include "render/scale.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace plotwerk {

namespace {

// Numbers after "X=" up to the next "," or blank, in the "C" locale whatever the system's.
QStringList valuesAfter(const QString& text, qsizetype at, int count) {
    QStringList out;
    qsizetype pos = at;
    for (int i = 0; i < count && pos <= text.size(); ++i) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u',' && text[end] != u' ') ++end;
        out << text.mid(pos, end - pos);
        pos = end + 1;
    }
    return out;
}

int toInt(const QString& text) {
    // Leading digits only, as a C runtime's atoi reads them.
    const QByteArray bytes = text.toLatin1();
    long long v = 0;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    std::from_chars(first, last, v);
    if (v > 1000000000LL) return 1000000000;
    if (v < -1000000000LL) return -1000000000;
    return static_cast<int>(v);
}

double toDouble(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    double v = 0.0;
    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v);
    return v;
}

QString shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString scientific(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%8.6E", v);
    return QString::fromLatin1(buf);
}

// Fills `p` from the option argument; the letters are found anywhere but L only at the start.
void readOptions(const QString& text, PlotParams& p) {
    if (text.startsWith(QStringLiteral("L="))) p.linear = toInt(valuesAfter(text, 2, 1).value(0));
    if (const qsizetype at = text.indexOf(QStringLiteral("V=")); at >= 0) {
        const QStringList v = valuesAfter(text, at + 2, 2);
        p.lowText = v.value(0);
        p.highText = v.value(1);
        p.low = verticalValue(p.lowText).value_or(0.0);
        p.high = verticalValue(p.highText).value_or(0.0);
    }
    if (const qsizetype at = text.indexOf(QStringLiteral("C=")); at >= 0) {
        const QStringList v = valuesAfter(text, at + 2, 2);
        p.start = toInt(v.value(0));
        p.width = toInt(v.value(1));
    }
    if (const qsizetype at = text.indexOf(QStringLiteral("R=")); at >= 0)
        p.roi = toInt(valuesAfter(text, at + 2, 1).value(0));
    if (const qsizetype at = text.indexOf(QStringLiteral("S=")); at >= 0)
        p.lineMode = toInt(valuesAfter(text, at + 2, 1).value(0));
    if (const qsizetype at = text.indexOf(QStringLiteral("F=")); at >= 0) {
        const QStringList v = valuesAfter(text, at + 2, 2);
        p.frameX = toDouble(v.value(0));
        p.frameY = toDouble(v.value(1));
        p.autoPrint = true;
    }
}

QString checkDrawable(const PlotParams& p) {
    if (p.width < 1 || p.start < 0 || p.start > mca::kMaxChannels - p.width)
        return QStringLiteral("C=%1,%2").arg(p.start).arg(p.width);
    if (!std::isfinite(p.low) || !std::isfinite(p.high) || p.high <= 0.0 ||
        (p.linear != 1 && p.high < 1.0) || std::fabs(p.low) > 1e12 || p.high > 1e12)
        return QStringLiteral("V=%1,%2").arg(p.lowText, p.highText);
    if (!std::isfinite(p.frameX) || !std::isfinite(p.frameY) || std::fabs(p.frameX) > 1e6 ||
        std::fabs(p.frameY) > 1e6)
        return QStringLiteral("F=%1,%2").arg(p.frameX).arg(p.frameY);
    return {};
}

} // namespace

std::optional<double> verticalValue(const QString& text) {
    for (int step = 0; step < render::kFullScaleStepCount; ++step) {
        const std::string_view label = render::fullScaleLabel(step);
        if (!label.empty() && text == QLatin1StringView(label.data(), label.size()))
            return render::fullScaleValue(step);
    }
    const QByteArray bytes = text.toLatin1();
    double v = 0.0;
    const auto r = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

ParsedArgs parseArguments(const QStringList& args) {
    ParsedArgs out;
    if (args.isEmpty()) return out;
    out.kind = ArgsKind::Plot;
    PlotParams& p = out.params;
    const QString& first = args[0];
    const qsizetype open = first.indexOf(u'(');
    if (!first.startsWith(u'\\')) p.path = open < 0 ? first : first.left(open);
    if (open >= 0) {
        const qsizetype close = first.indexOf(u')', open + 1);
        p.displayName = first.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    if (args.size() == 2) readOptions(args[1], p);
    out.error = checkDrawable(p);
    if (!out.error.isEmpty()) out.kind = ArgsKind::Invalid;
    return out;
}

QString verticalRangeText(const PlotParams& p) {
    if (p.linear != 1) {
        const double top = p.low + p.high;
        return QStringLiteral("LOG (1.0E") + (p.low >= 0 ? QStringLiteral("+") : QString()) +
               shortest(p.low) + QStringLiteral(" ～ 1.0E") +
               (top >= 0 ? QStringLiteral("+") : QString()) + shortest(top) + u')';
    }
    const QString lowText = p.lowText.contains(u'.') ? scientific(p.low) : p.lowText;
    const QString highText = p.highText.contains(u'.') ? scientific(p.high) : p.highText;
    const long long sum = static_cast<long long>(std::trunc(p.low + p.high));
    return highText + u'(' + lowText + QStringLiteral("～") + QString::number(sum) + u')';
}

std::optional<Spectrum> readSpectrum(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    auto record = std::make_unique<mca::McaStatus>();
    auto counts = std::make_unique<std::array<int32_t, mca::kMaxChannels>>();
    mca::SpectrumReadRules rules;
    rules.sizeField = mca::SizeField::Pha;
    rules.smallestChannelCount = 64;
    rules.resetOlderLayout = false;
    rules.minimumHeaderBytes = mca::kStatusRecordBytes;
    const mca::SpectrumRead read =
        mca::readSpectrumFile(path.toLocal8Bit().toStdString(), *record, *counts, rules);
    if (read.result != mca::kSpectrumRead) return std::nullopt;
    Spectrum s;
    s.channels = read.channels;
    for (int n = 1; n <= kMarkedRois; ++n) {
        s.roiLower[n] = record->roiLower[n];
        s.roiUpper[n] = record->roiUpper[n];
    }
    s.counts = *counts;
    return s;
}

} // namespace plotwerk
