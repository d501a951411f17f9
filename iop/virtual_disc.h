#pragma once
// kovu::iop::detail::VirtualDisc: an ISO 9660 disc built in memory from a
// host folder. The walk is depth first in image-name order and takes only
// directories and regular files (no link is followed, so nothing outside the
// folder is reached); the directories take sectors from 20 in entry order,
// then the files; sector 16 is the primary volume descriptor and 17 the set
// terminator. Only the descriptors and directories are generated and kept;
// file data stays in the host files and is read one sector at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "iop/iso9660_records.h"

namespace kovu::iop::detail {

struct VirtualDiscEntry {
    std::string hostPath;
    std::string imageName;  // "" for the root
    uint64_t parent = 0;    // the root is its own parent
    uint8_t directory = 0;
    uint32_t firstSector = 0;
    uint32_t size = 0;
    uint32_t sectorCount = 0;
    uint64_t hostFile = 0;  // open host file handle, 0 = not open
    std::vector<uint64_t> children;  // in image-name order
};

class VirtualDisc {
public:
    static constexpr uint32_t kFirstDirectorySector = 20;
    static constexpr uint32_t kMinimumVolumeSectors = 32;

    using LogLine = std::function<void(const std::string&)>;
    // Reads length bytes of a file entry at offset; false on a failed open
    // or a short read.
    using FileReader = std::function<bool(VirtualDiscEntry& file, uint64_t offset, uint8_t* destination,
                                          size_t length)>;

    // Walks the folder and lays the disc out; false (and an empty disc) when
    // the folder is missing or a walk fails. Entries left out are logged.
    bool build(const std::string& folder, const LogLine& log);
    // Lays out a ready entry tree (entry 0 the root, children sorted):
    // sizes of directories, sectors, descriptors and directory records.
    // False when the sectors would pass 2^32.
    bool layout(std::vector<VirtualDiscEntry> entries);

    // One sector: generated, inside a file (through read), or zeros below the
    // volume size; false otherwise.
    bool readSector(uint32_t sector, uint8_t* destination, const FileReader& read);

    uint32_t volumeSectors() const { return volumeSectors_; }
    std::vector<VirtualDiscEntry>& entries() { return entries_; }
    const std::vector<VirtualDiscEntry>& entries() const { return entries_; }

    // The size of a directory holding children with these names.
    static uint32_t directorySize(const std::vector<std::string_view>& childNames);

private:
    bool scanHostFolder(const std::string& folder, uint64_t parent, const LogLine& log);
    void generateDirectory(const VirtualDiscEntry& directory);
    const VirtualDiscEntry* fileAt(uint32_t sector) const;

    std::vector<VirtualDiscEntry> entries_;
    std::vector<uint64_t> filesBySector_;  // file entries with data, by first sector
    std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> generated_;
    uint32_t volumeSectors_ = 0;
};

}  // namespace kovu::iop::detail
