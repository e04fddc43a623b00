// SPDX-License-Identifier: Apache-2.0
#include "analysis/calc_module.h"

#include "analysis/peak_list.h"

#include "common/text_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace analysis {

namespace {

constexpr int32_t kMaxPeaks = NUMBRA_MAX_PEAKS;
constexpr float kSearchCalibrationSensitivity = 10.0f;

// A path for a 64-byte name field of the library. Longer paths (common on this platform) are
// opened here and handed over as /proc/self/fd/N, so that the library opens the same file
// instead of a cut name.
class ShortPath {
public:
    explicit ShortPath(const std::string& path) {
        if (path.size() < 64) {
            name_ = path;
            return;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        name_ = fd_ >= 0 ? "/proc/self/fd/" + std::to_string(fd_) : path.substr(0, 63);
    }
    ~ShortPath() {
        if (fd_ >= 0) ::close(fd_);
    }
    ShortPath(const ShortPath&) = delete;
    ShortPath& operator=(const ShortPath&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
};

void copyName(char (&field)[64], std::string_view name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), sizeof field - 1));
}

int32_t toInt32(uint32_t v) {
    return static_cast<int32_t>(std::min<uint32_t>(v, std::numeric_limits<int32_t>::max()));
}

Notice calibrationErrorNotice() {
    return {QStringLiteral("Auto Energy Calib Calculation Error!\nFit Position is not Found.\n"
                           "Or Patameter is Wrong. Or Others."),
            QStringLiteral("  ** Peak Find **"), NoticeIcon::Warning};
}

struct Matches {
    std::vector<float> ch;
    std::vector<float> e;
};

// The energy table as CalcEngCalib reads it: a file shorter than 80 bytes is read as far as it
// goes, and the entries it lacks stay 0.0.
bool readTable(const std::string& path, float (&table)[NUMBRA_ENG_TABLE_SIZE]) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char bytes[NUMBRA_ENG_TABLE_SIZE * 4] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) return false;
    for (size_t k = 0; k < got / 4; ++k) {
        const uint32_t bits = uint32_t(bytes[4 * k]) | (uint32_t(bytes[4 * k + 1]) << 8) |
                              (uint32_t(bytes[4 * k + 2]) << 16) |
                              (uint32_t(bytes[4 * k + 3]) << 24);
        std::memcpy(&table[k], &bits, sizeof(float));
    }
    return true;
}

} // namespace

CalibrationCheck calibrationCheck(std::span<const int32_t> counts, const NumbraPeakParam& params,
                                  const std::string& engFileName,
                                  const mca::EnergyCalibration& oldCoef,
                                  const mca::EnergyCalibration& fitted) {
    CalibrationCheck check;
    check.oldCoef = oldCoef;
    check.newCoef = fitted;

    std::array<int32_t, mca::kMaxChannels> buffer{};
    std::copy_n(counts.begin(), std::min<std::size_t>(counts.size(), buffer.size()),
                buffer.begin());
    NumbraPeakParam p = params;
    p.maxPeaks = std::min(p.maxPeaks, kMaxPeaks);
    p.channelCount = std::clamp(p.channelCount, 0, mca::kMaxChannels);
    check.firstCountedChannel =
        firstCountedChannel(std::span<const int32_t>(buffer.data(), std::size_t(p.channelCount)));
    int32_t left[kMaxPeaks] = {}, right[kMaxPeaks] = {}, kind[kMaxPeaks] = {};
    float ch[kMaxPeaks] = {}, net[kMaxPeaks] = {}, bg[kMaxPeaks] = {}, err[kMaxPeaks] = {},
          fwhm[kMaxPeaks] = {};
    const int32_t found =
        CalcPeakFind(buffer.data(), &p, left, right, ch, net, bg, err, fwhm, kind);
    float table[NUMBRA_ENG_TABLE_SIZE] = {};
    if (found <= 0 || !readTable(engFileName, table)) return check;
    std::vector<float> channels;
    for (int32_t k = 0; k < found && k < kMaxPeaks; ++k)
        if (kind[k] != -1) channels.push_back(ch[k]);

    // The pairs the library's search matched (at most 50).
    Matches m;
    m.ch.resize(50);
    m.e.resize(50);
    const int32_t pairs =
        CalcEcalPairs(channels.data(), table, int32_t(channels.size()), p.channelCount,
                      p.energyTolerance, p.calibrationType, p.knownPeakChannel, p.knownEnergy,
                      m.ch.data(), m.e.data(), int32_t(m.ch.size()));
    if (pairs < 0) return check;
    m.ch.resize(std::size_t(std::min<int32_t>(pairs, 50)));
    m.e.resize(m.ch.size());
    check.pairs = pairsWithResiduals(m.ch, m.e, fitted, oldCoef);
    const std::vector<PeakArea> areas =
        peakAreas(std::span<const int32_t>(buffer.data(), buffer.size()),
                  std::min<int32_t>(found, kMaxPeaks - 1), left, right, net, kind);
    // The lower-level step spreads over the filter's window: a region that starts within two
    // estimated FWHM of the first counted channel has its left background in the step.
    const int edgeReach = 2 * std::max(p.estimatedFwhm, 1);
    for (CalibrationPair& pair : check.pairs) {
        const auto at = std::find(ch, ch + areas.size(), pair.channel);
        if (at == ch + areas.size()) continue;
        const std::size_t k = std::size_t(at - ch);
        const PeakArea& a = areas[k];
        pair.fromPeak = true;
        pair.netArea = a.net;
        pair.netUncertainty = a.uncertainty;
        pair.left = a.left;
        pair.right = a.right;
        pair.multiplet = a.multiplet;
        pair.netMeasured = a.status != AreaStatus::NotMeasured;
        pair.weak = !a.significant();
        // The peak's own region (a multiplet member's, not its group's).
        pair.atLowerEdge = check.firstCountedChannel >= 0 &&
                           int64_t(left[k + 1]) < int64_t(check.firstCountedChannel) + edgeReach;
    }
    float coef[3] = {0.0f, 0.0f, 0.0f};
    if (CalcKaikiSquare(m.ch.data(), m.e.data(), static_cast<int32_t>(m.ch.size()), coef) >= 0)
        check.pairsExact = std::array<float, 3>{coef[0], coef[1], coef[2]} == recordABC(fitted);
    return check;
}

