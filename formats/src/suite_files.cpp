// SPDX-License-Identifier: Apache-2.0
// The suite's own files (.dat and ASCII) through the common readers and writers.
#include "formats/suite_record.h"
#include "formats_impl.h"
#include "text_util.h"

#include "common/ascii_spectrum.h"
#include "common/cp932.h"
#include "common/date_time.h"
#include "common/spectrum_file.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace formats {

double timeUnitSeconds(int index) {
    static constexpr double kSeconds[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0, 10.0};
    return index >= 0 && index < 8 ? kSeconds[index] : 0.0;
}

namespace {

// Time in units, rounded; false when it does not fit a uint32.
bool toUnits(double seconds, int unit, uint32_t& out) {
    const double v = std::round(seconds / timeUnitSeconds(unit));
    if (!(v >= 0 && v <= double(std::numeric_limits<uint32_t>::max()))) return false;
    out = uint32_t(v);
    return true;
}

} // namespace

bool fitsFloats(const Calibration& c) {
    constexpr double kMax = std::numeric_limits<float>::max();
    for (double v : c.coefficients())
        if (!(std::fabs(v) <= kMax)) return false;
    return true;
}

std::string calibrationFloatNote(const Calibration& c) {
    return "the calibration coefficients (" + shortestText(c.a()) + ", " + shortestText(c.b()) +
           ", " + shortestText(c.c()) +
           ") exceed the 32-bit floats of the suite's record; the calibration is left out";
}

std::string fitCalibrationToRecord(Spectrum& s) {
    if (!s.calibration || s.calibration->degree() <= 2) return {};
    const std::size_t n = s.counts.size();
    const int degree = s.calibration->degree();
    const auto reduced = mca::reduceDegree(*s.calibration, 2, std::max<std::size_t>(n, 3));
    if (!reduced) {
        s.calibration.reset();
        return "the calibration of degree " + std::to_string(degree) +
               " gives no quadratic over the channels; the calibration is left out";
    }
    s.calibration = reduced->calibration;
    return "the calibration of degree " + std::to_string(degree) +
           " is kept as E = A ch^2 + B ch + C fitted over channels 0.." +
           std::to_string(std::max<std::size_t>(n, 1) - 1) + ": at most " +
           detail::upperBoundText(reduced->maxDeviation) + " keV off (channel " +
           shortestText(reduced->atChannel) + ")";
}

std::string timeChannelNote(const Spectrum& s) {
    uint64_t dropped = 0;
    for (std::size_t ch = 0; ch < std::min<std::size_t>(kTimeChannels, s.counts.size()); ++ch)
        dropped = s.counts[ch] > UINT64_MAX - dropped ? UINT64_MAX : dropped + s.counts[ch];
    if (dropped == 0) return {};
    return "channels 0 and 1 hold the live and real time in the suite's files: their " +
           std::to_string(dropped) + " counts are left out";
}

