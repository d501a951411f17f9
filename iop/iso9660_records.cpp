#include "iop/iso9660_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "iop/iso9660_names.h"

namespace kovu::iop::detail {

namespace {

// Writes and reads the ISO 9660 structures behind the virtual disc and path lookup. The writers
// fill buffers that the caller owns, storing numbers in both byte orders; the readers use the
// little-endian half. findIsoPath starts from the root record in the volume descriptor and
// descends one component at a time, with forEachIsoChild fetching directory sectors through the
// caller's reader and parseRecord checking each record before its fields are used.
void putBothEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
        at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// 2048 (0x0800) is stored as 00 08 08 00: little-endian first, then big-endian.
void putBothEndian16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t littleEndian32(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

void putPadded(uint8_t* at, std::string_view text, size_t width) {
    // The spaces are laid down first, so short text is padded and longer text is cut at width,
    // with no terminator in either case.
    std::memset(at, ' ', width);
    std::memcpy(at, text.data(), std::min(text.size(), width));
}

constexpr uint8_t kDirectoryFlag = 2;

// The record at offset in a directory sector; none when it does not fit the
// sector or its identifier does not fit the record.
std::optional<IsoDirectoryEntry> parseRecord(const uint8_t* sector, uint32_t offset) {
    const uint32_t length = sector[offset];
    // A length of at least 33 puts record[32], read below, inside the record. The second test
    // keeps the record from crossing the sector end.
    if (length < kIsoDirectoryRecordBase || offset + length > kIsoSectorSize) return std::nullopt;
    const uint8_t* record = sector + offset;
    const uint32_t nameLength = record[32];
    if (kIsoDirectoryRecordBase + nameLength > length) return std::nullopt;
    IsoDirectoryEntry entry;
    entry.extent = littleEndian32(record + 2);
    entry.size = littleEndian32(record + 10);
    entry.directory = (record[25] & kDirectoryFlag) != 0;
    entry.identifier.assign(reinterpret_cast<const char*>(record + 33), nameLength);
    return entry;
}

}  // namespace

void writeDirectoryRecord(uint8_t* record, uint32_t extent, uint32_t size, bool directory,
                          std::string_view identifier) {
    // The length has to fit the single byte at record[0]. An identifier of 221 bytes gives 254;
    // one of 222 gives 256, which would be stored as 0.
    const uint32_t length = directoryRecordLength(identifier.size());
    std::memset(record, 0, length);
    record[0] = static_cast<uint8_t>(length);
    putBothEndian32(record + 2, extent);
    putBothEndian32(record + 10, size);
    record[25] = directory ? kDirectoryFlag : 0;
    putBothEndian16(record + 28, 1);
    record[32] = static_cast<uint8_t>(identifier.size());
    std::memcpy(record + 33, identifier.data(), identifier.size());
}

void writePrimaryVolumeDescriptor(uint8_t* sector, uint32_t volumeSectors, uint32_t rootExtent,
                                  uint32_t rootSize) {
    std::memset(sector, 0, kIsoSectorSize);
    sector[0] = 1;
    std::memcpy(sector + 1, "CD001", 5);
    sector[6] = 1;
    putPadded(sector + 8, "ZUDEDURUDU", 32);
    putPadded(sector + 40, "KOVU VIRTUAL DISC", 32);
    putBothEndian32(sector + 80, volumeSectors);
    putBothEndian16(sector + 120, 1);
    putBothEndian16(sector + 124, 1);
    putBothEndian16(sector + 128, static_cast<uint16_t>(kIsoSectorSize));
    // The root record sits inside the descriptor, and its identifier is one zero byte, so it takes
    // 34 bytes.
    writeDirectoryRecord(sector + 156, rootExtent, rootSize, true, std::string_view("\0", 1));
    sector[881] = 1;
}

void writeVolumeTerminator(uint8_t* sector) {
    std::memset(sector, 0, kIsoSectorSize);
    sector[0] = 255;
    std::memcpy(sector + 1, "CD001", 5);
    sector[6] = 1;
}

std::optional<IsoDirectoryEntry> readIsoRoot(const IsoSectorReader& read) {
    std::vector<uint8_t> sector(kIsoSectorSize);
    if (!read(kIsoPrimaryDescriptorSector, sector.data())) return std::nullopt;
    if (sector[0] != 1 || std::memcmp(sector.data() + 1, "CD001", 5) != 0) return std::nullopt;
    auto root = parseRecord(sector.data(), 156);
    if (!root || !root->directory) return std::nullopt;
    // The zero-byte identifier from the disc is replaced by the empty name that stands for the
    // root.
    root->identifier.clear();
    return root;
}

// False means an unreadable sector or a malformed record. A visit that stops the walk still gives
// true, so the caller has to keep its own note of what it found.
bool forEachIsoChild(const IsoSectorReader& read, const IsoDirectoryEntry& directory,
                     const std::function<bool(const IsoDirectoryEntry&)>& visit) {
    if (!directory.directory) return true;
    const uint32_t bytes = std::min(directory.size, kIsoMaxDirectoryBytes);
    const uint32_t sectors = (bytes + kIsoSectorSize - 1) / kIsoSectorSize;
    std::vector<uint8_t> sector(kIsoSectorSize);
    uint32_t recordIndex = 0;
    for (uint32_t i = 0; i < sectors; ++i) {
        if (directory.extent > UINT32_MAX - i || !read(directory.extent + i, sector.data())) return false;
        // In the last sector only the bytes that belong to the directory count. A directory of
        // 5000 bytes takes 3 sectors, and the last is read up to offset 904.
        const uint32_t end = std::min(kIsoSectorSize, bytes - i * kIsoSectorSize);
        uint32_t offset = 0;
        // A length byte of 0 ends the records of this sector only; the walk goes on with the next
        // one, because records do not cross sectors.
        while (offset < end && sector[offset] != 0) {
            const auto entry = parseRecord(sector.data(), offset);
            if (!entry) return false;
            offset += sector[offset];
            // The count runs across sectors, so just the first two records of the directory are
            // skipped, whatever their identifiers are.
            if (recordIndex++ < 2) continue;  // the self and parent records
            if (!visit(*entry)) return true;
        }
    }
    return true;
}

std::optional<IsoDirectoryEntry> findIsoPath(const IsoSectorReader& read, std::string_view path) {
    auto current = readIsoRoot(read);
    if (!current) return std::nullopt;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const std::string_view component =
            path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        // Going one past the end finishes the loop after the last component. For "A/B", pos goes
        // from 0 to 2 and then to 4, beyond the size of 3.
        pos = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
        if (component.empty() || component == ".") continue;
        // A file can only be the last component: a further name below it is not found.
        if (component == ".." || !current->directory) return std::nullopt;
        const std::string wanted = normaliseName(component);
        std::optional<IsoDirectoryEntry> found;
        if (!forEachIsoChild(read, *current, [&](const IsoDirectoryEntry& child) {
                if (normaliseName(child.identifier) != wanted) return true;
                // The entry is copied because child refers to a local of the walk that is gone
                // once it returns.
                found = child;
                return false;
            })) {
            return std::nullopt;
        }
        if (!found) return std::nullopt;
        current = std::move(found);
    }
    return current;
}

}  // namespace kovu::iop::detail
