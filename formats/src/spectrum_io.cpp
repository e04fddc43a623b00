// SPDX-License-Identifier: Apache-2.0
#include "formats/spectrum_io.h"

#include "formats/suite_record.h"
#include "formats_impl.h"
#include "text_util.h"

#include "common/cp932.h"
#include "common/data_file.h"
#include "common/spectrum_file.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace formats {

using namespace detail;

namespace {

using namespace std::string_view_literals;
constexpr std::string_view kDatExt[] = {"dat"sv};
constexpr std::string_view kAscExt[] = {"asc"sv};
constexpr std::string_view kSpeExt[] = {"spe"sv};
constexpr std::string_view kN42Ext[] = {"n42"sv, "xml"sv};
constexpr std::string_view kXmlExt[] = {"xml"sv};
constexpr std::string_view kCsvExt[] = {"csv"sv, "txt"sv};
constexpr std::string_view kChnExt[] = {"chn"sv};
constexpr std::string_view kCnfExt[] = {"cnf"sv};

constexpr FormatInfo kFormats[] = {
    {Format::Dat, "dat", "Binary spectrum file", kDatExt, true, true},
    {Format::Ascii, "asc", "ASCII spectrum file", kAscExt, true, true},
    {Format::Spe, "spe", "IAEA SPE", kSpeExt, true, true},
    {Format::N42_2006, "n42-2006", "N42 2006", kN42Ext, true, false},
    {Format::N42_2011, "n42", "N42 2011", kN42Ext, true, true},
    {Format::PocketXml, "pocket-xml", "Pocket spectrometer XML", kXmlExt, false, false},
    {Format::Csv, "csv", "CSV", kCsvExt, true, true},
    {Format::Chn, "chn", "ORTEC CHN", kChnExt, false, true},
    {Format::Cnf, "cnf", "Canberra CNF", kCnfExt, false, true},
};

constexpr bool tableFollowsTheEnum() {
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (static_cast<std::size_t>(kFormats[i].format) != i) return false;
    return true;
}
static_assert(tableFollowsTheEnum() && std::size(kFormats) == std::size_t(Format::Cnf) + 1);

} // namespace

std::span<const FormatInfo> allFormats() {
    return kFormats;
}

const FormatInfo& formatInfo(Format f) {
    return kFormats[static_cast<std::size_t>(f)];
}

std::vector<Format> exportFormats() {
    std::vector<Format> out;
    for (const FormatInfo& f : kFormats)
        if (f.writable && f.format != Format::Dat && f.format != Format::Ascii)
            out.push_back(f.format);
    return out;
}

std::string_view formatName(Format f) {
    const auto i = static_cast<std::size_t>(f);
    return i < std::size(kFormats) ? kFormats[i].name : "?";
}

std::optional<Format> formatFromName(std::string_view name) {
    const std::string n = lower(name);
    for (const FormatInfo& f : kFormats)
        if (n == f.name) return f.format;
    if (n == "n42-2011") return Format::N42_2011;
    return std::nullopt;
}

std::optional<Format> formatFromExtension(std::string_view path) {
    const std::string name = std::filesystem::path(std::string(path)).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string ext = lower(name.substr(dot + 1));
    for (const FormatInfo& f : kFormats)
        if (f.namedByExtension &&
            std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end())
            return f.format;
    return std::nullopt;
}

bool canWrite(Format f) {
    return formatInfo(f).writable;
}

Format detectFormat(std::string_view bytes, std::string_view fileName) {
    std::string_view t = bytes;
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    const std::string_view head = trim(t.substr(0, 4096));
    const std::optional<Format> byName = formatFromExtension(fileName);
    if (!head.empty() && head.front() == '<')
        if (const auto x = xmlFormat(bytes)) return *x;
    if (!head.empty() && head.front() == '$') return Format::Spe;
    if (head.find("MCA Data File,") != std::string_view::npos ||
        head.find("Spectrum Data,Start ch") != std::string_view::npos)
        return Format::Ascii;
    // The binary lab formats: a CHN file begins with the 16-bit value -1, a CNF file lists its
    // sections from byte 0x70, the first a parameter or data section (0x120xx).
    if (byName == Format::Chn || byName == Format::Cnf) return *byName;
    if (byName != Format::Dat && bytes.size() >= 32 && bytes.substr(0, 2) == "\xFF\xFF")
        return Format::Chn;
    if (byName != Format::Dat && bytes.size() >= 0x74 &&
        bytes.substr(0x71, 3) == std::string_view("\x20\x01\x00", 3))
        return Format::Cnf;
    // A binary file: NUL bytes in the first kilobyte (the status header).
    if (byName == Format::Dat || bytes.substr(0, 1024).find('\0') != std::string_view::npos)
        return Format::Dat;
    if (!head.empty() && head.front() == '<') return Format::N42_2011;
    return byName.value_or(Format::Csv);
}

