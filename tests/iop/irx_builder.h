/*
 * Turns lists of segments and sections into the bytes of a 32-bit little-endian ELF image. A test
 * fills an IrxBuild, with words() and addRel() making instruction and relocation bytes, and calls
 * build(), which lays out the payloads first and then writes the headers from the offsets it
 * noted. Those offsets stay in the object, so a test can overwrite a single field of the result
 * with put16 or put32.
 */
#pragma once
// A small builder of IRX files for the loader tests: an ELF header, program
// headers, section headers and their bytes, laid out one after another, with
// every field reachable so a test can break exactly one of them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vektest {

struct IrxSegment {
    uint32_t type = 1;
    uint32_t vaddr = 0;
    std::vector<uint8_t> bytes;
    uint32_t memorySize = 0;  // 0: the size of bytes
};

struct IrxSection {
    uint32_t type = 1;
    uint32_t flags = 0;
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
    uint32_t size = 0;  // 0: the size of bytes
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t addralign = 4;
    uint32_t entsize = 0;
};

struct IrxBuild {
    uint16_t type = 0xFF80;
    uint32_t entry = 0;
    std::vector<IrxSegment> segments;
    std::vector<IrxSection> sections;  // a null section comes first by itself

    // Byte offsets of the pieces in the last build, for tests that break them.
    uint32_t phoff = 0, shoff = 0;
    std::vector<uint32_t> segmentOffsets, sectionOffsets;

    std::vector<uint8_t> build() {
        std::vector<uint8_t> out(52, 0);
        // The extra one is the null section, so two sections give a count of 3; with none, count
        // and table offset are both 0.
        const uint32_t shnum = sections.empty() ? 0 : uint32_t(sections.size() + 1);
        phoff = segments.empty() ? 0 : 52;
        out.resize(52 + 32 * segments.size(), 0);
        segmentOffsets.clear();
        for (IrxSegment& s : segments) {
            // With one segment the payload starts at 52 + 32 = 84; 6 bytes end at 90 and are
            // padded to 92, while the header's file size stays 6.
            segmentOffsets.push_back(uint32_t(out.size()));
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
            while (out.size() % 4) out.push_back(0);
        }
        sectionOffsets.clear();
        for (IrxSection& s : sections) {
            sectionOffsets.push_back(uint32_t(out.size()));
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
            while (out.size() % 4) out.push_back(0);
        }
        shoff = shnum ? uint32_t(out.size()) : 0;
        out.resize(out.size() + 40 * shnum, 0);

        // Stored low byte first, so the file begins 7F 45 4C 46.
        put32(out, 0, 0x464C457F);
        out[4] = 1;
        out[5] = 1;
        out[6] = 1;
        put16(out, 16, type);
        put16(out, 18, 8);
        put32(out, 20, 1);
        put32(out, 24, entry);
        put32(out, 28, phoff);
        put32(out, 32, shoff);
        put16(out, 40, 52);
        put16(out, 42, 32);
        put16(out, 44, uint16_t(segments.size()));
        put16(out, 46, 40);
        put16(out, 48, uint16_t(shnum));
        for (size_t i = 0; i < segments.size(); ++i) {
            const IrxSegment& s = segments[i];
            const uint32_t at = 52 + 32 * uint32_t(i);
            put32(out, at + 0, s.type);
            put32(out, at + 4, segmentOffsets[i]);
            put32(out, at + 8, s.vaddr);
            put32(out, at + 12, s.vaddr);
            put32(out, at + 16, uint32_t(s.bytes.size()));
            // A memory size larger than the file size describes a zero-filled tail such as .bss.
            put32(out, at + 20, s.memorySize ? s.memorySize : uint32_t(s.bytes.size()));
            put32(out, at + 24, 7);
            put32(out, at + 28, 16);
        }
        for (size_t i = 0; i < sections.size(); ++i) {
            const IrxSection& s = sections[i];
            // Header 0 is the null section and stays all zero, so sections[0] is written as header
            // 1; section indexes in link and info must count it too.
            const uint32_t at = shoff + 40 * uint32_t(i + 1);
            put32(out, at + 4, s.type);
            put32(out, at + 8, s.flags);
            put32(out, at + 12, s.addr);
            put32(out, at + 16, sectionOffsets[i]);
            put32(out, at + 20, s.size ? s.size : uint32_t(s.bytes.size()));
            put32(out, at + 24, s.link);
            put32(out, at + 28, s.info);
            put32(out, at + 32, s.addralign);
            put32(out, at + 36, s.entsize);
        }
        return out;
    }

    static void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); }
    // Copies in the host's own byte order, which matches the file's on a little-endian host; at +
    // 4 must not pass the end of out.
    static void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); }
};

inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out(values.size() * 4);
    size_t at = 0;
    for (uint32_t v : values) {
        std::memcpy(&out[at], &v, 4);
        at += 4;
    }
    return out;
}

// One REL entry: offset, type, symbol 0.
inline void addRel(std::vector<uint8_t>& out, uint32_t offset, uint32_t type, uint32_t symbol = 0) {
    // The symbol index sits above the 8-bit type: symbol 1 with type 4 gives 0x104.
    const uint32_t info = (symbol << 8) | type;
    const size_t at = out.size();
    out.resize(at + 8);
    std::memcpy(&out[at], &offset, 4);
    std::memcpy(&out[at + 4], &info, 4);
}

}  // namespace vektest
