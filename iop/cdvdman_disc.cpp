// cdvdman's disc: which disc serves the run, sector reads into IOP memory,
// the virtual disc's sectors from the host files, and the file search.

#include <cstring>
#include <vector>

#include "iop/cdvdman.h"
#include "iop/host.h"
#include "iop/memory.h"
#include "iop/iso9660_names.h"
#include "iop/iso9660_records.h"
#include "runtime/guest_path.h"

namespace kovu::iop::detail {

// A handle of 0 means not open. Each one is zeroed after closing, so a second call, such as the
// destructor's after a reset, closes nothing twice.
void IopCdvdman::closeHostFiles() {
    if (imageFile_ != 0) host_.closeHostFile(imageFile_);
    imageFile_ = 0;
    for (VirtualDiscEntry& entry : disc_.entries()) {
        if (entry.hostFile != 0) host_.closeHostFile(entry.hostFile);
        entry.hostFile = 0;
    }
}

// The choice holds until reset. An image that fails to open also settles it, so the warning
// appears once and later reads do not try the image again.
IopCdvdman::Source IopCdvdman::source() {
    if (source_ != Source::Undecided) return source_;
    const std::string image = host_.hostPath(kHostPathDiscImage);
    if (!image.empty()) {
        imageFile_ = host_.openHostFile(image);
        if (imageFile_ != 0) return source_ = Source::Image;
        host_.log(kIopLogWarning, "[IOP] cdvdman: the disc image " + image +
                                      " cannot be opened; the loose disc files serve this run");
    }
    return source_ = Source::Virtual;
}

VirtualDisc* IopCdvdman::virtualDisc() {
    if (!virtualAttempted_) {
        // Set before building, so a failed build is not repeated, with its log lines, for every
        // sector asked for.
        virtualAttempted_ = true;
        virtualBuilt_ = disc_.build(host_.hostPath(kHostPathDiscFiles),
                                    [this](const std::string& line) { host_.log(kIopLogWarning, line); });
    }
    return virtualBuilt_ ? &disc_ : nullptr;
}

bool IopCdvdman::readVirtualSector(uint32_t sector, uint8_t* destination) {
    VirtualDisc* disc = virtualDisc();
    if (!disc) return false;
    return disc->readSector(sector, destination,
                            [this](VirtualDiscEntry& file, uint64_t offset, uint8_t* out, size_t length) {
                                // A file is opened at its first read and stays open in its entry
                                // until closeHostFiles. If opening fails the handle stays 0, and
                                // the next read tries again.
                                if (file.hostFile == 0) file.hostFile = host_.openHostFile(file.hostPath);
                                if (file.hostFile == 0) return false;
                                size_t count = 0;
                                return host_.readHostFile(file.hostFile, offset, out, length, count) &&
                                       count == length;
                            });
}

bool IopCdvdman::readDiscSector(uint32_t sector, uint8_t* destination) {
    if (source() == Source::Virtual) return readVirtualSector(sector, destination);
    size_t count = 0;
    // The sector is widened before multiplying: with 2048-byte sectors, sector 2097152 starts at 4
    // GiB, which 32 bits cannot hold. A short read counts as a failure.
    return host_.readHostFile(imageFile_, uint64_t(sector) * kIsoSectorSize, destination, kIsoSectorSize,
                              count) &&
           count == kIsoSectorSize;
}

bool IopCdvdman::readSectors(uint32_t first, uint32_t count, uint32_t buffer) {
    if (count == 0) {
        error_ = 0;
        return true;
    }
    const uint32_t bytes = count * kIsoSectorSize;
    // The count is tested first, so a product that wrapped around in 32 bits for a huge count is
    // never used for the range checks.
    if (count > kMaxReadSectors || !IopMemory::inRam(IopMemory::physicalAddress(buffer), bytes) ||
        !memory_.isWritten(buffer, bytes)) {
        error_ = kReadError;
        return false;
    }
    // The data is gathered here first, so a read that fails halfway leaves the IOP buffer
    // untouched.
    std::vector<uint8_t> data(bytes);
    bool read = true;
    if (source() == Source::Image) {
        size_t got = 0;
        read = host_.readHostFile(imageFile_, uint64_t(first) * kIsoSectorSize, data.data(), bytes, got) &&
               got == bytes;
    } else {
        for (uint32_t i = 0; i < count && read; ++i) {
            // Stops before the sector number wraps: with first at 0xFFFFFFFF, i = 1 fails here
            // instead of reading sector 0.
            read = first <= UINT32_MAX - i && readVirtualSector(first + i, data.data() + uint64_t(i) * kIsoSectorSize);
        }
    }
    if (!read || !memory_.writeBlock(buffer, data.data(), bytes)) {
        error_ = kReadError;
        return false;
    }
    error_ = 0;
    return true;
}

// The 32-byte record holds the start sector at 0, the size at 4, the name at 8 and the directory
// mark at 24; the rest is zero. On failure nothing is written, and error_ is not changed in either
// case.
bool IopCdvdman::searchFile(uint32_t record, uint32_t pathAddress) {
    if (record == 0 || pathAddress == 0) return false;
    const GuestPath parsed = parseGuestPath(memory_.readString(pathAddress, kMaxSearchPath));
    if (parsed.kind != kGuestPathDisc) return false;
    // Directories are read through the same disc choice as sector reads, so the extent found fits
    // later reads.
    const auto entry =
        findIsoPath([this](uint32_t sector, uint8_t* out) { return readDiscSector(sector, out); }, parsed.path);
    if (!entry) return false;
    uint8_t bytes[32] = {};
    std::memcpy(bytes, &entry->extent, 4);
    std::memcpy(bytes + 4, &entry->size, 4);
    const std::string name = normaliseName(entry->identifier);
    // At most 16 characters are copied, up to byte 23, so a long name cannot run into the mark at
    // 24. A shorter one is followed by zeros.
    std::memcpy(bytes + 8, name.data(), std::min<size_t>(name.size(), 16));
    bytes[24] = entry->directory ? 2 : 0;
    for (uint32_t i = 0; i < sizeof(bytes); ++i) memory_.write8(record + i, bytes[i]);
    return true;
}

}  // namespace kovu::iop::detail
