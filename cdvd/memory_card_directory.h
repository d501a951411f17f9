#pragma once
// The 64-byte directory entries that sceMcGetDir writes, and the name
// pattern they are chosen by.
//
// Entry layout (little-endian): created date-time (8), modified date-time (8),
// size (4), attributes (2), reserved (10), name (32: at most 31 bytes, then
// zero bytes; byte 63 is always 0).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ps2_stubs {

inline constexpr size_t kMcDirEntrySize = 64;
inline constexpr size_t kMcDirNameBytes = 31;
inline constexpr uint16_t kMcFileAttributes = 0x8093;    // readable, writable, file, exists
inline constexpr uint16_t kMcFolderAttributes = 0x80A3;  // the same with folder for file

using McDirEntry = std::array<uint8_t, kMcDirEntrySize>;

// One entry: both date-times from secondsSinceEpoch, the size's low 32 bits
// (0 for a folder), the attributes of a file or a folder, the name cut to 31
// bytes.
McDirEntry mcFillDirEntry(std::string_view name, bool isFolder, uint64_t size, int64_t secondsSinceEpoch);

// The whole name against the whole pattern, with case: '?' takes any one
// character, '*' any run of characters (also none).
bool mcWildcardMatch(std::string_view name, std::string_view pattern);

// Appends a folder entry for name when it matches the pattern (serves "."
// and ".."); true when it did.
bool mcMatchDirPattern(std::vector<McDirEntry>& entries, std::string_view name, std::string_view pattern,
                       int64_t secondsSinceEpoch);

}  // namespace ps2_stubs