CalcModule::CalcModule(const mca::McaStatus& record, std::span<const int32_t> counts,
                       std::string dataFileName, std::string_view programFolder)
    : record_(record), dataFileName_(std::move(dataFileName)),
      defaults_(defaultTables(programFolder)) {
    std::copy_n(counts.begin(), std::min<std::size_t>(counts.size(), counts_.size()),
                counts_.begin());
}

int32_t CalcModule::channelCount() const {
    return std::clamp<int32_t>(record_.phaMemorySize, 0, mca::kMaxChannels);
}

PeakFindParams CalcModule::params() const {
    return paramsFromRecord(record_, defaults_);
}

NumbraPeakParam CalcModule::peakParam(const PeakFindParams& in) const {
    NumbraPeakParam p{};
    p.channelCount = channelCount();
    p.startChannel = in.startChannel;
    p.stopLimit = in.stopLimit;
    p.sensitivity = in.sensitivity;
    p.estimatedFwhm = in.estimatedFwhm;
    p.filterWidth = in.filterWidth;
    p.recognizedChannels = in.recognizedChannels;
    p.maxPeaks = kMaxPeaks;
    p.isotopeTolerance = in.isotopeTolerance;
    p.energyTolerance = in.energyTolerance;
    p.calibrationType = in.calibrationType;
    p.knownPeakChannel = in.knownPeakChannel;
    p.knownEnergy = in.knownEnergy;
    return p;
}

CalibrationResult CalcModule::calibrate(const PeakFindParams& params, float sensitivity) const {
    CalibrationResult result;
    NumbraPeakParam p = peakParam(params);
    p.sensitivity = sensitivity;
    const mca::EnergyCalibration old = coefficients();
    const std::array<float, 3> oldABC = recordABC(old);
    float coef[3] = {oldABC[0], oldABC[1], oldABC[2]};
    const int32_t pairs = CalcEngCalib(counts_.data(), &p, params.engFileName.c_str(), coef);
    if (pairs < 0) {
        result.error = calibrationErrorNotice();
        return result;
    }
    result.ok = true;
    result.pairsUsed = pairs;
    result.coef = mca::EnergyCalibration::fromRecordCoefficients(coef[0], coef[1], coef[2]);
    result.check = calibrationCheck(counts_, p, params.engFileName, old, result.coef);
    return result;
}

CalibrationResult CalcModule::calibrateForSearch(const PeakFindParams& params) const {
    return calibrate(params, kSearchCalibrationSensitivity);
}

AutoCalibrationResult CalcModule::autoCalibrate(const PeakFindParams& params) const {
    AutoCalibrationResult result;
    result.calibration = calibrate(params, params.sensitivity);
    result.settings = settingsFromParams(params, record_.peakSearch);
    return result;
}

std::shared_ptr<NumbraPeakWork> CalcModule::workRecord(const PeakFindParams& params,
                                                       const mca::EnergyCalibration& energy,
                                                       int32_t calibPairs) const {
    auto work = std::make_shared<NumbraPeakWork>();
    std::memset(work.get(), 0, sizeof(NumbraPeakWork));
    work->param = peakParam(params);
    copyName(work->dataFileName, dataFileName_);
    copyName(work->engFileName, params.engFileName);
    copyName(work->isoFileName, params.isoFileName);
    work->calibPairs = calibPairs;
    const std::array<float, 3> abc = recordABC(energy);
    std::copy(abc.begin(), abc.end(), work->energyCoef);
    std::memcpy(work->comment, record_.comment, sizeof work->comment);
    // The start date and time as the record holds them: year, month, day, (reserved), hour,
    // minute, second.
    const int16_t start[7] = {record_.startYear,  record_.startMonth, record_.startDay,
                              record_.reserved86, record_.startHour,  record_.startMinute,
                              record_.startSecond};
    for (int k = 0; k < 7; ++k) work->startTime[k] = start[k];
    work->liveTime = toInt32(record_.liveTime);
    work->realTime = toInt32(record_.realTime);
    return work;
}

