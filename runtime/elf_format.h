#pragma once
// The parts of a 32-bit little-endian MIPS ELF file that the loader reads: the
// format alone (the loader is PS2Runtime::loadELF, machine/elf_loader.cpp).

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kElfProgramHeaderSize = 32;
constexpr uint32_t kElfPtLoad = 1;
constexpr uint32_t kElfPfExecute = 1;

struct ElfFileHeader {
    uint8_t magic[4];
    uint8_t elfClass;      // 1 = 32-bit
    uint8_t dataEncoding;  // 1 = little-endian
    uint16_t type;         // 2 = executable
    uint16_t machine;      // 8 = MIPS
    uint32_t entry;
    uint32_t programHeaderOffset;
    uint16_t programHeaderEntrySize;
    uint16_t programHeaderCount;
};

struct ElfProgramHeader {
    uint32_t type;
    uint32_t offset;
    uint32_t vaddr;
    uint32_t fileSize;
    uint32_t memorySize;
    uint32_t flags;
};

// Little-endian fields of ELF headers and sections.
inline uint16_t elfLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t elfLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

ElfFileHeader parseElfFileHeader(const uint8_t (&bytes)[kElfHeaderSize]);
ElfProgramHeader parseElfProgramHeader(const uint8_t (&bytes)[kElfProgramHeaderSize]);

// The executable's file name: the text after the last '/' or '\', or the
// whole path when it has neither.
std::string executableFileName(std::string_view path);

// Whether two executable file names are equal once each byte is mapped to
// lower case by the C library (a longer or shorter name never matches).
bool executableNamesMatch(std::string_view a, std::string_view b);
