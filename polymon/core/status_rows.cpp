// SPDX-License-Identifier: Apache-2.0
#include "core/status_rows.h"

namespace polymon {

namespace {
// RMCS for mode 3 and for an MCS record whose sub-mode character says "2".
bool isRmcs(const mca::McaStatus& r) {
    return r.mode == 3 || (r.mode != mca::kModePha && r.mcsMode == '2');
}
QString number(long long v) {
    return QString::number(v);
}
} // namespace

QString timeUnitName(int index) {
    static const char* const names[] = {"1μsec",   "10μsec", "100μsec", "1msec", "10msec",
                                        "100msec", "1sec",   "10sec",   "EXT"};
    if (index < 0 || index > 8) return {};
    return QString::fromUtf8(names[index]);
}

QString startDateText(const mca::McaStatus& r) {
    return QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", int32_t(r.startYear),
                             int32_t(r.startMonth), int32_t(r.startDay), int32_t(r.startHour),
                             int32_t(r.startMinute), int32_t(r.startSecond));
}

std::array<QString, 8> settingsRow(int module, bool connected, const mca::McaStatus& r) {
    std::array<QString, 8> row;
    if (!connected) {
        row[0] = QStringLiteral("----");
        return row;
    }
    row[0] = QString::asprintf("%4d", static_cast<int32_t>(module));
    if (r.mode == mca::kModePha) {
        row[1] = QStringLiteral("PHA ") +
                 (r.phaStopMode == 0 ? QStringLiteral("Real") : QStringLiteral("Live"));
        row[2] = number(r.phaMemorySize);
        row[3] = timeUnitName(r.phaTimeUnit);
        row[4] = number(r.presetTime);
        row[5] = number(r.lld);
        row[6] = number(r.uld);
        row[7] = number(r.zero);
        return row;
    }
    if (isRmcs(r)) {
        row[1] = QStringLiteral("RMCS ");
    } else {
        row[1] = QStringLiteral("MCS ") +
                 (r.mcsMode == '0' ? QStringLiteral("MCSS") : QStringLiteral("MCSR"));
    }
    row[2] = number(r.mcsMemorySize);
    row[3] = timeUnitName(r.mcsTimeUnit);
    row[4] = number(r.mcsPresetSweeps);
    row[5] = number(r.mcsDwellTime);
    return row;
}

std::array<QString, 5> statusRow(bool connected, const mca::McaStatus& r, int deadPercent,
                                 acq::ModuleState::Link link) {
    std::array<QString, 5> row;
    if (!connected) return row;
    if (r.stopped == 0) row[0] = QStringLiteral("Done");
    if (r.stopped == 1) row[0] = QStringLiteral("Busy");
    if (link == acq::ModuleState::Link::Lost) row[0] = QStringLiteral("Lost");
    if (link == acq::ModuleState::Link::Held) row[0] = QStringLiteral("Reset");
    row[1] = startDateText(r);
    row[2] = number(r.liveTime);
    row[3] = number(r.realTime);
    row[4] = number(deadPercent);
    return row;
}

QString acquisitionModeText(const mca::McaStatus& r) {
    if (r.mode == mca::kModePha) return QStringLiteral("PHA");
    if (isRmcs(r)) return QStringLiteral("RMCS");
    return r.mcsMode == '0' ? QStringLiteral("MCSS") : QStringLiteral("MCSR");
}

QString memorySizeText(const mca::McaStatus& r) {
    return number(r.mode == mca::kModePha ? r.phaMemorySize : r.mcsMemorySize);
}

QString presetText(const mca::McaStatus& r) {
    return number(r.mode == mca::kModePha ? r.presetTime : r.mcsPresetSweeps);
}

} // namespace polymon
