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

EnergyCoefficients recordCoefficients(const mca::McaStatus& r) {
    return {r.energyA, r.energyB, r.energyC};
}

// ---- The library's candidate search, repeated to learn which pairs it matched. ----

constexpr int32_t kMatchCapacity = 50;
constexpr int32_t kAcceptRatio = 80;
constexpr double kMaxQuadratic = 1.0e-5;

struct Table {
    float e[NUMBRA_ENG_TABLE_SIZE] = {};
    int32_t count = 1;
    float first = 0.0f;
    float last = 0.0f;
};

struct Matches {
    std::vector<float> ch;
    std::vector<float> e;
};

int64_t truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

bool readTable(const std::string& path, Table& t) {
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
        std::memcpy(&t.e[k], &bits, sizeof(float));
    }
    int32_t n = 0;
    while (n < NUMBRA_ENG_TABLE_SIZE && t.e[n] != 0.0f) ++n;
    t.count = n > 0 ? n : 1;
    t.first = t.e[0];
    t.last = n > 0 ? t.e[n - 1] : t.e[0];
    return true;
}

template <typename Curve>
int32_t match(const Table& t, const std::vector<float>& ch, float tolerance, Curve curve,
              Matches& m) {
    m.ch.clear();
    m.e.clear();
    for (int32_t r = 0; r < t.count; ++r)
        for (float c : ch)
            if (std::fabs(curve(c) - t.e[r]) < tolerance &&
                static_cast<int32_t>(m.ch.size()) < kMatchCapacity) {
                m.ch.push_back(c);
                m.e.push_back(t.e[r]);
            }
    return 100 * static_cast<int32_t>(m.ch.size()) / t.count;
}

bool searchType1(const Table& t, const std::vector<float>& ch, int32_t channelCount,
                 float tolerance, Matches& m) {
    const int32_t n = static_cast<int32_t>(ch.size());
    for (int32_t j = t.count - 1; j >= 1; --j) {
        const float high = t.e[j];
        for (int32_t p = 0; p < n; ++p)
            for (int32_t q = p + 1; q < n; ++q) {
                if (ch[q] == ch[p]) continue;
                const float gain = (high - t.first) / (ch[q] - ch[p]);
                const float offset = t.first - gain * ch[p];
                if (truncToInt64(0.2 * t.last / gain) > channelCount) break;
                auto line = [gain, offset](float c) { return gain * c + offset; };
                if (match(t, ch, tolerance, line, m) >= kAcceptRatio) return true;
            }
    }
    return false;
}

bool searchType2(const Table& t, const std::vector<float>& ch, float knownChannel,
                 float knownEnergy, int32_t channelCount, float tolerance, Matches& m) {
    const int32_t n = static_cast<int32_t>(ch.size());
    const float chCount = static_cast<float>(channelCount);
    const float step = 4.0f * tolerance / chCount / chCount;
    int64_t steps = 1;
    if (std::isfinite(step) && step > 0.0f) steps = truncToInt64(kMaxQuadratic / step) + 1;
    if (steps < 1) steps = 1;
    const bool pinned = knownChannel != 0.0f;
    float knownPeak = 0.0f;
    if (pinned) {
        bool inTable = false;
        for (int32_t r = 0; r < t.count; ++r)
            if (t.e[r] == knownEnergy) inTable = true;
        bool found = false;
        for (int32_t s = 0; s < n && !found; ++s)
            if (std::fabs(ch[s] - knownChannel) < 3.0f) {
                knownPeak = ch[s];
                found = true;
            }
        if (!inTable || !found) return false;
    }
    for (int64_t iq = 0; iq < steps; ++iq) {
        const float a0 = static_cast<float>(iq) * step;
        for (int32_t j = t.count - 1; j >= 1; --j) {
            const float high = t.e[j];
            for (int32_t p = 0; p < n; ++p)
                for (int32_t q = p + 1; q < n; ++q) {
                    const float cp = ch[p];
                    const float cq = ch[q];
                    if (cq == cp) continue;
                    for (int sign = 0; sign < (iq > 0 ? 2 : 1); ++sign) {
                        const float a = sign == 0 ? a0 : -a0;
                        const float b = ((high - t.first) - a * (cq * cq - cp * cp)) / (cq - cp);
                        const float c = t.first - a * cp * cp - b * cp;
                        if (!(a * chCount * chCount + b * chCount + c > t.last)) continue;
                        auto curve = [a, b, c](float x) { return a * x * x + b * x + c; };
                        if (match(t, ch, tolerance, curve, m) < kAcceptRatio) continue;
                        if (pinned) {
                            bool holdsKnown = false;
                            for (std::size_t k = 0; k < m.ch.size(); ++k)
                                if (m.ch[k] == knownPeak && m.e[k] == knownEnergy)
                                    holdsKnown = true;
                            if (!holdsKnown) continue;
                        }
                        return true;
                    }
                }
        }
    }
    return false;
}

} // namespace

