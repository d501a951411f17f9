/*
 * Copies header fields out of raw ELF bytes at fixed offsets, and extracts and compares executable
 * names. Fields are assembled byte by byte, so neither host byte order nor alignment matters, and
 * no value is checked here.
 */
#include "runtime/elf_format.h"

#include <cctype>

ElfFileHeader parseElfFileHeader(const uint8_t (&bytes)[kElfHeaderSize]) {
    ElfFileHeader h{};
    for (int i = 0; i < 4; ++i) h.magic[i] = bytes[i];
    h.elfClass = bytes[4];
    h.dataEncoding = bytes[5];
    h.type = elfLe16(bytes + 16);
    h.machine = elfLe16(bytes + 18);
    h.entry = elfLe32(bytes + 24);
    h.programHeaderOffset = elfLe32(bytes + 28);
    h.programHeaderEntrySize = elfLe16(bytes + 42);
    h.programHeaderCount = elfLe16(bytes + 44);
    return h;
}

ElfProgramHeader parseElfProgramHeader(const uint8_t (&bytes)[kElfProgramHeaderSize]) {
    ElfProgramHeader h{};
    h.type = elfLe32(bytes + 0);
    h.offset = elfLe32(bytes + 4);
    h.vaddr = elfLe32(bytes + 8);
    // Offset 12, the physical address, is skipped.
    h.fileSize = elfLe32(bytes + 16);
    h.memorySize = elfLe32(bytes + 20);
    h.flags = elfLe32(bytes + 24);
    return h;
}

std::string executableFileName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool executableNamesMatch(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, so bytes from 0x80 up must pass
        // through unsigned char.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}
