// SPDX-License-Identifier: Apache-2.0
#include "formats/round_trip.h"

#include "text_util.h"

#include "common/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace formats {

namespace {

// A file written beside its final name; removed unless renamed into place.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    // 0 or the errno.
    int create(const std::string& finalPath, const std::string& bytes) {
        const std::size_t slash = finalPath.rfind('/');
        std::string name = slash == std::string::npos
                               ? "." + finalPath
                               : finalPath.substr(0, slash + 1) + "." + finalPath.substr(slash + 1);
        name += ".XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return errno;
        path = name;
        mca::DataFile file(fd);
        // mkostemp creates the file for the owner only; the file gets the permissions of any
        // created data file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return errno;
        if (!file.write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
            return file.error();
        if (::fsync(fd) != 0) return errno;
        if (!file.close()) return file.error();
        return 0;
    }
    // rename() replaces the name itself: a link there is replaced, never followed.
    int renameTo(const std::string& finalPath) {
        if (::rename(path.c_str(), finalPath.c_str()) != 0) return errno;
        path.clear();
        return 0;
    }
};

constexpr std::size_t kListed = 5; // differences listed per kind

std::string channelText(std::size_t ch, uint64_t expected, uint64_t actual) {
    return "channel " + std::to_string(ch) + ": " + std::to_string(actual) + " read back, " +
           std::to_string(expected) + " written";
}

} // namespace

Comparison compareSpectra(const Spectrum& e, const Spectrum& a, const Precision& p) {
    Comparison c;
    auto differ = [&](std::string text) {
        c.equal = false;
        c.differences.push_back(std::move(text));
    };
    if (e.counts.size() != a.counts.size())
        differ(std::to_string(a.counts.size()) + " channels read back, " +
               std::to_string(e.counts.size()) + " written");
    const std::size_t n = std::min(e.counts.size(), a.counts.size());
    c.channelsCompared = n;
    for (std::size_t ch = 0; ch < n; ++ch) {
        if (e.counts[ch] == a.counts[ch]) continue;
        if (++c.channelsDiffering <= kListed) differ(channelText(ch, e.counts[ch], a.counts[ch]));
    }
    if (c.channelsDiffering > kListed)
        differ(std::to_string(c.channelsDiffering) + " channels differ in all");
    c.total = e.total();
    if (c.channelsDiffering == 0 && a.total() != c.total) // beyond the channels compared
        differ("total " + std::to_string(a.total()) + " counts read back, " +
               std::to_string(c.total) + " written");
    if (p.times) {
        c.liveTimeDifference = a.liveTime - e.liveTime;
        c.realTimeDifference = a.realTime - e.realTime;
        if (!(std::fabs(c.liveTimeDifference) <= p.time))
            differ("live time " + detail::numberText(a.liveTime) + " s read back, " +
                   detail::numberText(e.liveTime) + " s written");
        if (!(std::fabs(c.realTimeDifference) <= p.time))
            differ("real time " + detail::numberText(a.realTime) + " s read back, " +
                   detail::numberText(e.realTime) + " s written");
    }
    if (p.start && e.start != a.start)
        differ("start " + (a.start ? isoText(*a.start) : std::string("none")) + " read back, " +
               (e.start ? isoText(*e.start) : std::string("none")) + " written");
    if (p.calibration && e.calibration) {
        if (!a.calibration) {
            differ("no calibration read back");
        } else {
            const double last = double(std::max<std::size_t>(e.counts.size(), 1) - 1);
            for (double ch : {0.0, std::floor(last / 2), last}) {
                const Calibration& k = *e.calibration;
                double terms = 0, power = 1; // Σ |k_i| ch^i
                for (double v : k.coefficients()) terms += std::fabs(v) * power, power *= ch;
                const double tol = p.energy + p.coefficientRel * terms;
                const double d = a.calibration->energy(ch) - k.energy(ch);
                c.energyDifference = std::max(c.energyDifference, std::fabs(d));
                if (!(std::fabs(d) <= tol)) {
                    differ("energy of channel " + detail::numberText(ch) + ": " +
                           detail::numberText(a.calibration->energy(ch)) + " keV read back, " +
                           detail::numberText(k.energy(ch)) + " keV written");
                    break;
                }
            }
        }
    }
    if (p.title && e.title != a.title)
        differ("title \"" + a.title + "\" read back, \"" + e.title + "\" written");
    if (p.rois && e.rois != a.rois)
        differ(std::to_string(a.rois.size()) + " ROIs read back differ from the " +
               std::to_string(e.rois.size()) + " written");
    return c;
}

std::string RoundTripResult::summary() const {
    std::ostringstream out;
    if (!error.empty()) {
        out << "round trip failed: " << error << "\n";
        return out.str();
    }
    for (const std::string& n : notes) out << "note: " << n << "\n";
    if (ok) {
        out << "round trip checked: " << comparison.channelsCompared << " channels equal, total "
            << comparison.total << " counts";
        std::vector<std::string> fields;
        if (precision.times)
            fields.push_back("live time " + detail::numberText(comparison.liveTimeDifference) +
                             " s and real time " +
                             detail::numberText(comparison.realTimeDifference) + " s off");
        if (precision.start) fields.push_back("start equal");
        if (precision.calibration)
            fields.push_back("energy " + detail::numberText(comparison.energyDifference) +
                             " keV off");
        if (precision.title) fields.push_back("title equal");
        if (precision.rois) fields.push_back("ROIs equal");
        for (const std::string& f : fields) out << "; " << f;
        out << " (within the " << formatName(format) << " file's precision)";
        out << "\n";
    } else {
        out << "round trip FAILED:\n";
        for (const std::string& d : comparison.differences) out << "  " << d << "\n";
    }
    return out.str();
}

RoundTripResult exportChecked(const Spectrum& spectrum, const std::string& path, Format format) {
    RoundTripResult r;
    r.format = format;
    r.path = path;
    const Prepared prepared = prepareForFormat(spectrum, format);
    r.notes = prepared.notes;
    r.precision = prepared.precision;
    if (!prepared.ok) {
        r.error = prepared.error;
        return r;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string bytes = encodeSpectrum(prepared.stored, format, name, &r.error);
    if (bytes.empty()) return r;
    // A new file beside the old one, checked, and renamed into place only when it reads back
    // equal: a failed check leaves the previous file as it was.
    TempFile temp;
    if (const int err = temp.create(path, bytes); err != 0) {
        r.error = std::strerror(err);
        return r;
    }
    const ReadResult back = readSpectrumFile(temp.path, format);
    if (!back.ok) {
        r.error = "reading the written file back: " + back.error;
        return r;
    }
    r.comparison = compareSpectra(prepared.stored, back.spectrum, prepared.precision);
    if (!r.comparison.equal) return r;
    if (const int err = temp.renameTo(path); err != 0) {
        r.error = std::strerror(err);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace formats
