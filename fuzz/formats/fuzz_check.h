// What every exchange-format reader promises on any input: a result or a reason, a bounded
// spectrum, and a spectrum that its own writers take.
#pragma once

#include "formats/spectrum_io.h"

#include <cstdlib>

namespace fuzzcheck {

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
    // What was read encodes again (the writers must take any spectrum a reader gives).
    const formats::Prepared p = formats::prepareForFormat(r.spectrum, formats::Format::Spe);
    if (p.ok && formats::encodeSpectrum(p.stored, formats::Format::Spe).empty()) std::abort();
}

} // namespace fuzzcheck