namespace {

// Live time is the part of the real time the detector was open: never more (a real time of 0 is
// one the file does not give).
std::string timesProblem(const Spectrum& s) {
    if (s.realTime > 0 && s.liveTime > s.realTime * (1 + 1e-9) + 1e-6)
        return "the live time " + numberText(s.liveTime) + " s exceeds the real time " +
               numberText(s.realTime) + " s";
    return {};
}

} // namespace

ReadResult parseSpectrum(std::string_view bytes, std::optional<Format> format, std::size_t spectrum,
                         std::string_view fileName) {
    const Format f = format.value_or(detectFormat(bytes, fileName));
    ReadResult r;
    switch (f) {
    case Format::Dat:
        r = parseDat(bytes);
        break;
    case Format::Ascii:
        r = parseAscii(bytes);
        break;
    case Format::Spe:
        r = parseSpe(bytes);
        break;
    case Format::Csv:
        r = parseCsv(bytes);
        break;
    case Format::Chn:
        r = parseChn(bytes);
        break;
    case Format::Cnf:
        r = parseCnf(bytes);
        break;
    case Format::N42_2006:
    case Format::N42_2011:
    case Format::PocketXml:
        r = parseXml(bytes, spectrum);
        if (r.ok && format && r.format != *format &&
            !(f != Format::PocketXml && r.format != Format::PocketXml))
            return failure(f, "the file is " + std::string(formatName(r.format)) + ", not " +
                                  std::string(formatName(f)));
        break;
    }
    if (r.ok) {
        if (const std::string why = timesProblem(r.spectrum); !why.empty())
            return failure(r.format, why);
    }
    // A file of one spectrum: its entry shows the times read.
    if (r.ok && r.entries.size() == 1 && !r.entries[0].liveTime && !r.entries[0].realTime) {
        r.entries[0].liveTime = r.spectrum.liveTime;
        r.entries[0].realTime = r.spectrum.realTime;
    }
    if (r.ok && spectrum > 1 && r.entries.size() < spectrum)
        return failure(r.format, "spectrum " + std::to_string(spectrum) +
                                     " asked for; the file holds " +
                                     std::to_string(r.entries.size()));
    return r;
}

