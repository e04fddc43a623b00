// SPDX-License-Identifier: Apache-2.0
// The MCA status record: measurement settings, results and display settings of one spectrum.
//
// The same 1024-byte packed layout is the module's setup file, the header of the binary spectrum
// file and of the remote temporary file. In memory the record uses natural alignment; the file
// layout is produced field by field from one table (statusFieldTable()), which drives reading,
// writing and the tests. Text fields hold code page 932 bytes, NUL-terminated within their width
// when shorter than it. Flag characters hold the characters '0' and '1'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mca {

inline constexpr std::size_t kStatusRecordBytes = 1024;
inline constexpr int kRoiTableSize = 100; // index 0 is not a region; ROIs are 1..99
inline constexpr int kColourIndexCount = 11;
inline constexpr int kMaxChannels = 8192;

// Measurement modes of the record.
inline constexpr int16_t kModePha = 1;
inline constexpr int16_t kModeMcs = 2;

// Peak-search settings as stored in the record (offsets 838..855).
struct PeakSearchSettings {
    float sensitivity;    // 3.0
    int16_t fwhm;         // estimated FWHM in channels, 5
    int16_t startChannel; // "Low Ch", 20
    int16_t stopLimit;    // "High Ch", PHA memory size - 6
    int16_t recognized;   // recognized channels, 2
    int16_t maxPeaks;     // 100
    int16_t reserved;     // 1, not read
    int16_t filterWidth;  // 3
};

struct McaStatus {
    char header[50];
    int16_t mcaNumber;
    int16_t reserved52;
    int16_t phaMemorySize;
    int16_t reserved56[4];
    float energyA; // energy = a*ch^2 + b*ch + c
    float energyB;
    float energyC;
    int16_t reserved76[2];
    int16_t startYear, startMonth, startDay;
    int16_t reserved86; // not written by the date stamp
    int16_t startHour, startMinute, startSecond;
    int16_t roiLower[kRoiTableSize];
    int16_t roiUpper[kRoiTableSize];
    int16_t roiColour[kRoiTableSize];
    int16_t mode;        // 1 = PHA, 2 = MCS (3 = ROI MCS in older files)
    int16_t phaTimeUnit; // index into the time-unit list
    int16_t mcsDwellTime;
    int16_t phaStopMode; // 0 = real time, 1 = live time
    int16_t stopped;     // 1 = stopped, 0 = acquiring
    uint32_t presetTime; // PHA time units
    uint32_t reserved708;
    uint32_t liveTime; // PHA time units
    uint32_t realTime;
    int16_t reservedParams[5];
    int16_t savedVerticalScale; // full-scale step - 17 in linear scale, 99 in log scale
    int16_t reservedParam732;
    int16_t reserved734[8];
    int16_t reserved750[5];
    int16_t roiDisplay;
    int16_t frameDisplay;
    int16_t autoScale;
    char unit[8];
    char comment[64];
    PeakSearchSettings peakSearch;
    float fwhmA; // FWHM = A*sqrt(E) + B
    float fwhmB;
    char mcsMode; // '0' = MCSS, '1' = MCSR; anything else marks an older layout
    int16_t lld, uld, zero;
    char serial[16];
    int16_t mcsMemorySize;
    int16_t mcsTimeUnit;
    uint32_t mcsPresetSweeps;
    char pathOption;
    char helpPath[64];
    char lineDisplay;
    int16_t selectedRoi;
    char connection[4];      // second character '1' while the device is open
    uint32_t readInterval;   // ms
    uint32_t redrawInterval; // ms
    int16_t adcStep;
    uint8_t colours[kColourIndexCount];
    char beepOnRedraw;
    char rightButton;
    char clearQuick;
    int16_t logDecades;
    double reservedValue;
    char online;
    int32_t dllLoopCount;
    char imageSideFile;
    char verticalScrollBar;
    uint8_t reserved1008[16];
};

// Field types of the stored layout. Arrays are given by the width: a field of width 200 and
// type Int16 is 100 little-endian int16 values.
enum class FieldType { Text, Bytes, Int16, Int32, UInt32, Float32, Float64 };

struct StatusField {
    const char* name;
    std::size_t offset; // in the stored 1024 bytes
    std::size_t width;  // in bytes
    FieldType type;
    std::size_t memberOffset; // offsetof(McaStatus, ...)
};

// Every field in stored order; the offsets are contiguous from 0 to 1024.
std::span<const StatusField> statusFieldTable();
const StatusField* findStatusField(std::string_view name);

using StatusBytes = std::array<uint8_t, kStatusRecordBytes>;

// Stored form of a record.
StatusBytes encodeStatus(const McaStatus& record);
// Replaces the fields that `bytes` covers. Bytes beyond `bytes.size()` (for a short file) keep
// the record's values: the record is encoded, overlaid with `bytes`, and decoded, so a field cut
// by the end of the data takes the bytes that are there and keeps the rest.
void decodeStatus(std::span<const uint8_t> bytes, McaStatus& record);

// The record every new setup file starts from. `helpPath` is the program's start-up folder
// (code page 932 bytes, cut to 63).
McaStatus defaultStatus(std::string_view helpPath = {});

// Resets the fields from the MCS mode (offset 864) to the end of the record, as for a spectrum
// file with an older header layout. ROI table, mode, sizes, presets, times and comment stay.
void resetDisplayFields(McaStatus& record);

// Fixed-width text fields: read up to the first NUL or the width; write cut to width - 1 bytes
// (or the full width when `terminated` is false) and zero-filled.
std::string fieldText(const char* field, std::size_t width);
void setFieldText(char* field, std::size_t width, std::string_view bytes);
template <std::size_t N> std::string fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}
template <std::size_t N> void setFieldText(char (&field)[N], std::string_view bytes) {
    setFieldText(field, N, bytes);
}

// Memory-size codes: 0..3 <-> 1024, 2048, 4096, 8192 (PHA) or 64, 128, 256, 512 (small);
// anything else gives -1.
int16_t phaMemorySizeCode(int value);
int16_t smallMemorySizeCode(int value);

// Time-unit list, index 0..8; an index outside it gives an empty text.
std::string_view timeUnitText(int index); // UTF-8

} // namespace mca
