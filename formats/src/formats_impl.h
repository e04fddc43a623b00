// SPDX-License-Identifier: Apache-2.0
// The readers and writers of each format, behind spectrum_io.h.
#pragma once

#include "formats/spectrum_io.h"

#include <string>
#include <string_view>

namespace formats::detail {

ReadResult parseDat(std::string_view bytes);
ReadResult parseAscii(std::string_view bytes);
ReadResult parseSpe(std::string_view bytes);
ReadResult parseCsv(std::string_view bytes);
ReadResult parseChn(std::string_view bytes);
ReadResult parseCnf(std::string_view bytes);
// N42 2006, N42 2011 and the pocket spectrometer XML; `spectrum` as in parseSpectrum().
ReadResult parseXml(std::string_view bytes, std::size_t spectrum);
// Which XML schema the root element names; nothing when the text is not one of them.
std::optional<Format> xmlFormat(std::string_view bytes);

std::string encodeDat(const Spectrum& s);
std::string encodeAscii(const Spectrum& s, std::string_view fileName);
std::string encodeSpe(const Spectrum& s);
std::string encodeN42(const Spectrum& s, bool schema2011);
std::string encodeCsv(const Spectrum& s);
// Why the energy column that encodeCsv writes for `cal` over `channels` channels would not read
// back as a calibration within `tolerance` keV at the first, middle and last channel (it does
// not rise, it is not finite, ...), "" when it would.
std::string csvCalibrationProblem(const Calibration& cal, std::size_t channels, double tolerance);

ReadResult failure(Format f, std::string reason);
// The entry of a file that holds one gamma spectrum.
inline SpectrumEntry singleEntry(std::size_t channels) {
    SpectrumEntry e;
    e.id = "spectrum";
    e.channels = channels;
    return e;
}

} // namespace formats::detail
