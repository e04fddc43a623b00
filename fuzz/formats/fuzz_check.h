// SPDX-License-Identifier: Apache-2.0
// What every exchange-format reader promises on any input: a result or a reason, a bounded
// spectrum, and a round trip through every writable format: what a reader gives, each writer
// either refuses before writing (with a reason) or writes a file that its own reader reads back
// equal in everything the format holds (counts, times, start, calibration, title, ROIs).
#pragma once

#include "formats/round_trip.h"
#include "formats/spectrum_io.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

[[noreturn]] inline void fail(formats::Format f, const std::string& what) {
    std::fprintf(stderr, "round trip through %s: %s\n", std::string(formats::formatName(f)).c_str(),
                 what.c_str());
    std::abort();
}

inline void roundTrip(const formats::Spectrum& s, formats::Format f) {
    const formats::Prepared p = formats::prepareForFormat(s, f);
    if (!p.ok) {
        if (p.error.empty()) fail(f, "refused without a reason");
        return; // refused before writing
    }
    std::string error;
    const std::string bytes = formats::encodeSpectrum(p.stored, f, "fuzz", &error);
    if (bytes.empty()) fail(f, "prepared but not written: " + error);
    const formats::ReadResult back = formats::parseSpectrum(bytes, f);
    if (!back.ok) fail(f, "the written file is refused: " + back.error);
    const formats::Comparison c = formats::compareSpectra(p.stored, back.spectrum, p.precision);
    if (!c.equal) {
        std::string all;
        for (const std::string& d : c.differences) all += "\n  " + d;
        fail(f, "read back differs:" + all);
    }
}

inline void readAndCheck(std::string_view text, std::optional<formats::Format> format,
                         std::size_t spectrum) {
    const formats::ReadResult r = formats::parseSpectrum(text, format, spectrum);
    if (!r.ok) {
        if (r.error.empty()) std::abort();
        return;
    }
    if (r.spectrum.counts.empty() || r.spectrum.counts.size() > formats::kMaxReadChannels)
        std::abort();
    if (r.index >= r.entries.size()) std::abort();
    for (const formats::Roi& roi : r.spectrum.rois)
        if (roi.first < 0 || roi.last >= int64_t(r.spectrum.counts.size())) std::abort();
    for (formats::Format f :
         {formats::Format::Dat, formats::Format::Ascii, formats::Format::Spe,
          formats::Format::N42_2006, formats::Format::N42_2011, formats::Format::Csv})
        roundTrip(r.spectrum, f);
}

} // namespace fuzzcheck
