// SPDX-License-Identifier: Apache-2.0
// Reading and writing spectrum files of every format the suite exchanges.
//
// Readers take the whole file into memory (at most kMaxFileBytes), never bound a loop with a
// count they have not checked (at most kMaxReadChannels channels), and answer bad input with a
// reason; they never throw. XML is read with QXmlStreamReader: a document type declaration is
// refused, so no entity (external or internal) is ever expanded.
#pragma once

#include "formats/spectrum.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

enum class Format {
    Dat,       // the suite's binary file: 1024-byte status header and 32-bit counts
    Ascii,     // the suite's ASCII spectrum file
    Spe,       // IAEA SPE text
    N42_2006,  // ANSI N42.42-2006 XML
    N42_2011,  // ANSI N42.42-2011 XML
    PocketXml, // the XML export of pocket CsI spectrometers (read only)
    Csv,       // channel,energy_keV,counts
    Chn,       // ORTEC CHN binary (read only)
    Cnf,       // Canberra CNF binary (read only)
};

// What the suite knows of a format, in one table that the command line and the windows share.
struct FormatInfo {
    Format format;
    std::string_view name;    // "dat", "asc", "spe", "n42-2006", "n42", "pocket-xml", "csv", ...
    std::string_view caption; // "IAEA SPE": what a window calls it
    // File name extensions without the dot, lower case; the first is the one a written file gets.
    std::span<const std::string_view> extensions;
    bool writable;
    // Whether an extension alone names this format: .n42 and .xml name the 2011 schema, so the
    // 2006 schema and the pocket XML are told only by their content.
    bool namedByExtension;
};
// Every format, in the order of `Format`.
std::span<const FormatInfo> allFormats();
const FormatInfo& formatInfo(Format f);
// The formats written for other programs: every writable one but the suite's own .dat and ASCII.
std::vector<Format> exportFormats();

// "dat", "asc", "spe", "n42-2006", "n42", "pocket-xml", "csv", "chn", "cnf".
std::string_view formatName(Format f);
// Also "n42-2011" for N42_2011. Nothing for an unknown name.
std::optional<Format> formatFromName(std::string_view name);
// From the file name's extension (.dat .asc .spe .n42 .xml .csv .txt .chn .cnf), case-insensitive;
// .n42 and .xml give the 2011 schema. Nothing for another extension.
std::optional<Format> formatFromExtension(std::string_view path);
bool canWrite(Format f);

inline constexpr std::size_t kMaxFileBytes = 256u * 1024 * 1024;
inline constexpr std::size_t kMaxReadChannels = 65536;

// One spectrum of a file that holds several.
struct SpectrumEntry {
    std::string id; // the file's identifier or a description
    std::size_t channels = 0;
    bool gamma = true;       // false for neutron and other non-gamma data
    bool background = false; // a background measurement
    std::string detector;    // the detector's name or identifier, "" when the file gives none
    std::optional<double> liveTime, realTime; // seconds, when the file gives them
};

struct ReadResult {
    bool ok = false;
    std::string error; // the reason; the caller names the file
    Format format = Format::Csv;
    Spectrum spectrum;
    std::vector<SpectrumEntry> entries; // every spectrum of the file, in file order
    std::size_t index = 0;              // 0-based index of the one read
    std::vector<std::string> notes;     // what the reader assumed
    std::vector<std::size_t> summed;    // sumSpectra(): 0-based indexes of the spectra added
};

// Guesses the format from the content, then from the file name.
Format detectFormat(std::string_view bytes, std::string_view fileName = {});

// `spectrum` is 1-based as the operator counts (0: the first gamma spectrum that is not a
// background). `format` nothing: detectFormat().
ReadResult parseSpectrum(std::string_view bytes, std::optional<Format> format = std::nullopt,
                         std::size_t spectrum = 0, std::string_view fileName = {});
ReadResult readSpectrumFile(const std::string& path, std::optional<Format> format = std::nullopt,
                            std::size_t spectrum = 0);

// The sum of a file's gamma spectra that are not backgrounds (only backgrounds: those), as one
// spectrum: refused, naming two of them, when their channel counts or calibrations differ.
// Spectra of one start (the detectors of one measurement) give the mean live time and the longest
// real time; spectra of several starts add their times and keep the earliest start. A note says
// which. `summed` lists the spectra added.
ReadResult sumSpectra(std::string_view bytes, std::optional<Format> format = std::nullopt,
                      std::string_view fileName = {});
ReadResult sumSpectrumFile(const std::string& path, std::optional<Format> format = std::nullopt);

// How closely a format keeps what it holds: the round trip compares within these.
struct Precision {
    bool times = true;           // live and real time are held
    double time = 0.0;           // seconds, absolute
    bool start = true;           // the start is held, to the second
    bool calibration = true;     // the energy calibration is held
    double energy = 0.0;         // keV, absolute, at the channels compared ...
    double coefficientRel = 0.0; // ... plus this fraction of |a|·ch² + |b|·ch + |c|
    bool title = false;          // the title is held exactly (one line, trimmed)
    bool rois = false;           // the ROI list is held
};

// What a file of one format holds of a spectrum: the spectrum reduced to it, and a sentence for
// each thing left out or changed (the channels combined or padded, a calibration the format has
// no place for, times rounded to its resolution, ...). The round trip compares against it.
struct Prepared {
    bool ok = false;
    std::string error; // the spectrum cannot be written in this format at all
    Spectrum stored;
    Precision precision;
    std::vector<std::string> notes;
};
Prepared prepareForFormat(const Spectrum& spectrum, Format format);

// The file's bytes for a prepared spectrum. Empty with `error` set when the format is read-only.
// `fileName` goes into the ASCII file's "MCA Data File" line.
std::string encodeSpectrum(const Spectrum& stored, Format format, std::string_view fileName = {},
                           std::string* error = nullptr);

// Prepares, encodes and replaces `path` (a new file renamed over the old one). `error` names the
// reason when it fails; nothing is written then.
struct WriteResult {
    bool ok = false;
    std::string error;
    Prepared prepared;
};
WriteResult writeSpectrumFile(const std::string& path, const Spectrum& spectrum, Format format);

} // namespace formats
