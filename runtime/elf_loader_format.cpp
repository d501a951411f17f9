/*
 * Decodes ELF file and program headers into plain structs and cuts the file name from a path.
 * Magic, types and counts are passed on as read, for the caller to judge.
 */
#include "runtime/elf_loader.h"

namespace {
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

ElfFileHeader parseElfFileHeader(const uint8_t (&bytes)[kElfHeaderSize]) {
    ElfFileHeader h{};
    for (int i = 0; i < 4; ++i) h.magic[i] = bytes[i];
    h.elfClass = bytes[4];
    h.dataEncoding = bytes[5];
    h.type = le16(bytes + 16);
    h.machine = le16(bytes + 18);
    h.entry = le32(bytes + 24);
    h.programHeaderOffset = le32(bytes + 28);
    h.programHeaderEntrySize = le16(bytes + 42);
    h.programHeaderCount = le16(bytes + 44);
    return h;
}

ElfProgramHeader parseElfProgramHeader(const uint8_t (&bytes)[kElfProgramHeaderSize]) {
    ElfProgramHeader h{};
    h.type = le32(bytes + 0);
    h.offset = le32(bytes + 4);
    h.vaddr = le32(bytes + 8);
    h.fileSize = le32(bytes + 16);
    h.memorySize = le32(bytes + 20);
    h.flags = le32(bytes + 24);
    return h;
}

std::string executableFileName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    // A path ending in a separator gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
