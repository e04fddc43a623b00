// SPDX-License-Identifier: Apache-2.0
#include "common/spectrum_file.h"

#include "common/byte_order.h"
#include "common/paths.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace mca {

bool isUsableChannelCount(long long n, int smallest) {
    return n >= smallest && n <= kMaxChannels && (n & (n - 1)) == 0;
}

int spectrumChannelCount(const McaStatus& r, SizeField rule) {
    switch (rule) {
    case SizeField::ByMode:
        return r.mode == kModePha ? r.phaMemorySize : r.mcsMemorySize;
    case SizeField::Pha:
        return r.phaMemorySize;
    case SizeField::McsWhenMode2:
        return r.mode == kModeMcs ? r.mcsMemorySize : r.phaMemorySize;
    }
    return r.phaMemorySize;
}

bool hasCurrentLayout(const McaStatus& r) {
    return r.mcsMode == '0' || r.mcsMode == '1';
}

bool SpectrumFileReader::open(const std::string& path) {
    file_ = DataFile::open(path, 'R');
    return file_.valid();
}

std::size_t SpectrumFileReader::readHeader(McaStatus& record, std::size_t keepBytes) {
    StatusBytes bytes{};
    const long n = file_.read(bytes);
    if (n <= 0) return 0;
    const std::size_t kept = std::min(static_cast<std::size_t>(n), keepBytes);
    decodeStatus(std::span<const uint8_t>(bytes.data(), kept), record);
    return static_cast<std::size_t>(n);
}

std::size_t SpectrumFileReader::readCounts(std::span<int32_t> counts, int n) {
    const std::size_t want = std::min<std::size_t>(counts.size(), n > 0 ? n : 0);
    std::vector<uint8_t> bytes(want * 4);
    // Start from the current values so that a channel cut by the end of the file keeps the
    // bytes the file does not have.
    for (std::size_t i = 0; i < want; ++i) storeLE(bytes.data() + 4 * i, counts[i]);
    const long got = file_.read(bytes);
    if (got <= 0) return 0;
    const std::size_t covered = (static_cast<std::size_t>(got) + 3) / 4;
    for (std::size_t i = 0; i < covered; ++i) counts[i] = loadLE<int32_t>(bytes.data() + 4 * i);
    return static_cast<std::size_t>(got) / 4;
}

SpectrumRead readSpectrumFile(const std::string& path, McaStatus& record,
                              std::span<int32_t, kMaxChannels> counts,
                              const SpectrumReadRules& rules) {
    SpectrumRead out;
    SpectrumFileReader reader;
    if (!reader.open(path)) return out;

    McaStatus header = record;
    if (reader.readHeader(header) < rules.minimumHeaderBytes) {
        out.result = kSpectrumShortHeader;
        return out;
    }
    if (rules.resetOlderLayout && !hasCurrentLayout(header)) {
        out.olderLayout = true;
        resetDisplayFields(header);
    }
    out.channels = spectrumChannelCount(header, rules.sizeField);
    if (!isUsableChannelCount(out.channels, rules.smallestChannelCount)) {
        out.result = kSpectrumUnusableSize;
        return out;
    }
    auto data = std::make_unique<int32_t[]>(kMaxChannels); // zeroed
    if (!rules.clearCounts) std::copy(counts.begin(), counts.end(), data.get());
    reader.readCounts(std::span<int32_t>(data.get(), kMaxChannels), out.channels);

    record = header;
    std::copy_n(data.get(), kMaxChannels, counts.begin());
    out.result = kSpectrumRead;
    return out;
}

std::vector<uint8_t> encodeSpectrumFile(const McaStatus& record, std::span<const int32_t> counts,
                                        int n) {
    if (!isUsableChannelCount(n) || counts.size() < static_cast<std::size_t>(n)) return {};
    std::vector<uint8_t> bytes(kStatusRecordBytes + 4 * static_cast<std::size_t>(n));
    const StatusBytes header = encodeStatus(record);
    std::copy(header.begin(), header.end(), bytes.begin());
    for (int i = 0; i < n; ++i) storeLE(bytes.data() + kStatusRecordBytes + 4 * i, counts[i]);
    return bytes;
}

SpectrumWrite writeSpectrumFile(std::string_view name, McaStatus& record,
                                std::span<const int32_t> counts, int16_t savedVerticalScale) {
    SpectrumWrite out;
    out.path = withDefaultExtension(name, ".dat");
    const int n = spectrumChannelCount(record);
    if (!isUsableChannelCount(n) || counts.size() < static_cast<std::size_t>(n)) {
        out.result = kSpectrumWriteUnusableSize;
        return out;
    }
    DataFile file = DataFile::open(out.path, 'C');
    if (!file.valid()) {
        out.error = file.error();
        return out;
    }
    record.savedVerticalScale = savedVerticalScale;
    const std::vector<uint8_t> bytes = encodeSpectrumFile(record, counts, n);
    // The room first: on a full disk nothing of the previous file is overwritten.
    if (!file.reserve(bytes.size()) || !file.write(bytes) || !file.close()) {
        out.result = kSpectrumWriteFailed;
        out.error = file.error();
        return out;
    }
    out.result = kSpectrumWritten;
    return out;
}

} // namespace mca
