/*
 * Turns a host folder into a sector-addressed disc image and answers reads from it. build() walks
 * the folder into a flat entry list and hands it to layout(), which sizes the directories, gives
 * out sectors and then writes the descriptor and directory sectors. Entries refer to one another
 * by index, because the vector can reallocate while the walk grows it. readSector() relies on what
 * layout() leaves behind: it tries the generated sectors first, then the sorted file list, then
 * falls back to zeros.
 */
#include "iop/virtual_disc.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "iop/iso9660_names.h"

namespace kovu::iop::detail {

namespace {

namespace fs = std::filesystem;

// A directory starts with records for itself and its parent, both with a one-byte name, so its
// children begin at this offset.
constexpr uint32_t kSelfAndParentBytes = 2 * directoryRecordLength(1);

// The offset of a record of that length placed at or after offset: a record
// never crosses a sector boundary.
uint64_t placeRecord(uint64_t offset, uint32_t length) {
    // On a sector boundary the room is a whole sector, and a record that fits exactly stays. With
    // 2,048-byte sectors, a 40-byte record at 2,040 has 8 bytes of room and moves to 2,048.
    const uint64_t room = kIsoSectorSize - offset % kIsoSectorSize;
    return length > room ? offset + room : offset;
}

// Holds a folder's child until its siblings are sorted; only then does it become an entry, so
// sibling indexes follow name order.
struct HostChild {
    std::string imageName;
    fs::path path;
    bool directory = false;
    uint64_t size = 0;
};

}  // namespace

// Must place records the same way as generateDirectory(), or the children would not fit the size
// computed here.
uint32_t VirtualDisc::directorySize(const std::vector<std::string_view>& childNames) {
    uint64_t end = kSelfAndParentBytes;
    for (const std::string_view name : childNames) {
        const uint32_t length = directoryRecordLength(name.size());
        end = placeRecord(end, length) + length;
    }
    const uint64_t rounded = std::max<uint64_t>(kIsoSectorSize, (end + kIsoSectorSize - 1) / kIsoSectorSize *
                                                                    kIsoSectorSize);
    // The cap is the largest whole number of sectors that a 32-bit size can hold, so layout() can
    // divide by the sector size without a remainder.
    return static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX / kIsoSectorSize * kIsoSectorSize));
}

bool VirtualDisc::build(const std::string& folder, const LogLine& log) {
    entries_.clear();
    generated_.clear();
    filesBySector_.clear();
    volumeSectors_ = 0;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(fs::path(folder), error)) return false;

    VirtualDiscEntry root;
    root.hostPath = folder;
    root.directory = 1;
    entries_.push_back(std::move(root));
    if (!scanHostFolder(folder, 0, log)) {
        entries_.clear();
        return false;
    }
    std::vector<VirtualDiscEntry> walked = std::move(entries_);
    if (layout(std::move(walked))) return true;
    log("[IOP] virtual disc: the files of " + folder + " pass the largest sector number");
    return false;
}

// Appends the folder's children to entries_ and links them to parent. The folder argument may
// refer to a hostPath inside entries_, so it must not be read once push_back has run.
bool VirtualDisc::scanHostFolder(const std::string& folder, uint64_t parent, const LogLine& log) {
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), error);
    if (error) return false;
    std::vector<HostChild> children;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        // The entry's own kind: a symbolic link is neither, so no link is
        // followed out of the folder.
        std::error_code kindError;
        const fs::file_status status = it->symlink_status(kindError);
        if (kindError) continue;
        const bool directory = fs::is_directory(status);
        if (!directory && !fs::is_regular_file(status)) continue;
        HostChild child;
        child.path = it->path();
        child.directory = directory;
        const std::string hostName = child.path.filename().string();
        const auto imageName = makeImageName(hostName, !directory);
        if (!imageName) {
            log("[IOP] virtual disc: left out " + child.path.string() +
                ": its name cannot be held in a directory record");
            continue;
        }
        child.imageName = *imageName;
        if (!directory) {
            std::error_code sizeError;
            child.size = fs::file_size(child.path, sizeError);
            if (sizeError) continue;
        }
        children.push_back(std::move(child));
    }
    if (error) return false;
    std::stable_sort(children.begin(), children.end(), [](const HostChild& a, const HostChild& b) {
        return compareImageNames(a.imageName, b.imageName) < 0;
    });
    for (HostChild& child : children) {
        VirtualDiscEntry entry;
        entry.hostPath = child.path.string();
        entry.imageName = std::move(child.imageName);
        entry.parent = parent;
        entry.directory = child.directory ? 1 : 0;
        // Without the clamp the cast would keep the low 32 bits, and a file of exactly 4 GiB would
        // appear empty.
        entry.size = static_cast<uint32_t>(std::min<uint64_t>(child.size, UINT32_MAX));
        const uint64_t index = entries_.size();
        entries_.push_back(std::move(entry));
        entries_[parent].children.push_back(index);
        // Recursing before the next sibling numbers a whole subtree in one run: a root holding
        // folder A (with file X) and file B gives root 0, A 1, X 2, B 3.
        if (child.directory && !scanHostFolder(entries_[index].hostPath, index, log)) return false;
    }
    return true;
}

