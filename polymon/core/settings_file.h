// SPDX-License-Identifier: Apache-2.0
// The controller's settings file "Polymon.INF": record 0 in the 1024-byte stored form of the
// setup file, then 19 module blocks of 512 bytes, 10752 bytes in all.
#pragma once

#include "common/status_record.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace polymon {

inline constexpr int kRecordCount = 19; // record 0 = the controller, 1..18 = modules
inline constexpr int kLastModule = 18;
inline constexpr int kPanelModules = 16; // modules with a label in the main window
inline constexpr std::size_t kBlockBytes = 512;
inline constexpr std::size_t kSettingsFileBytes =
    mca::kStatusRecordBytes + kRecordCount * kBlockBytes; // 10752

// One module block, in its stored order. Text fields hold code page 932 bytes and are read
// within their width even without a terminating NUL.
struct ModuleBlock {
    char saveFolder[128]; // at most 127 bytes; empty = the start-up folder
    char baseName[16];    // block 0 only: base name of the saved files, at most 15 bytes
    char comment[64];     // file comment, at most 63 bytes
    char connectAtStart;  // '1' when the module was connected at the last exit
    uint8_t unused[303];  // kept as read
};
static_assert(sizeof(ModuleBlock) == kBlockBytes);

using ModuleBlocks = std::array<ModuleBlock, kRecordCount>;

// The block every module starts with: the start-up folder (cut to 127 bytes), "NONAME",
// "nubo:", not connected at start.
ModuleBlock defaultBlock(const std::string& startupFolder);

std::string blockSaveFolder(const ModuleBlock& block);
std::string blockBaseName(const ModuleBlock& block);
std::string blockComment(const ModuleBlock& block);
void setBlockSaveFolder(ModuleBlock& block, const std::string& bytes); // cut to 127
void setBlockBaseName(ModuleBlock& block, const std::string& bytes);   // cut to 15
void setBlockComment(ModuleBlock& block, const std::string& bytes);    // cut to 63

// The 10752 bytes of the file.
std::vector<uint8_t> encodeSettings(const mca::McaStatus& record0, const ModuleBlocks& blocks);
// Replaces what `bytes` covers: a short file fills only the fields it has bytes for (a field
// cut by the end takes the bytes that are there); bytes past 10752 are ignored.
void decodeSettings(std::span<const uint8_t> bytes, mca::McaStatus& record0, ModuleBlocks& blocks);

enum class SettingsLoadResult { Loaded, Missing, OpenFailed };
// Reads the file over record 0 and the blocks; unchanged on Missing and OpenFailed.
SettingsLoadResult loadSettingsFile(const std::string& path, mca::McaStatus& record0,
                                    ModuleBlocks& blocks);
// Writes the 10752 bytes in place from the start (created when missing, never truncated).
// 0 on success, -2 when the file could not be opened or written.
int saveSettingsFile(const std::string& path, const mca::McaStatus& record0,
                     const ModuleBlocks& blocks);

} // namespace polymon
