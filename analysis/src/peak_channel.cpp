// SPDX-License-Identifier: Apache-2.0
#include "analysis/peak_channel.h"

#include "analysis/numeric_text.h"
#include "numbra/numbra.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace analysis {

namespace {

constexpr int kLastChannel = mca::kMaxChannels - 1;

int32_t countAt(std::span<const int32_t> counts, int ch) {
    return ch >= 0 && static_cast<std::size_t>(ch) < counts.size() ? counts[ch] : 0;
}

// Float to int with the value clamped first (no undefined conversion).
int clampToInt(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

std::optional<SelectedRoi> selectedRoi(const mca::McaStatus& record) {
    const int n = record.selectedRoi;
    if (n < 1 || n >= mca::kRoiTableSize) return std::nullopt;
    const int lower = record.roiLower[n];
    if (lower == 0) return std::nullopt;
    return SelectedRoi{n, std::clamp(lower, 0, kLastChannel),
                       std::clamp<int>(record.roiUpper[n], 0, kLastChannel)};
}

Notice noRoiNotice() {
    Notice n;
    n.languageEntry = 73;
    n.icon = NoticeIcon::Warning;
    n.buttons = NoticeButtons::Yes;
    return n;
}

Notice fwhmNotice(const mca::McaStatus& record, std::span<const int32_t> counts) {
    const std::optional<SelectedRoi> roi = selectedRoi(record);
    if (!roi) return noRoiNotice();
    std::array<int32_t, mca::kMaxChannels> copy{};
    std::copy_n(counts.begin(), std::min(counts.size(), copy.size()), copy.begin());
    const float w = CalcFwhmCal(copy.data(), roi->lower, roi->upper);
    return {
        QString::fromStdString(format("ROI No.  = %d\nFWHM(ch) = %-8.2f", roi->number, double(w))),
        QStringLiteral("** FWHM **"), NoticeIcon::Information};
}

PeakChannel peakChannel(const SelectedRoi& roi, std::span<const int32_t> counts) {
    const int L = roi.lower, U = roi.upper;
    int64_t weighted = 0, total = 0;
    for (int i = L; i <= U; ++i) {
        weighted += int64_t(i) * countAt(counts, i);
        total += countAt(counts, i);
    }
    PeakChannel r;
    r.peak = total != 0 ? double(weighted) / double(total) : 0.0;
    int s = L, e = U;
    if (U - L + 1 > 11) {
        s = std::max(clampToInt(r.peak - 5.0), L);
        e = s + 10;
    }
    r.first = s;
    r.last = std::min(e, kLastChannel);
    const QString dots = QString::fromUtf8("･･･");
    QString t = QStringLiteral("Roi No. = %1\r\r").arg(roi.number);
    if (s > L) t += QStringLiteral("%1 [ch] ").arg(L) + dots + u'\r';
    for (int i = s; i <= r.last; ++i)
        t += QString::fromStdString(format("%4d [ch] = %8d [cts]", i, countAt(counts, i))) + u'\r';
    if (e < U) t += dots + QStringLiteral(" %1 [ch]\r").arg(U);
    t += u'\r';
    t += QStringLiteral("Calculated by G Method (%1 - %2 [ch])\r").arg(L).arg(U);
    t += QString::fromStdString(format("Peak [ch] = %7.2f [ch]", r.peak));
    r.text = t;
    return r;
}

Notice peakChannelNotice(const mca::McaStatus& record, std::span<const int32_t> counts) {
    const std::optional<SelectedRoi> roi = selectedRoi(record);
    if (!roi) return noRoiNotice();
    QString text = peakChannel(*roi, counts).text;
    text.replace(u'\r', u'\n');
    return {text, QStringLiteral("  ** Peak Ch **"), NoticeIcon::Information};
}

} // namespace analysis
