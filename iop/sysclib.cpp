// sysclib: the export table, the memory functions and the clamp.

#include "iop/sysclib.h"

#include <algorithm>
#include <vector>

#include "iop/memory.h"

namespace kovu::iop::detail {

namespace {

// Maps just the ASCII letters, whatever the host's locale: 0x61 becomes 0x41, while 0xE4 passes
// unchanged.
char asciiUpper(uint32_t c) { return static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c); }
char asciiLower(uint32_t c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

}  // namespace

// The range is judged by its physical address: at 0x1FFFF0 in RAM a length of 0x40 is cut to 0x10,
// because the 2 MB end at 0x200000. An address outside RAM and scratchpad has no end to measure
// against, so there just the length is capped.
uint32_t IopSysclib::clampRange(uint32_t address, uint32_t length) {
    const uint32_t p = IopMemory::physicalAddress(address);
    if (p < IopMemory::kRamSize) return std::min(length, IopMemory::kRamSize - p);
    const uint32_t scratchpadEnd = IopMemory::kScratchpadBase + IopMemory::kScratchpadSize;
    if (p >= IopMemory::kScratchpadBase && p < scratchpadEnd) return std::min(length, scratchpadEnd - p);
    return std::min(length, IopMemory::kRamSize);
}

// Lengths are clamped before the loops, and where two ranges take part the shorter clamped length
// counts for both. An index without a case gives 0.
uint32_t IopSysclib::memoryFunction(uint32_t exportIndex, uint32_t a0, uint32_t a1, uint32_t a2) {
    switch (exportIndex) {
    case 10: {  // memchr
        const uint32_t n = clampRange(a0, a2);
        for (uint32_t i = 0; i < n; ++i) {
            if (memory_.read8(a0 + i) == (a1 & 0xFF)) return a0 + i;
        }
        return 0;
    }
    case 11:
    case 15: {  // memcmp
        const uint32_t n = std::min(clampRange(a0, a2), clampRange(a1, a2));
        for (uint32_t i = 0; i < n; ++i) {
            const int a = memory_.read8(a0 + i);
            const int b = memory_.read8(a1 + i);
            // The first differing pair decides, as a signed difference: 0x10 against 0x12 gives
            // 0xFFFFFFFE, which the caller reads as -2.
            if (a != b) return static_cast<uint32_t>(a - b);
        }
        return 0;
    }
    case 12: {  // memcpy
        const uint32_t n = std::min(clampRange(a0, a2), clampRange(a1, a2));
        // Copies upwards one byte at a time, so overlap shows: copying 1 2 3 to the address one
        // byte further on writes 1 1 1. Case 13 goes through a buffer and writes 1 2 3.
        for (uint32_t i = 0; i < n; ++i) memory_.write8(a0 + i, memory_.read8(a1 + i));
        return a0;
    }
    case 13: {  // memmove: all bytes read first
        const uint32_t n = std::min(clampRange(a0, a2), clampRange(a1, a2));
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i) bytes[i] = memory_.read8(a1 + i);
        for (uint32_t i = 0; i < n; ++i) memory_.write8(a0 + i, bytes[i]);
        return a0;
    }
    case 14: {  // memset
        const uint32_t n = clampRange(a0, a2);
        for (uint32_t i = 0; i < n; ++i) memory_.write8(a0 + i, static_cast<uint8_t>(a1));
        return a0;
    }
    case 16: {  // copy with the source first
        // Here a0 is the source and a1 the destination, the reverse of case 12.
        const uint32_t n = std::min(clampRange(a0, a2), clampRange(a1, a2));
        for (uint32_t i = 0; i < n; ++i) memory_.write8(a1 + i, memory_.read8(a0 + i));
        return 0;
    }
    case 17: {  // zero
        const uint32_t n = clampRange(a0, a1);
        for (uint32_t i = 0; i < n; ++i) memory_.write8(a0 + i, 0);
        return 0;
    }
    case 40: {  // word copy
        // The length is in bytes and rounds down to whole words: 10 bytes copy 2 words and leave
        // the last 2 bytes alone.
        const uint32_t words = std::min(clampRange(a0, a2), clampRange(a1, a2)) / 4;
        for (uint32_t i = 0; i < words; ++i) memory_.write32(a0 + 4 * i, memory_.read32(a1 + 4 * i));
        return a0;
    }
    case 41: {  // word fill
        const uint32_t words = clampRange(a0, a2) / 4;
        for (uint32_t i = 0; i < words; ++i) memory_.write32(a0 + 4 * i, a1);
        return a0;
    }
    default: return 0;
    }
}

// An index that is not served answers false and leaves v0 as it was.
bool IopSysclib::handle(uint32_t exportIndex, IopCpuContext& ctx) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    const uint32_t a1 = ctx.gpr[iop_reg::kA1];
    const uint32_t a2 = ctx.gpr[iop_reg::kA2];
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    case 4: case 8: case 9: case 18: case 35: case 37: case 43: v0 = 0; return true;
    case 5: v0 = a1 == 0 ? 1 : a1; return true;
    // The cast to uint8_t stops a negative char from being sign-extended into v0: 0xE4 stays 0xE4
    // instead of becoming 0xFFFFFFE4.
    case 6: v0 = static_cast<uint8_t>(asciiUpper(a0 & 0xFF)); return true;
    case 7: v0 = static_cast<uint8_t>(asciiLower(a0 & 0xFF)); return true;
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 40: case 41:
        v0 = memoryFunction(exportIndex, a0, a1, a2);
        return true;
    case 19: v0 = printFormatted(ctx); return true;
    case 42: v0 = writeText(a0, memory_.readString(a1, kTextLimit)); return true;
    case 36: v0 = convertNumber(a0, a1, a2, false); return true;
    case 38: v0 = convertNumber(a0, a1, a2, true); return true;
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
    case 32: case 33: case 34:
        v0 = stringFunction(exportIndex, a0, a1, a2);
        return true;
    default: return false;  // 39 and everything outside 4-43
    }
}

}  // namespace kovu::iop::detail
