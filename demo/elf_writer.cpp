/*
 * Turns an ElfImage into the bytes of an ELF file and saves them. build() sizes a zeroed block for
 * the header and program headers, patches fields into it at fixed offsets, then appends the
 * contents of the segments in order. writeTo() calls build() and writes the result in one go.
 */
#include "demo/elf_writer.h"

#include <cstdio>

namespace {
// Low byte first. The vector must already reach past at + 1, as nothing here grows it.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kProgramHeaderSize = 32;
}  // namespace

std::vector<uint8_t> ElfImage::build() const {
    const uint32_t phoff = kHeaderSize;
    // Where the next segment's bytes will land: two segments give 52 + 2 * 32 = 116. It stays
    // equal to out.size() between rounds of the loop below, so each program header must take it
    // before the append.
    uint32_t offset = phoff + kProgramHeaderSize * uint32_t(segments.size());
    std::vector<uint8_t> out(offset, 0);

    out[0] = 0x7F; out[1] = 'E'; out[2] = 'L'; out[3] = 'F';
    out[4] = elfClass;
    out[5] = dataEncoding;
    out[6] = 1;  // EV_CURRENT
    put16(out, 16, type);
    put16(out, 18, machine);
    put32(out, 20, 1);
    put32(out, 24, entry);
    put32(out, 28, phoff);
    put32(out, 32, 0);  // no section headers
    put32(out, 36, 0);
    put16(out, 40, kHeaderSize);
    put16(out, 42, kProgramHeaderSize);
    put16(out, 44, uint16_t(segments.size()));
    put16(out, 46, 40);
    put16(out, 48, 0);
    put16(out, 50, 0);

    for (size_t i = 0; i < segments.size(); ++i) {
        const ElfSegment& s = segments[i];
        const size_t ph = phoff + kProgramHeaderSize * i;
        put32(out, ph + 0, s.type);
        put32(out, ph + 4, offset);
        put32(out, ph + 8, s.vaddr);
        put32(out, ph + 12, s.vaddr);
        put32(out, ph + 16, uint32_t(s.bytes.size()));
        put32(out, ph + 20, s.memorySize ? s.memorySize : uint32_t(s.bytes.size()));
        put32(out, ph + 24, s.flags);
        put32(out, ph + 28, 16);
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        offset += uint32_t(s.bytes.size());
    }
    return out;
}

bool ElfImage::writeTo(const std::string& path) const {
    const std::vector<uint8_t> bytes = build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that a short write still closes the file; a failure at closing also
    // returns false.
    return std::fclose(f) == 0 && ok;
}