namespace {

SuiteSpectrum buildRecord(Spectrum s, int forcedUnit) {
    SuiteSpectrum out;
    const SuiteFit fit = fitToSuite(s);
    if (!fit.ok) {
        out.error = fit.error;
        return out;
    }
    out.notes = fit.notes;
    out.combineFactor = fit.combineFactor;
    if (s.calibration && s.calibration->degree() > 2) out.fullCalibration = s.calibration;
    if (const std::string note = fitCalibrationToRecord(s); !note.empty())
        out.notes.push_back(note);
    const int n = int(s.counts.size());
    if (const std::string note = timeChannelNote(s); !note.empty()) out.notes.push_back(note);
    out.counts.assign(mca::kMaxChannels, 0);
    // Channels 0 and 1 of a PHA record hold the live and real time, not counts: they stay 0
    // here, and the file writers put the times there.
    for (int ch = kTimeChannels; ch < n; ++ch) {
        if (s.counts[std::size_t(ch)] > kSuiteMaxCount) {
            out.error = "channel " + std::to_string(ch) + " holds " +
                        std::to_string(s.counts[std::size_t(ch)]) +
                        " counts; the suite's files hold at most 2147483647 per channel";
            return out;
        }
        out.counts[std::size_t(ch)] = int32_t(s.counts[std::size_t(ch)]);
    }
    mca::McaStatus& r = out.record;
    r = mca::defaultStatus();
    r.mode = mca::kModePha;
    r.phaMemorySize = int16_t(n);
    r.peakSearch.stopLimit = int16_t(std::max(0, n - 6));
    r.stopped = 1;
    r.phaStopMode = 0;
    // Very long times fall back to seconds, then 10 s.
    const double longest = std::max(s.liveTime, s.realTime);
    int unit = forcedUnit;
    uint32_t probe = 0;
    if (unit < 0) {
        // Whole seconds as the programs' own acquisitions count them, else 10 ms units.
        const bool whole =
            s.liveTime == std::floor(s.liveTime) && s.realTime == std::floor(s.realTime);
        unit = whole ? 6 : 4;
        while (unit < 7 && !toUnits(longest, unit, probe)) unit = unit == 4 ? 6 : 7;
    }
    if (!toUnits(s.liveTime, unit, r.liveTime) || !toUnits(s.realTime, unit, r.realTime)) {
        out.error = "live or real time out of the range the suite's files hold";
        return out;
    }
    r.phaTimeUnit = int16_t(unit);
    r.presetTime = r.realTime;
    if (s.start) {
        mca::LocalDateTime t{int16_t(s.start->year),   int16_t(s.start->month),
                             int16_t(s.start->day),    int16_t(s.start->hour),
                             int16_t(s.start->minute), int16_t(s.start->second)};
        mca::stampStartTime(r, t);
    } else {
        mca::stampStartTime(r, mca::LocalDateTime{});
    }
    if (s.calibration && !fitsFloats(*s.calibration)) {
        out.notes.push_back(calibrationFloatNote(*s.calibration));
    } else if (s.calibration) {
        r.energyA = float(s.calibration->a());
        r.energyB = float(s.calibration->b());
        r.energyC = float(s.calibration->c());
    }
    mca::setFieldText(r.comment, mca::toCp932(QString::fromUtf8(s.title.c_str()), 63));
    std::fill(std::begin(r.roiLower), std::end(r.roiLower), int16_t(0));
    std::fill(std::begin(r.roiUpper), std::end(r.roiUpper), int16_t(0));
    int k = 1;
    for (const Roi& roi : s.rois) {
        if (k >= mca::kRoiTableSize) break;
        if (roi.first < 0 || roi.last >= n || roi.first > roi.last) continue;
        r.roiLower[k] = int16_t(roi.first);
        r.roiUpper[k] = int16_t(roi.last);
        r.roiColour[k] = int16_t(1 + (k - 1) % 7);
        ++k;
    }
    r.roiLower[0] = int16_t(k - 1);
    out.channels = n;
    out.ok = true;
    return out;
}

} // namespace

SuiteSpectrum toSuiteRecord(Spectrum spectrum) {
    return buildRecord(std::move(spectrum), -1);
}

Calibration peakFitCalibration(const SuiteSpectrum& suite) {
    if (suite.fullCalibration) return *suite.fullCalibration;
    return Calibration::fromRecord(suite.record);
}

FromSuite fromSuiteRecord(const mca::McaStatus& r, std::span<const int32_t> counts, int channels) {
    FromSuite out;
    Spectrum& s = out.spectrum;
    channels =
        std::clamp(channels, 0, int(std::min<std::size_t>(counts.size(), mca::kMaxChannels)));
    s.counts.resize(std::size_t(channels));
    // In PHA mode channels 0 and 1 hold the live and real time: they count as 0.
    const int first = r.mode == mca::kModePha ? kTimeChannels : 0;
    for (int ch = first; ch < channels; ++ch) {
        if (counts[std::size_t(ch)] < 0) {
            out.error = "channel " + std::to_string(ch) + " holds a negative count (" +
                        std::to_string(counts[std::size_t(ch)]) + ")";
            return out;
        }
        s.counts[std::size_t(ch)] = uint64_t(counts[std::size_t(ch)]);
    }
    double unit = timeUnitSeconds(r.phaTimeUnit);
    if (unit == 0.0) {
        unit = 1.0;
        out.notes.push_back("the time unit is the external clock or unknown (" +
                            std::to_string(r.phaTimeUnit) + "); times taken as seconds");
    }
    // Sub-second units divide by their exact power of ten: 303 x 0.01 would give
    // 3.0300000000000002 s, 303 / 100 gives the 3.03 s the file means.
    auto seconds = [unit](uint32_t count) {
        return unit < 1.0 ? count / std::round(1.0 / unit) : count * unit;
    };
    s.liveTime = seconds(r.liveTime);
    s.realTime = seconds(r.realTime);
    const DateTime start{r.startYear, r.startMonth,  r.startDay,
                         r.startHour, r.startMinute, r.startSecond};
    if (isValid(start)) s.start = start;
    if (!std::isfinite(r.energyA) || !std::isfinite(r.energyB) || !std::isfinite(r.energyC))
        out.notes.push_back("the calibration coefficients are not all finite numbers; the "
                            "spectrum is read without a calibration");
    else if (r.energyA != 0 || r.energyB != 0 || r.energyC != 0)
        s.calibration = Calibration::fromRecord(r);
    s.title = mca::fromCp932(mca::fieldText(r.comment)).toStdString();
    for (int k = 1; k < mca::kRoiTableSize; ++k) {
        const int lo = r.roiLower[k], hi = r.roiUpper[k];
        if (lo == 0 && hi == 0) continue;
        if (lo < 0 || hi < lo || hi >= channels) continue;
        s.rois.push_back({lo, hi});
    }
    out.ok = true;
    return out;
}

