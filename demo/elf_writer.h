#pragma once
// Writes small 32-bit little-endian MIPS ELF executables: the demo title's
// images and the test fixtures.

#include <cstdint>
#include <string>
#include <vector>

struct ElfSegment {
    uint32_t vaddr = 0;
    std::vector<uint8_t> bytes;  // file contents of the segment
    uint32_t memorySize = 0;     // 0: same as bytes.size(); larger sizes are bss
    uint32_t flags = 5;          // PF_R | PF_X
    uint32_t type = 1;           // PT_LOAD
};

struct ElfImage {
    uint32_t entry = 0;
    uint16_t machine = 8;        // EM_MIPS
    uint8_t elfClass = 1;        // ELFCLASS32
    uint8_t dataEncoding = 1;    // ELFDATA2LSB
    uint16_t type = 2;           // ET_EXEC
    std::vector<ElfSegment> segments;

    // The file bytes: header, program headers, then each segment's bytes.
    std::vector<uint8_t> build() const;
    bool writeTo(const std::string& path) const;
};