bool VirtualDisc::layout(std::vector<VirtualDiscEntry> entries) {
    entries_ = std::move(entries);
    generated_.clear();
    filesBySector_.clear();
    volumeSectors_ = 0;
    if (entries_.empty()) return false;
    // The tree may come straight from a caller, so its indexes are checked before anything below
    // follows them.
    for (const VirtualDiscEntry& entry : entries_) {
        if (entry.parent >= entries_.size()) return false;
        for (const uint64_t child : entry.children) {
            if (child >= entries_.size()) return false;
        }
    }

    // Counted in 64 bits so that passing the 32-bit sector range is detected instead of wrapping.
    uint64_t next = kFirstDirectorySector;
    for (VirtualDiscEntry& entry : entries_) {
        if (!entry.directory) continue;
        std::vector<std::string_view> names;
        names.reserve(entry.children.size());
        for (const uint64_t child : entry.children) names.push_back(entries_[child].imageName);
        // A directory's size depends on its children's names alone, so it can be fixed before the
        // files have sectors.
        entry.size = directorySize(names);
        entry.sectorCount = entry.size / kIsoSectorSize;
        entry.firstSector = static_cast<uint32_t>(next);
        next += entry.sectorCount;
        if (next > UINT32_MAX) return false;
    }
    for (uint64_t i = 0; i < entries_.size(); ++i) {
        VirtualDiscEntry& entry = entries_[i];
        if (entry.directory) continue;
        // Rounds up in 64 bits, since a size near 4 GiB would wrap in 32. With 2,048-byte sectors,
        // 2,049 bytes take 2 sectors.
        entry.sectorCount = static_cast<uint32_t>((uint64_t(entry.size) + kIsoSectorSize - 1) / kIsoSectorSize);
        entry.firstSector = static_cast<uint32_t>(next);
        // An empty file shares its first sector with whatever follows, so it is kept out of the
        // lookup list. Sectors only grow here, which leaves the list sorted for fileAt().
        if (entry.sectorCount != 0) filesBySector_.push_back(i);
        next += entry.sectorCount;
        if (next > UINT32_MAX) return false;
    }
    volumeSectors_ = static_cast<uint32_t>(std::max<uint64_t>(next, kMinimumVolumeSectors));

    auto descriptor = std::make_unique<uint8_t[]>(kIsoSectorSize);
    writePrimaryVolumeDescriptor(descriptor.get(), volumeSectors_, entries_[0].firstSector, entries_[0].size);
    generated_[kIsoPrimaryDescriptorSector] = std::move(descriptor);
    auto terminator = std::make_unique<uint8_t[]>(kIsoSectorSize);
    writeVolumeTerminator(terminator.get());
    generated_[kIsoTerminatorSector] = std::move(terminator);
    // Directory records carry the sectors and sizes of children and parents, so this has to wait
    // until both passes are done.
    for (const VirtualDiscEntry& entry : entries_) {
        if (entry.directory) generateDirectory(entry);
    }
    return true;
}

void VirtualDisc::generateDirectory(const VirtualDiscEntry& directory) {
    std::vector<uint8_t> bytes(directory.size, 0);
    const VirtualDiscEntry& parent = entries_[directory.parent];
    // The explicit length keeps the zero byte as a one-character name; a plain literal would
    // become an empty view.
    writeDirectoryRecord(bytes.data(), directory.firstSector, directory.size, true, std::string_view("\0", 1));
    writeDirectoryRecord(bytes.data() + directoryRecordLength(1), parent.firstSector, parent.size, true, "\1");
    uint64_t offset = kSelfAndParentBytes;
    for (const uint64_t index : directory.children) {
        const VirtualDiscEntry& child = entries_[index];
        const uint32_t length = directoryRecordLength(child.imageName.size());
        // A gap skipped at the end of a sector stays zero from the vector's fill.
        offset = placeRecord(offset, length);
        if (offset + length > bytes.size()) break;  // only past the size cap of a huge directory
        writeDirectoryRecord(bytes.data() + offset, child.firstSector, child.size, child.directory != 0,
                             child.imageName);
        offset += length;
    }
    for (uint32_t i = 0; i < directory.sectorCount; ++i) {
        auto sector = std::make_unique<uint8_t[]>(kIsoSectorSize);
        std::memcpy(sector.get(), bytes.data() + uint64_t(i) * kIsoSectorSize, kIsoSectorSize);
        generated_[directory.firstSector + i] = std::move(sector);
    }
}

const VirtualDiscEntry* VirtualDisc::fileAt(uint32_t sector) const {
    // Finds the first file starting after the sector; the one before it is the only candidate.
    // With files at 21 (2 sectors) and 23 (1 sector), sector 22 yields the first, while 24 fails
    // the length test below.
    auto it = std::upper_bound(filesBySector_.begin(), filesBySector_.end(), sector,
                               [this](uint32_t s, uint64_t index) { return s < entries_[index].firstSector; });
    if (it == filesBySector_.begin()) return nullptr;
    const VirtualDiscEntry& file = entries_[*std::prev(it)];
    return sector - file.firstSector < file.sectorCount ? &file : nullptr;
}

bool VirtualDisc::readSector(uint32_t sector, uint8_t* destination, const FileReader& read) {
    if (const auto it = generated_.find(sector); it != generated_.end()) {
        std::memcpy(destination, it->second.get(), kIsoSectorSize);
        return true;
    }
    if (const VirtualDiscEntry* file = fileAt(sector)) {
        // Clearing first pads a file's last sector: with 2,048-byte sectors, a 3,000-byte file
        // reads 952 bytes into its second sector and leaves zeros after them.
        std::memset(destination, 0, kIsoSectorSize);
        const uint64_t offset = uint64_t(sector - file->firstSector) * kIsoSectorSize;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kIsoSectorSize, file->size - offset));
        // Indexes entries_ again because fileAt() returns a const pointer and the reader takes a
        // modifiable entry.
        return read(entries_[static_cast<size_t>(file - entries_.data())], offset, destination, length);
    }
    std::memset(destination, 0, kIsoSectorSize);
    return sector < volumeSectors_;
}

}  // namespace kovu::iop::detail