namespace detail {

ReadResult failure(Format f, std::string reason) {
    ReadResult r;
    r.format = f;
    r.error = std::move(reason);
    return r;
}

namespace {

ReadResult fromRecord(Format f, const mca::McaStatus& r, std::span<const int32_t> counts, int n) {
    FromSuite s = fromSuiteRecord(r, counts, n);
    if (!s.ok) return failure(f, s.error);
    ReadResult out;
    out.ok = true;
    out.format = f;
    out.spectrum = std::move(s.spectrum);
    out.notes = std::move(s.notes);
    out.entries.push_back(singleEntry(out.spectrum.counts.size()));
    return out;
}

} // namespace

ReadResult parseDat(std::string_view bytes) {
    if (bytes.size() < mca::kStatusRecordBytes)
        return failure(Format::Dat, "truncated: the 1024-byte header has only " +
                                        std::to_string(bytes.size()) + " bytes");
    mca::McaStatus r = mca::defaultStatus();
    mca::decodeStatus(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), mca::kStatusRecordBytes), r);
    const int n = mca::spectrumChannelCount(r);
    if (!mca::isUsableChannelCount(n))
        return failure(Format::Dat, "unusable channel count " + std::to_string(n) +
                                        " (16, 32, ..., 8192 are allowed)");
    const std::size_t need = mca::kStatusRecordBytes + 4 * std::size_t(n);
    if (bytes.size() < need)
        return failure(Format::Dat,
                       "truncated: the header announces " + std::to_string(n) +
                           " channels, the file holds " +
                           std::to_string((bytes.size() - mca::kStatusRecordBytes) / 4));
    std::vector<int32_t> counts(static_cast<std::size_t>(n), 0);
    for (int ch = 0; ch < n; ++ch) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | uint8_t(bytes[mca::kStatusRecordBytes + 4 * std::size_t(ch) + b]);
        counts[std::size_t(ch)] = int32_t(v);
    }
    return fromRecord(Format::Dat, r, counts, n);
}

ReadResult parseAscii(std::string_view bytes) {
    mca::McaStatus r = mca::defaultStatus();
    auto counts = std::make_unique<std::array<int32_t, mca::kMaxChannels>>();
    counts->fill(0);
    if (mca::readAsciiSpectrum(bytes, r, *counts) != mca::AsciiReadResult::Ok)
        return failure(Format::Ascii,
                       "not an ASCII spectrum file of the suite (header lines, \"End ch\" "
                       "below 8192 and one \"channel, count\" line per channel are required)");
    const int n = r.mode == mca::kModePha ? r.phaMemorySize : r.mcsMemorySize;
    ReadResult out = fromRecord(Format::Ascii, r, *counts, n);
    out.spectrum.calibration.reset(); // the file holds none
    out.spectrum.rois.clear();
    return out;
}

namespace {

SuiteSpectrum recordFor(const Spectrum& s, int unit) {
    return buildRecord(s, unit);
}

// The suite's programs keep the live and real time of a PHA spectrum in channels 0 and 1.
void putTimes(const mca::McaStatus& r, std::vector<int32_t>& counts) {
    constexpr uint32_t kMax = uint32_t(std::numeric_limits<int32_t>::max());
    counts[0] = int32_t(std::min(r.liveTime, kMax));
    counts[1] = int32_t(std::min(r.realTime, kMax));
}

std::string bytesOf(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

} // namespace

std::string encodeDat(const Spectrum& s) {
    const SuiteSpectrum suite = recordFor(s, -1);
    if (!suite.ok) return {};
    mca::McaStatus r = suite.record;
    r.savedVerticalScale = 0; // full-scale step 17 in linear scale
    std::vector<int32_t> counts = suite.counts;
    putTimes(r, counts);
    return bytesOf(mca::encodeSpectrumFile(r, counts, suite.channels));
}

std::string encodeAscii(const Spectrum& s, std::string_view fileName) {
    const SuiteSpectrum suite = recordFor(s, 6); // seconds: the setup record's default unit
    if (!suite.ok) return {};
    std::vector<int32_t> counts = suite.counts;
    putTimes(suite.record, counts);
    mca::AsciiWriteInput in{suite.record,           counts, std::string(fileName),
                            mca::currentDateTime(), 0,      0,
                            suite.channels - 1};
    return mca::formatAsciiSpectrum(in, mca::AsciiOptions{});
}

} // namespace detail
} // namespace formats
