// SPDX-License-Identifier: Apache-2.0
#include "common/status_record.h"

#include "common/byte_order.h"
#include "common/cp932_bytes.h"

#include <algorithm>
#include <cstring>

namespace mca {

namespace {

#define FIELD(member, off, width, type)                                                            \
    StatusField {                                                                                  \
#member, off, width, FieldType::type, offsetof(McaStatus, member)                          \
    }

constexpr StatusField kFields[] = {
    FIELD(header, 0, 50, Text),
    FIELD(mcaNumber, 50, 2, Int16),
    FIELD(reserved52, 52, 2, Int16),
    FIELD(phaMemorySize, 54, 2, Int16),
    FIELD(reserved56, 56, 8, Int16),
    FIELD(energyA, 64, 4, Float32),
    FIELD(energyB, 68, 4, Float32),
    FIELD(energyC, 72, 4, Float32),
    FIELD(reserved76, 76, 4, Int16),
    FIELD(startYear, 80, 2, Int16),
    FIELD(startMonth, 82, 2, Int16),
    FIELD(startDay, 84, 2, Int16),
    FIELD(reserved86, 86, 2, Int16),
    FIELD(startHour, 88, 2, Int16),
    FIELD(startMinute, 90, 2, Int16),
    FIELD(startSecond, 92, 2, Int16),
    FIELD(roiLower, 94, 200, Int16),
    FIELD(roiUpper, 294, 200, Int16),
    FIELD(roiColour, 494, 200, Int16),
    FIELD(mode, 694, 2, Int16),
    FIELD(phaTimeUnit, 696, 2, Int16),
    FIELD(mcsDwellTime, 698, 2, Int16),
    FIELD(phaStopMode, 700, 2, Int16),
    FIELD(stopped, 702, 2, Int16),
    FIELD(presetTime, 704, 4, UInt32),
    FIELD(reserved708, 708, 4, UInt32),
    FIELD(liveTime, 712, 4, UInt32),
    FIELD(realTime, 716, 4, UInt32),
    FIELD(reservedParams, 720, 10, Int16),
    FIELD(savedVerticalScale, 730, 2, Int16),
    FIELD(reservedParam732, 732, 2, Int16),
    FIELD(reserved734, 734, 16, Int16),
    FIELD(reserved750, 750, 10, Int16),
    FIELD(roiDisplay, 760, 2, Int16),
    FIELD(frameDisplay, 762, 2, Int16),
    FIELD(autoScale, 764, 2, Int16),
    FIELD(unit, 766, 8, Text),
    FIELD(comment, 774, 64, Text),
    FIELD(peakSearch.sensitivity, 838, 4, Float32),
    FIELD(peakSearch.fwhm, 842, 14, Int16), // fwhm .. filterWidth, seven int16
    FIELD(fwhmA, 856, 4, Float32),
    FIELD(fwhmB, 860, 4, Float32),
    FIELD(mcsMode, 864, 1, Bytes),
    FIELD(lld, 865, 2, Int16),
    FIELD(uld, 867, 2, Int16),
    FIELD(zero, 869, 2, Int16),
    FIELD(serial, 871, 16, Text),
    FIELD(mcsMemorySize, 887, 2, Int16),
    FIELD(mcsTimeUnit, 889, 2, Int16),
    FIELD(mcsPresetSweeps, 891, 4, UInt32),
    FIELD(pathOption, 895, 1, Bytes),
    FIELD(helpPath, 896, 64, Text),
    FIELD(lineDisplay, 960, 1, Bytes),
    FIELD(selectedRoi, 961, 2, Int16),
    FIELD(connection, 963, 4, Bytes),
    FIELD(readInterval, 967, 4, UInt32),
    FIELD(redrawInterval, 971, 4, UInt32),
    FIELD(adcStep, 975, 2, Int16),
    FIELD(colours, 977, 11, Bytes),
    FIELD(beepOnRedraw, 988, 1, Bytes),
    FIELD(rightButton, 989, 1, Bytes),
    FIELD(clearQuick, 990, 1, Bytes),
    FIELD(logDecades, 991, 2, Int16),
    FIELD(reservedValue, 993, 8, Float64),
    FIELD(online, 1001, 1, Bytes),
    FIELD(dllLoopCount, 1002, 4, Int32),
    FIELD(imageSideFile, 1006, 1, Bytes),
    FIELD(verticalScrollBar, 1007, 1, Bytes),
    FIELD(reserved1008, 1008, 16, Bytes),
};
#undef FIELD

// The seven int16 peak-search settings are one stored field; their members must be contiguous.
static_assert(offsetof(PeakSearchSettings, filterWidth) - offsetof(PeakSearchSettings, fwhm) ==
              6 * sizeof(int16_t));

constexpr bool tableIsContiguous() {
    std::size_t next = 0;
    for (const auto& f : kFields) {
        if (f.offset != next) return false;
        next += f.width;
    }
    return next == kStatusRecordBytes;
}
static_assert(tableIsContiguous(), "status fields must cover 0..1024 without gaps");

std::size_t elementSize(FieldType t) {
    switch (t) {
    case FieldType::Text:
    case FieldType::Bytes:
        return 1;
    case FieldType::Int16:
        return 2;
    case FieldType::Int32:
    case FieldType::UInt32:
    case FieldType::Float32:
        return 4;
    case FieldType::Float64:
        return 8;
    }
    return 1;
}

void encodeElement(FieldType t, const uint8_t* src, uint8_t* dst) {
    switch (t) {
    case FieldType::Text:
    case FieldType::Bytes:
        *dst = *src;
        break;
    case FieldType::Int16:
        storeLE(dst, *reinterpret_cast<const int16_t*>(src));
        break;
    case FieldType::Int32:
        storeLE(dst, *reinterpret_cast<const int32_t*>(src));
        break;
    case FieldType::UInt32:
        storeLE(dst, *reinterpret_cast<const uint32_t*>(src));
        break;
    case FieldType::Float32:
        storeLE(dst, *reinterpret_cast<const float*>(src));
        break;
    case FieldType::Float64:
        storeLE(dst, *reinterpret_cast<const double*>(src));
        break;
    }
}

void decodeElement(FieldType t, const uint8_t* src, uint8_t* dst) {
    switch (t) {
    case FieldType::Text:
    case FieldType::Bytes:
        *dst = *src;
        break;
    case FieldType::Int16:
        *reinterpret_cast<int16_t*>(dst) = loadLE<int16_t>(src);
        break;
    case FieldType::Int32:
        *reinterpret_cast<int32_t*>(dst) = loadLE<int32_t>(src);
        break;
    case FieldType::UInt32:
        *reinterpret_cast<uint32_t*>(dst) = loadLE<uint32_t>(src);
        break;
    case FieldType::Float32:
        *reinterpret_cast<float*>(dst) = loadLE<float>(src);
        break;
    case FieldType::Float64:
        *reinterpret_cast<double*>(dst) = loadLE<double>(src);
        break;
    }
}

constexpr uint8_t kDefaultColours[kColourIndexCount] = {3, 7, 1, 1, 4, 3, 6, 1, 1, 4, 10};

} // namespace

std::span<const StatusField> statusFieldTable() {
    return kFields;
}

const StatusField* findStatusField(std::string_view name) {
    for (const auto& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

StatusBytes encodeStatus(const McaStatus& record) {
    StatusBytes out{};
    const auto* base = reinterpret_cast<const uint8_t*>(&record);
    for (const auto& f : kFields) {
        const std::size_t es = elementSize(f.type);
        for (std::size_t i = 0; i < f.width; i += es)
            encodeElement(f.type, base + f.memberOffset + i, out.data() + f.offset + i);
    }
    return out;
}

void decodeStatus(std::span<const uint8_t> bytes, McaStatus& record) {
    StatusBytes image = encodeStatus(record);
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    auto* base = reinterpret_cast<uint8_t*>(&record);
    for (const auto& f : kFields) {
        const std::size_t es = elementSize(f.type);
        for (std::size_t i = 0; i < f.width; i += es)
            decodeElement(f.type, image.data() + f.offset + i, base + f.memberOffset + i);
    }
}

McaStatus defaultStatus(std::string_view helpPath) {
    McaStatus r{};
    setFieldText(r.header, "Quellbrook Analytic Corp");
    r.mcaNumber = 1;
    r.phaMemorySize = 4096;
    r.energyA = 0.0f;
    r.energyB = 0.5f;
    r.energyC = 0.0f;
    for (int n = 1; n < kRoiTableSize; ++n) r.roiColour[n] = static_cast<int16_t>((n - 1) % 7);
    r.mode = kModePha;
    r.phaTimeUnit = 6;
    r.mcsDwellTime = 100;
    r.phaStopMode = 1;
    r.stopped = 0;
    r.presetTime = 1000;
    const int16_t params[5] = {8, 300, 512, 256, 2};
    std::copy(std::begin(params), std::end(params), r.reservedParams);
    r.savedVerticalScale = 99;
    r.reservedParam732 = 100;
    r.reserved750[3] = 4096;
    r.roiDisplay = 1;
    r.frameDisplay = 1;
    r.autoScale = 1;
    setFieldText(r.unit, "keV");
    setFieldText(r.comment, "Nubo:");
    r.peakSearch =
        PeakSearchSettings{3.0f, 5, 20, static_cast<int16_t>(r.phaMemorySize - 6), 2, 100, 1, 3};
    resetDisplayFields(r);
    setFieldText(r.helpPath, helpPath);
    // A new record differs from a reset one in two flags: both start as byte 0.
    r.clearQuick = 0;
    r.online = 0;
    return r;
}

void resetDisplayFields(McaStatus& r) {
    r.mcsMode = '0';
    r.lld = 300;
    r.uld = 4000;
    r.zero = 2770;
    setFieldText(r.serial, "0000");
    r.mcsMemorySize = 4096;
    r.mcsTimeUnit = 6;
    r.mcsPresetSweeps = 100;
    r.pathOption = '0';
    setFieldText(r.helpPath, "");
    r.lineDisplay = '0';
    r.selectedRoi = 1;
    std::memcpy(r.connection, "0000", 4);
    r.readInterval = 800;
    r.redrawInterval = 1000;
    r.adcStep = 1;
    std::memcpy(r.colours, kDefaultColours, sizeof kDefaultColours);
    r.beepOnRedraw = '0';
    r.rightButton = '0';
    r.clearQuick = '0';
    r.logDecades = 6;
    r.reservedValue = 3.0;
    r.online = '0';
    r.dllLoopCount = 16;
    r.imageSideFile = '0';
    r.verticalScrollBar = '0';
}

std::string fieldText(const char* field, std::size_t width) {
    const void* nul = std::memchr(field, 0, width);
    const std::size_t len = nul ? static_cast<const char*>(nul) - field : width;
    return std::string(field, len);
}

void setFieldText(char* field, std::size_t width, std::string_view bytes) {
    if (width == 0) return;
    const std::size_t len = cp932CutLength(bytes, width - 1);
    std::memset(field, 0, width);
    if (len > 0) std::memcpy(field, bytes.data(), len);
}

std::size_t cp932CutLength(std::string_view bytes, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < bytes.size() && i < maxBytes) {
        const std::size_t step = isCp932LeadByte(static_cast<uint8_t>(bytes[i])) ? 2 : 1;
        if (i + step > maxBytes || i + step > bytes.size()) break;
        i += step;
    }
    return i;
}

int16_t phaMemorySizeCode(int value) {
    static constexpr int sizes[] = {1024, 2048, 4096, 8192};
    if (value >= 0 && value <= 3) return static_cast<int16_t>(sizes[value]);
    for (int i = 0; i < 4; ++i)
        if (value == sizes[i]) return static_cast<int16_t>(i);
    return -1;
}

int16_t smallMemorySizeCode(int value) {
    static constexpr int sizes[] = {64, 128, 256, 512};
    if (value >= 0 && value <= 3) return static_cast<int16_t>(sizes[value]);
    for (int i = 0; i < 4; ++i)
        if (value == sizes[i]) return static_cast<int16_t>(i);
    return -1;
}

std::string_view timeUnitText(int index) {
    static constexpr std::string_view units[] = {"1μs",   "10μs", "100μs", "1ms", "10ms",
                                                 "100ms", "1sec", "10sec", "EXT"};
    if (index < 0 || index > 8) return {};
    return units[index];
}

} // namespace mca