CalibrationCheck calibrationCheck(std::span<const int32_t> counts, const NumbraPeakParam& params,
                                  const std::string& engFileName, const EnergyCoefficients& oldCoef,
                                  const EnergyCoefficients& fitted) {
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
    Table table;
    if (found <= 0 || !readTable(engFileName, table)) return check;
    std::vector<float> channels;
    for (int32_t k = 0; k < found && k < kMaxPeaks; ++k)
        if (kind[k] != -1) channels.push_back(ch[k]);

    Matches m;
    const bool accepted = p.calibrationType == 2
                              ? searchType2(table, channels, p.knownPeakChannel, p.knownEnergy,
                                            p.channelCount, p.energyTolerance, m)
                              : searchType1(table, channels, p.channelCount, p.energyTolerance, m);
    if (!accepted) return check;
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
        check.pairsExact = coef[0] == fitted.a && coef[1] == fitted.b && coef[2] == fitted.c;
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
    const EnergyCoefficients old = recordCoefficients(record_);
    float coef[3] = {old.a, old.b, old.c};
    const int32_t pairs = CalcEngCalib(counts_.data(), &p, params.engFileName.c_str(), coef);
    if (pairs < 0) {
        result.error = calibrationErrorNotice();
        return result;
    }
    result.ok = true;
    result.pairsUsed = pairs;
    result.coef = {coef[0], coef[1], coef[2]};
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
                                                       const EnergyCoefficients& energy,
                                                       int32_t calibPairs) const {
    auto work = std::make_shared<NumbraPeakWork>();
    std::memset(work.get(), 0, sizeof(NumbraPeakWork));
    work->param = peakParam(params);
    copyName(work->dataFileName, dataFileName_);
    copyName(work->engFileName, params.engFileName);
    copyName(work->isoFileName, params.isoFileName);
    work->calibPairs = calibPairs;
    work->energyCoef[0] = energy.a;
    work->energyCoef[1] = energy.b;
    work->energyCoef[2] = energy.c;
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
                                        const std::optional<EnergyCoefficients>& calibration,
                                        int32_t calibPairs) const {
    PeakSearchResult result;
    result.calibrationSwitch = params.calibrate;
    const EnergyCoefficients energy = calibration.value_or(recordCoefficients(record_));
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
        result.energy = recordCoefficients(record_);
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
    slot.energyA = r.energy.a;
    slot.energyB = r.energy.b;
    slot.energyC = r.energy.c;
    slot.roiDisplay = r.roiDisplay;
    if (setup) {
        setup->peakSearch = r.settings;
        setup->fwhmA = r.fwhmA;
        setup->fwhmB = r.fwhmB;
        setup->energyA = r.energy.a;
        setup->energyB = r.energy.b;
        setup->energyC = r.energy.c;
    }
}

void applyAutoCalibration(const AutoCalibrationResult& r, mca::McaStatus& slot,
                          mca::McaStatus& setup, bool slotIsModule) {
    if (!r.calibration.ok) return;
    const EnergyCoefficients& c = r.calibration.coef;
    slot.peakSearch = r.settings;
    slot.energyA = c.a;
    slot.energyB = c.b;
    slot.energyC = c.c;
    setup.energyA = c.a;
    setup.energyB = c.b;
    setup.energyC = c.c;
    if (slotIsModule) setup.peakSearch = r.settings;
}

} // namespace analysis