namespace {

// The whole file, or nothing with `failed` holding the reason.
std::optional<std::string> fileBytes(const std::string& path, std::optional<Format> format,
                                     ReadResult& failed) {
    const auto fail = [&](std::string reason) {
        failed = failure(format.value_or(Format::Csv), std::move(reason));
        return std::nullopt;
    };
    mca::DataFile file = mca::DataFile::open(path, 'R');
    if (!file.valid()) return fail(std::strerror(file.error()));
    const long long size = file.size();
    if (size < 0) return fail(std::strerror(file.error()));
    if (std::size_t(size) > kMaxFileBytes)
        return fail("the file has " + std::to_string(size) + " bytes; at most " +
                    std::to_string(kMaxFileBytes) + " are read");
    std::string bytes(std::size_t(size) + 1, '\0');
    const long n = file.read(std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    if (n < 0) return fail(std::strerror(file.error()));
    if (std::size_t(n) > kMaxFileBytes) return fail("the file grew beyond the read limit");
    bytes.resize(std::size_t(n));
    return bytes;
}

std::string calibrationText(const std::optional<Calibration>& c) {
    if (!c) return "no calibration";
    std::string text = "E =";
    for (int power = std::max(c->degree(), 1); power >= 0; --power) {
        text += (power == std::max(c->degree(), 1) ? " " : " + ") +
                numberText(c->coefficient(std::size_t(power)));
        if (power > 1) text += "*ch^" + std::to_string(power);
        if (power == 1) text += "*ch";
    }
    return text + " keV";
}

std::string entryName(const ReadResult& r, std::size_t i) {
    std::string name = "spectrum " + std::to_string(i + 1);
    if (i < r.entries.size() && !r.entries[i].detector.empty())
        name += " (" + r.entries[i].detector + ")";
    return name;
}

} // namespace

ReadResult readSpectrumFile(const std::string& path, std::optional<Format> format,
                            std::size_t spectrum) {
    ReadResult failed;
    const auto bytes = fileBytes(path, format, failed);
    if (!bytes) return failed;
    return parseSpectrum(*bytes, format, spectrum, path);
}

ReadResult sumSpectra(std::string_view bytes, std::optional<Format> format,
                      std::string_view fileName) {
    ReadResult first = parseSpectrum(bytes, format, 0, fileName);
    if (!first.ok) return first;
    // The gamma spectra that are not backgrounds; only backgrounds: those.
    std::vector<std::size_t> chosen;
    for (bool backgrounds : {false, true}) {
        for (std::size_t i = 0; i < first.entries.size(); ++i)
            if (first.entries[i].gamma && first.entries[i].background == backgrounds)
                chosen.push_back(i);
        if (!chosen.empty()) break;
    }
    if (chosen.empty()) return failure(first.format, "the file holds no gamma spectrum");
    ReadResult out = first;

    std::vector<Spectrum> parts;
    for (std::size_t i : chosen) {
        ReadResult r =
            i == first.index ? first : parseSpectrum(bytes, first.format, i + 1, fileName);
        if (!r.ok) return failure(first.format, entryName(first, i) + ": " + r.error);
        parts.push_back(std::move(r.spectrum));
    }
    const Spectrum& base = parts.front();
    for (std::size_t k = 1; k < parts.size(); ++k) {
        if (parts[k].counts.size() != base.counts.size())
            return failure(first.format, "spectra of different channel counts are not added: " +
                                             entryName(first, chosen[0]) + " has " +
                                             std::to_string(base.counts.size()) + ", " +
                                             entryName(first, chosen[k]) + " " +
                                             std::to_string(parts[k].counts.size()));
        if (parts[k].calibration != base.calibration)
            return failure(
                first.format,
                "spectra of different calibrations are not added: " + entryName(first, chosen[0]) +
                    " has " + calibrationText(base.calibration) + ", " +
                    entryName(first, chosen[k]) + " " + calibrationText(parts[k].calibration));
    }
    Spectrum sum = base;
    bool sameStart = true;
    double liveSum = base.liveTime, realMax = base.realTime, realSum = base.realTime;
    for (std::size_t k = 1; k < parts.size(); ++k) {
        const Spectrum& p = parts[k];
        for (std::size_t ch = 0; ch < sum.counts.size(); ++ch) {
            if (p.counts[ch] > UINT64_MAX - sum.counts[ch])
                return failure(first.format,
                               "the sum of channel " + std::to_string(ch) + " exceeds 2^64 - 1");
            sum.counts[ch] += p.counts[ch];
        }
        sameStart = sameStart && p.start == base.start;
        liveSum += p.liveTime;
        realSum += p.realTime;
        realMax = std::max(realMax, p.realTime);
        if (p.start && (!sum.start || isoText(*p.start) < isoText(*sum.start))) sum.start = p.start;
        sum.rois.insert(sum.rois.end(), p.rois.begin(), p.rois.end());
    }
    const double n = double(parts.size());
    if (parts.size() > 1 && sameStart) {
        // Detectors of one measurement: the time is the measurement's, not the detectors' sum.
        sum.liveTime = liveSum / n;
        sum.realTime = realMax;
        out.notes.push_back(std::to_string(parts.size()) +
                            " spectra of one measurement added: the live time is their mean, "
                            "the real time the longest");
    } else if (parts.size() > 1) {
        sum.liveTime = liveSum;
        sum.realTime = realSum;
        out.notes.push_back(std::to_string(parts.size()) +
                            " spectra added: live and real times added, the start is the "
                            "earliest");
    }
    if (sum.liveTime > sum.realTime) sum.liveTime = sum.realTime;
    out.spectrum = std::move(sum);
    out.summed = chosen;
    out.index = chosen.front();
    return out;
}

ReadResult sumSpectrumFile(const std::string& path, std::optional<Format> format) {
    ReadResult failed;
    const auto bytes = fileBytes(path, format, failed);
    if (!bytes) return failed;
    return sumSpectra(*bytes, format, path);
}

namespace {

// Text every format holds: valid UTF-8 (other bytes become U+FFFD) without control characters
// (they become spaces; with `lines`, line ends stay) nor the non-characters U+FFFE and U+FFFF,
// which XML cannot carry, nor U+FEFF (a byte-order mark, which readers drop at the start of a
// text: it would not read back).
std::string plainText(std::string_view s, bool lines) {
    QString t = QString::fromUtf8(s.data(), qsizetype(s.size()));
    for (QChar& c : t) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && !(lines && u == '\n')) || u == 0x7f || (u >= 0x80 && u < 0xa0) ||
            u == 0xfffe || u == 0xffff)
            c = QLatin1Char(' ');
    }
    t.remove(QChar(0xfeff));
    return t.toStdString();
}