PeakSearchResult CalcModule::peakSearch(const PeakFindParams& params,
                                        const std::optional<mca::EnergyCalibration>& calibration,
                                        int32_t calibPairs) const {
    PeakSearchResult result;
    result.calibrationSwitch = params.calibrate;
    const mca::EnergyCalibration energy = calibration.value_or(coefficients());
    std::shared_ptr<NumbraPeakWork> work = workRecord(params, energy, calibPairs);
    const ShortPath iso(params.isoFileName);
    copyName(work->isoFileName, iso.name());

    if (CalcControlPeakFind(counts_.data(), work.get()) < 0) {
        result.error = Notice{QStringLiteral("Peak Find Calculation DLL Error!\n"
                                             "Patameter is Wrong. Or Others."),
                              QStringLiteral("  ** Peak Find **"), NoticeIcon::Warning};
        return result;
    }
    // The report names the file the operator chose, not the descriptor path.
    copyName(work->isoFileName, params.isoFileName);
    result.ok = true;
    result.work = work;
    result.roi = roiTableFromWork(*work, &result.rangeViolation);
    if (const auto stop = peakLimitStop(*work))
        result.limitNotice = Notice{QString::fromStdString(peakLimitNote(*stop, energy)),
                                    QStringLiteral("  ** Peak Find **"), NoticeIcon::Information};
    if (result.rangeViolation) {
        result.rangeNotice = Notice{QString::fromUtf8("Calcデータが範囲外です!"),
                                    QString::fromUtf8("Calcエラー"), NoticeIcon::Warning};
        result.roiDisplay = 0;
        result.settings = record_.peakSearch;
        result.fwhmA = record_.fwhmA;
        result.fwhmB = record_.fwhmB;
        result.energy = coefficients();
    } else {
        result.roiDisplay = 1;
        result.settings = settingsFromParams(params, record_.peakSearch);
        result.fwhmA = work->fwhmCoef[0];
        result.fwhmB = work->fwhmCoef[1];
        result.energy = energy;
    }
    result.settings.maxPeaks = kMaxPeaks;
    return result;
}

mca::PeakSearchSettings settingsFromParams(const PeakFindParams& p,
                                           const mca::PeakSearchSettings& keep) {
    mca::PeakSearchSettings s = keep;
    s.sensitivity = p.sensitivity;
    s.fwhm = mca::clampTo<int16_t>(p.estimatedFwhm);
    s.startChannel = mca::clampTo<int16_t>(p.startChannel);
    s.stopLimit = mca::clampTo<int16_t>(p.stopLimit);
    s.recognized = mca::clampTo<int16_t>(p.recognizedChannels);
    s.maxPeaks = kMaxPeaks;
    s.filterWidth = mca::clampTo<int16_t>(p.filterWidth);
    return s;
}

RoiTable roiTableFromWork(const NumbraPeakWork& work, bool* violation) {
    RoiTable t;
    bool bad = false;
    for (int i = 0; i < mca::kRoiTableSize; ++i) {
        const int32_t lo = work.left[i], hi = work.right[i], colour = work.colour[i];
        if (lo < 0 || lo > mca::kMaxChannels || hi < 0 || hi > mca::kMaxChannels || colour < 0 ||
            colour > 7) {
            bad = true;
            break;
        }
        t.lower[i] = static_cast<int16_t>(lo);
        t.upper[i] = static_cast<int16_t>(hi);
        t.colour[i] = static_cast<int16_t>(colour);
    }
    if (violation) *violation = bad;
    return t;
}

void applyPeakSearch(const PeakSearchResult& r, mca::McaStatus& slot, mca::McaStatus* setup) {
    if (!r.ok) return;
    slot.peakSearch = r.settings;
    std::copy(r.roi.lower.begin(), r.roi.lower.end(), slot.roiLower);
    std::copy(r.roi.upper.begin(), r.roi.upper.end(), slot.roiUpper);
    std::copy(r.roi.colour.begin(), r.roi.colour.end(), slot.roiColour);
    slot.fwhmA = r.fwhmA;
    slot.fwhmB = r.fwhmB;
    r.energy.toRecord(slot);
    slot.roiDisplay = r.roiDisplay;
    if (setup) {
        setup->peakSearch = r.settings;
        setup->fwhmA = r.fwhmA;
        setup->fwhmB = r.fwhmB;
        r.energy.toRecord(*setup);
    }
}

void applyAutoCalibration(const AutoCalibrationResult& r, mca::McaStatus& slot,
                          mca::McaStatus& setup, bool slotIsModule) {
    if (!r.calibration.ok) return;
    const mca::EnergyCalibration& c = r.calibration.coef;
    slot.peakSearch = r.settings;
    c.toRecord(slot);
    c.toRecord(setup);
    if (slotIsModule) setup.peakSearch = r.settings;
}

} // namespace analysis
