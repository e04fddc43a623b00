#include "formats/round_trip.h"

#include "text_util.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace formats {

namespace {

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
                const double tol =
                    p.energy + p.coefficientRel * (std::fabs(k.a) * ch * ch + std::fabs(k.b) * ch +
                                                   std::fabs(k.c));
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
    const WriteResult w = writeSpectrumFile(path, spectrum, format);
    r.notes = w.prepared.notes;
    r.precision = w.prepared.precision;
    if (!w.ok) {
        r.error = w.error;
        return r;
    }
    const ReadResult back = readSpectrumFile(path, format);
    if (!back.ok) {
        r.error = "reading the written file back: " + back.error;
        return r;
    }
    r.comparison = compareSpectra(w.prepared.stored, back.spectrum, w.prepared.precision);
    r.ok = r.comparison.equal;
    return r;
}

} // namespace formats