std::string oneLine(std::string_view s) {
    return std::string(trim(plainText(s, false)));
}

// Remarks: plain lines, each trimmed as the readers trim them, without empty lines at the end.
std::string remarkLines(std::string_view s) {
    const std::string plain = plainText(s, true);
    std::vector<std::string> lines;
    for (std::string_view l : splitLines(plain)) lines.emplace_back(trim(l));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

} // namespace

Prepared prepareForFormat(const Spectrum& spectrum, Format format) {
    Prepared p;
    Spectrum s = spectrum;
    Precision& pr = p.precision;
    if (!canWrite(format)) {
        p.error = std::string(formatName(format)) + " files are read only";
        return p;
    }
    if (s.counts.empty()) {
        p.error = "the spectrum has no channels";
        return p;
    }
    if (!(s.liveTime >= 0 && s.realTime >= 0 && std::isfinite(s.liveTime) &&
          std::isfinite(s.realTime))) {
        p.error = "live and real time must be finite and not negative";
        return p;
    }
    if (const std::string why = timesProblem(s); !why.empty()) {
        p.error = why;
        return p;
    }
    const std::string title = oneLine(s.title), remarks = remarkLines(s.remarks);
    if (title != s.title)
        p.notes.push_back("the title is kept as one line of text without control characters");
    s.title = title;
    s.remarks = remarks;
    auto lose = [&](bool has, const char* what) {
        if (has)
            p.notes.push_back(std::string(formatName(format)) + " files hold no " + what +
                              "; left out");
    };
    const bool suite = format == Format::Dat || format == Format::Ascii;
    if (suite) {
        SuiteFit fit = fitToSuite(s);
        if (!fit.ok) {
            p.error = fit.error;
            return p;
        }
        p.notes.insert(p.notes.end(), fit.notes.begin(), fit.notes.end());
        if (format == Format::Dat)
            if (const std::string note = fitCalibrationToRecord(s); !note.empty())
                p.notes.push_back(note);
        if (const std::string note = timeChannelNote(s); !note.empty()) p.notes.push_back(note);
        std::fill_n(s.counts.begin(), kTimeChannels, 0);
        const SuiteSpectrum record = toSuiteRecord(s);
        if (!record.ok) {
            p.error = record.error;
            return p;
        }
        const std::string cut =
            mca::fromCp932(mca::toCp932(QString::fromUtf8(s.title.c_str()), 63)).toStdString();
        if (cut != s.title) {
            p.notes.push_back("the title is kept as \"" + cut +
                              "\" (at most 63 bytes of code page 932)");
            s.title = cut;
        }
        lose(!s.remarks.empty(), "remarks");
        s.remarks.clear();
        if (format == Format::Dat && s.calibration && !fitsFloats(*s.calibration)) {
            p.error = calibrationFloatNote(*s.calibration);
            p.error.resize(p.error.find(';'));
            p.error += "; the file cannot hold them";
            return p;
        }
        if (format == Format::Dat) {
            const double unit = timeUnitSeconds(record.record.phaTimeUnit);
            pr.time = unit / 2 + 1e-9 * std::max(s.liveTime, s.realTime);
            if (std::fmod(s.liveTime, unit) != 0 || std::fmod(s.realTime, unit) != 0)
                p.notes.push_back("live and real time are kept in units of " + numberText(unit) +
                                  " s");
            if (!s.calibration)
                p.notes.push_back("the spectrum has no calibration: the record's default "
                                  "calibration is written");
            pr.coefficientRel = 1.2e-7; // 32-bit floats
            pr.energy = 1e-9;
            pr.rois = true;
            std::vector<Roi> kept;
            for (const Roi& r : s.rois)
                if (kept.size() < 99 && r.first >= 0 && r.first <= r.last &&
                    r.last < int64_t(s.counts.size()))
                    kept.push_back(r);
            if (kept.size() != s.rois.size())
                p.notes.push_back(std::to_string(s.rois.size() - kept.size()) +
                                  " ROIs left out (at most 99 inside the spectrum are held)");
            s.rois = kept;
        } else {
            constexpr double kMaxSeconds = 4294967295.0;
            if (!(std::round(std::max(s.liveTime, s.realTime)) <= kMaxSeconds)) {
                p.error = "asc files hold live and real time in whole seconds up to 4294967295 s";
                return p;
            }
            pr.time = 0.5 + 1e-9 * std::max(s.liveTime, s.realTime);
            if (s.liveTime != std::round(s.liveTime) || s.realTime != std::round(s.realTime))
                p.notes.push_back("asc files hold whole seconds: live and real time rounded");
            lose(s.calibration.has_value(), "energy calibration");
            s.calibration.reset();
            pr.calibration = false;
            lose(!s.rois.empty(), "ROIs");
            s.rois.clear();
        }
    } else {
        // The exchange formats read a calibration of all zeros as none.
        if (s.calibration && s.calibration->isZero()) {
            p.notes.push_back("an energy calibration of all zeros is no calibration; left out");
            s.calibration.reset();
        }
        pr.time = 1e-12 * std::max(s.liveTime, s.realTime);
        pr.coefficientRel = 1e-12;
        pr.title = format != Format::Csv;
        pr.rois = format == Format::Spe;
        if (format != Format::Spe) {
            lose(!s.rois.empty(), "ROIs");
            s.rois.clear();
        }
        // The 2011 schema requires a start; none is invented, so such a file does not validate.
        if (format == Format::N42_2011 && !s.start)
            p.notes.push_back("the spectrum has no start time, which the N42 2011 schema "
                              "requires: the file is written without one and does not validate");
        constexpr double kCsvEnergy = 1e-5; // six decimals, refitted
        if (format == Format::Csv && s.calibration) {
            if (const std::string why =
                    csvCalibrationProblem(*s.calibration, s.counts.size(), kCsvEnergy);
                !why.empty()) {
                p.notes.push_back("csv files hold the calibration as an energy column, and " + why +
                                  "; the calibration is left out");
                s.calibration.reset();
            }
        }
        if (format == Format::Csv) {
            lose(s.liveTime != 0 || s.realTime != 0, "live or real time");
            lose(s.start.has_value(), "start time");
            lose(!s.title.empty(), "title");
            lose(!s.remarks.empty(), "remarks");
            s.liveTime = s.realTime = 0;
            s.start.reset();
            s.title.clear();
            s.remarks.clear();
            pr.times = false;
            pr.start = false;
            pr.energy = kCsvEnergy;
            pr.coefficientRel = 0;
        }
    }
    p.stored = std::move(s);
    p.ok = true;
    return p;
}

