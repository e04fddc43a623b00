// SPDX-License-Identifier: Apache-2.0
#include "core/settings_file.h"

#include "common/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace polymon {

ModuleBlock defaultBlock(const std::string& startupFolder) {
    ModuleBlock b;
    std::memset(&b, 0, sizeof b);
    setBlockSaveFolder(b, startupFolder);
    setBlockBaseName(b, "NONAME");
    setBlockComment(b, "nubo:");
    b.connectAtStart = '0';
    return b;
}

std::string blockSaveFolder(const ModuleBlock& block) {
    return mca::fieldText(block.saveFolder);
}
std::string blockBaseName(const ModuleBlock& block) {
    return mca::fieldText(block.baseName);
}
std::string blockComment(const ModuleBlock& block) {
    return mca::fieldText(block.comment);
}
void setBlockSaveFolder(ModuleBlock& block, const std::string& bytes) {
    mca::setFieldText(block.saveFolder, bytes);
}
void setBlockBaseName(ModuleBlock& block, const std::string& bytes) {
    mca::setFieldText(block.baseName, bytes);
}
void setBlockComment(ModuleBlock& block, const std::string& bytes) {
    mca::setFieldText(block.comment, bytes);
}

std::vector<uint8_t> encodeSettings(const mca::McaStatus& record0, const ModuleBlocks& blocks) {
    std::vector<uint8_t> out;
    out.reserve(kSettingsFileBytes);
    const mca::StatusBytes head = mca::encodeStatus(record0);
    out.insert(out.end(), head.begin(), head.end());
    for (const ModuleBlock& b : blocks) {
        // The block is all bytes (text and flag characters), so its memory is its stored form.
        const auto* p = reinterpret_cast<const uint8_t*>(&b);
        out.insert(out.end(), p, p + kBlockBytes);
    }
    return out;
}

void decodeSettings(std::span<const uint8_t> bytes, mca::McaStatus& record0, ModuleBlocks& blocks) {
    const std::size_t head = std::min(bytes.size(), mca::kStatusRecordBytes);
    if (head > 0) mca::decodeStatus(bytes.first(head), record0);
    std::size_t at = mca::kStatusRecordBytes;
    for (ModuleBlock& b : blocks) {
        if (at >= bytes.size()) break;
        const std::size_t n = std::min(kBlockBytes, bytes.size() - at);
        std::memcpy(&b, bytes.data() + at, n);
        at += kBlockBytes;
    }
}

SettingsLoadResult loadSettingsFile(const std::string& path, mca::McaStatus& record0,
                                    ModuleBlocks& blocks) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SettingsLoadResult::Missing;
    mca::DataFile file = mca::DataFile::open(path, 'R');
    if (!file.valid()) return SettingsLoadResult::OpenFailed;
    std::vector<uint8_t> bytes(kSettingsFileBytes);
    const long n = file.read(bytes);
    if (n < 0) return SettingsLoadResult::OpenFailed;
    bytes.resize(static_cast<std::size_t>(n));
    decodeSettings(bytes, record0, blocks);
    return SettingsLoadResult::Loaded;
}

int saveSettingsFile(const std::string& path, const mca::McaStatus& record0,
                     const ModuleBlocks& blocks) {
    // As the setup files: an existing file is written in place over its bytes; a missing one is
    // created, and removed again when it did not get all its bytes, so that a failed save (a
    // full disk) never leaves a file shorter than before, which would load as the defaults.
    bool created = false;
    mca::DataFile file = mca::DataFile::open(path, 'W');
    if (!file.valid() && file.error() == ENOENT) {
        file = mca::DataFile::open(path, 'N');
        created = file.valid();
    }
    if (!file.valid()) return -2;
    const std::vector<uint8_t> bytes = encodeSettings(record0, blocks);
    if (!(file.reserve(bytes.size()) && file.write(bytes) && file.close())) {
        if (created) ::unlink(path.c_str());
        return -2;
    }
    return 0;
}

} // namespace polymon
