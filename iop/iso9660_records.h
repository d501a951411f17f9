#pragma once
// ISO 9660 as cdvdman writes and reads it: directory records and volume
// descriptors written into 2,048-byte sectors, and the lookup of a path on
// a disc given as a sector reader. The lookup stops at the end of every
// record and of every directory, so a damaged or hostile image ends it as
// not found.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovu::iop::detail {

inline constexpr uint32_t kIsoSectorSize = 2048;
inline constexpr uint32_t kIsoPrimaryDescriptorSector = 16;
inline constexpr uint32_t kIsoTerminatorSector = 17;
inline constexpr uint32_t kIsoDirectoryRecordBase = 33;

// The length of a directory record for an identifier of that many bytes:
// 33 + the length, plus 1 to make it even.
constexpr uint32_t directoryRecordLength(size_t identifierLength) {
    const uint32_t length = kIsoDirectoryRecordBase + static_cast<uint32_t>(identifierLength);
    return length + (length & 1);
}

// Writes one record at record (room for directoryRecordLength bytes).
void writeDirectoryRecord(uint8_t* record, uint32_t extent, uint32_t size, bool directory,
                          std::string_view identifier);
// The primary volume descriptor and the set terminator.
void writePrimaryVolumeDescriptor(uint8_t* sector, uint32_t volumeSectors, uint32_t rootExtent,
                                  uint32_t rootSize);
void writeVolumeTerminator(uint8_t* sector);

// One sector of a disc; false when it cannot be read.
using IsoSectorReader = std::function<bool(uint32_t sector, uint8_t* destination)>;

struct IsoDirectoryEntry {
    uint32_t extent = 0;
    uint32_t size = 0;
    bool directory = false;
    std::string identifier;  // "" for the root
};

// The root directory from the primary volume descriptor at sector 16.
std::optional<IsoDirectoryEntry> readIsoRoot(const IsoSectorReader& read);
// Calls visit for each record of a directory after its self and parent
// records, in disc order, until visit answers false. Directories are read
// up to kIsoMaxDirectoryBytes.
inline constexpr uint32_t kIsoMaxDirectoryBytes = 16u << 20;
bool forEachIsoChild(const IsoSectorReader& read, const IsoDirectoryEntry& directory,
                     const std::function<bool(const IsoDirectoryEntry&)>& visit);
// The entry at a path below the device ('/' separators; empty components and
// "." skipped, ".." not found; components and identifiers compared in their
// lookup form). An empty path gives the root.
std::optional<IsoDirectoryEntry> findIsoPath(const IsoSectorReader& read, std::string_view path);

}  // namespace kovu::iop::detail