std::string encodeSpectrum(const Spectrum& s, Format format, std::string_view fileName,
                           std::string* error) {
    std::string out;
    switch (format) {
    case Format::Dat:
        out = encodeDat(s);
        break;
    case Format::Ascii:
        out = encodeAscii(s, fileName);
        break;
    case Format::Spe:
        out = encodeSpe(s);
        break;
    case Format::N42_2006:
        out = encodeN42(s, false);
        break;
    case Format::N42_2011:
        out = encodeN42(s, true);
        break;
    case Format::Csv:
        out = encodeCsv(s);
        break;
    case Format::PocketXml:
    case Format::Chn:
    case Format::Cnf:
        break;
    }
    if (out.empty() && error) {
        const Prepared p = prepareForFormat(s, format);
        *error = p.ok ? "the spectrum cannot be encoded" : p.error;
    }
    return out;
}

WriteResult writeSpectrumFile(const std::string& path, const Spectrum& spectrum, Format format) {
    WriteResult w;
    w.prepared = prepareForFormat(spectrum, format);
    if (!w.prepared.ok) {
        w.error = w.prepared.error;
        return w;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string bytes = encodeSpectrum(w.prepared.stored, format, name, &w.error);
    if (bytes.empty()) return w;
    const int err = mca::replaceFile(
        path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (err != 0) {
        w.error = std::strerror(err);
        return w;
    }
    w.ok = true;
    return w;
}

} // namespace formats
