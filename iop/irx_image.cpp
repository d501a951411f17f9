/*
 * Turns the bytes of a 32-bit little-endian MIPS ELF file into a placed and relocated module in
 * IOP RAM. Headers, extents and import tables are checked first; then the needed range is sized,
 * placed at its own address or in the module arena, copied and patched. The distance between
 * linked and placed address, fixed at placement, shifts section addresses, symbols, entry and gp
 * alike. The arena position and the list of fixed images pass from one load to the next through
 * the caller.
 */
#include "iop/irx_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "iop/memory.h"
#include "iop/irx_import_stub.h"

namespace kovu::iop::detail {

namespace {

constexpr uint32_t kElfMagic = 0x464C457F;
constexpr uint16_t kTypeExecutable = 2;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtIopModule = 0x70000080;
constexpr uint32_t kPtMipsRegInfo = 0x70000000;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtRela = 4;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kShtMipsRegInfo = 0x70000006;
constexpr uint32_t kShfAlloc = 2;
constexpr uint32_t kAllocatorBase = IopMemory::kAllocatorBase;
constexpr uint32_t kAllocatorEnd = IopMemory::kAllocatorEnd;

// Little-endian fields of the image; every caller has checked the extent.
struct Bytes {
    const std::vector<uint8_t>& data;
    uint16_t u16(uint64_t at) const { return uint16_t(data[at] | (data[at + 1] << 8)); }
    // The copy allows offsets that are not a multiple of 4.
    uint32_t u32(uint64_t at) const {
        uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    }
    // Subtracting after the first test avoids a sum that could wrap: in a 100-byte file, offset 96
    // holds 4 bytes but not 5.
    bool holds(uint64_t offset, uint64_t length) const { return offset <= data.size() && length <= data.size() - offset; }
};

struct Segment {
    uint32_t type, offset, vaddr, fileSize, memorySize;
};

struct Section {
    uint32_t type, flags, addr, offset, size, link, info, addralign, entsize;
};

// A section that takes memory in the image. An inactive header (type 0)
// takes none whatever its flags say: its file bytes were never checked, so
// copying them would read past the file.
bool placedSection(const Section& s) { return (s.flags & kShfAlloc) != 0 && s.size != 0 && s.type != 0; }

// Both values are passed as unsigned long long, so patterns must use %llx or %llu; a pattern with
// one conversion ignores b.
std::string format(const char* pattern, uint64_t a, uint64_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof(text), pattern, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return text;
}

// The alignment must not be 0 but need not be a power of two: roundUp(0x1234, 256) is 0x1300.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Ends are exclusive, so ranges that only touch do not overlap.
bool overlaps(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd) { return aStart < bEnd && bStart < aEnd; }

// Finds every import table in the bytes that land at vaddr and checks that
// its stub list ends (two zero words) inside them.
std::string checkImportTables(const Bytes& image, uint64_t offset, uint64_t length, uint32_t vaddr) {
    // Tables are sought at word-aligned memory addresses, not file offsets: with vaddr 0x1002 the
    // scan starts 2 bytes in.
    const uint64_t first = (4 - (vaddr & 3)) & 3;
    for (uint64_t at = first; at + 4 <= length; at += 4) {
        if (image.u32(offset + at) != kIrxImportMagic) continue;
        // The stub list follows a 20-byte table header, and each stub takes 8 bytes.
        uint64_t stub = at + 20;
        bool ended = false;
        while (stub + 8 <= length) {
            if (image.u32(offset + stub) == 0 && image.u32(offset + stub + 4) == 0) {
                ended = true;
                break;
            }
            stub += 8;
        }
        if (!ended) return format("import table at 0x%llx has no end marker", uint64_t(vaddr) + at);
        // Together with the loop's own step of 4, this resumes the scan just past the 8-byte end
        // marker.
        at = stub + 4;
    }
    return {};
}

}  // namespace

// Needs the 52 bytes of an ELF32 header before reading fields, then accepts class 1 (32-bit), data
// encoding 1 (little-endian) and machine 8 (MIPS).
bool isMipsElfHeader(const uint8_t* bytes, size_t size) {
    if (size < 52) return false;
    uint32_t magic;
    std::memcpy(&magic, bytes, 4);
    const uint16_t ehsize = uint16_t(bytes[40] | (bytes[41] << 8));
    const uint16_t machine = uint16_t(bytes[18] | (bytes[19] << 8));
    return magic == kElfMagic && bytes[4] == 1 && bytes[5] == 1 && ehsize >= 52 && machine == 8;
}

IrxRelocationResult relocate(const std::vector<uint8_t>& data, IopMemory& memory, uint32_t arena,
                             std::vector<IrxFixedRange>& fixedImages) {
    IrxRelocationResult result;
    result.nextArena = arena;
    const Bytes image{data};
    if (data.size() < 52) {
        result.problem = "file too short";
        return result;
    }
    if (!isMipsElfHeader(data.data(), data.size())) {
        result.status = IrxStatus::NotMipsElf;
        return result;
    }
    const uint16_t type = image.u16(16);
    // Masking bit 0 accepts both 0xFF80 and 0xFF81.
    const bool irx = (type & 0xFFFE) == 0xFF80;
    const uint32_t entry = image.u32(24);
    const uint32_t phoff = image.u32(28), shoff = image.u32(32);
    const uint16_t phentsize = image.u16(42), phnum = image.u16(44);
    const uint16_t shentsize = image.u16(46), shnum = image.u16(48);

    // ---- the whole image is checked before anything is written ----
    std::vector<Segment> segments;
    // The file sets the stride, which may exceed the 32 bytes used here; a table with smaller
    // entries is treated as absent.
    if (phnum != 0 && phentsize >= 32) {
        if (!image.holds(phoff, uint64_t(phnum) * phentsize)) {
            result.problem = "program headers past the end of the file";
            return result;
        }
        for (uint32_t i = 0; i < phnum; ++i) {
            const uint64_t at = phoff + uint64_t(i) * phentsize;
            segments.push_back({image.u32(at), image.u32(at + 4), image.u32(at + 8), image.u32(at + 16),
                                image.u32(at + 20)});
        }
    }
    std::vector<Section> sections;
    if (shnum != 0 && shentsize >= 40) {
        if (!image.holds(shoff, uint64_t(shnum) * shentsize)) {
            result.problem = "section headers past the end of the file";
            return result;
        }
        for (uint32_t i = 0; i < shnum; ++i) {
            const uint64_t at = shoff + uint64_t(i) * shentsize;
            sections.push_back({image.u32(at + 4), image.u32(at + 8), image.u32(at + 12), image.u32(at + 16),
                                image.u32(at + 20), image.u32(at + 24), image.u32(at + 28), image.u32(at + 32),
                                image.u32(at + 36)});
        }
    }
    // Points into segments, so that vector must not grow from here on.
    std::vector<const Segment*> loads;
    for (const Segment& s : segments) {
        if (s.type != kPtLoad || s.memorySize == 0) continue;
        if (!image.holds(s.offset, s.fileSize)) {
            result.problem = format("segment at 0x%llx past the end of the file", s.vaddr);
            return result;
        }
        // Otherwise memorySize - fileSize, the length zeroed in the copy step, would wrap.
        if (s.fileSize > s.memorySize) {
            result.problem = format("segment at 0x%llx holds more file bytes than memory", s.vaddr);
            return result;
        }
        if (std::string bad = checkImportTables(image, s.offset, s.fileSize, s.vaddr); !bad.empty()) {
            result.problem = bad;
            return result;
        }
        loads.push_back(&s);
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        // NOBITS sections have no bytes in the file, so their offset and size are not held against
        // its length.
        if (s.type == kShtNobits || s.type == 0 || s.size == 0) continue;
        if (!image.holds(s.offset, s.size)) {
            result.problem = (s.type == kShtRel || s.type == kShtRela)
                                 ? format("relocation section %llu outside the file", i)
                                 : format("section %llu past the end of the file", i);
            return result;
        }
        // Sections are copied only when there is no load segment; otherwise the segment check
        // above has already covered the bytes that reach RAM.
        if (loads.empty() && (s.flags & kShfAlloc) != 0) {
            if (std::string bad = checkImportTables(image, s.offset, s.size, s.addr); !bad.empty()) {
                result.problem = bad;
                return result;
            }
        }
    }

    // ---- the range the image needs ----
    uint64_t low = UINT64_MAX, high = 0;
    uint64_t cursorExtent = 0;  // sections without an address, laid out one after another
    if (!loads.empty()) {
        for (const Segment* s : loads) {
            low = std::min<uint64_t>(low, s->vaddr);
            high = std::max<uint64_t>(high, uint64_t(s->vaddr) + s->memorySize);
        }
    } else {
        for (const Section& s : sections) {
            if (!placedSection(s)) continue;
            low = std::min<uint64_t>(low, s.addr);
            high = std::max<uint64_t>(high, uint64_t(s.addr) + s.size);
            if (s.addr == 0) {
                // Mirrors the cursor of the copy step, counted from 0: sizes 0x24 and 0x10 at
                // alignment 16 give 0x24, then 0x30 + 0x10 = 0x40. The base is only 256-aligned,
                // so a larger alignment may cost extra padding, reserved here.
                const uint64_t alignment = std::max<uint64_t>(4, s.addralign);
                cursorExtent = roundUp(cursorExtent, alignment) + s.size + (alignment > 256 ? alignment : 0);
            }
        }
    }
    if (low == UINT64_MAX) low = 0;
    if (high < low) high = low;
    // Rounds up to 256 bytes: low 0 and high 0x1234 give 0x1300. An image with nothing to place
    // still gets 4096.
    uint64_t size = high > low ? (high - low + 255) & ~uint64_t(255) : 4096;
    // Sections without an address all start at 0, so high reflects only the largest of them; the
    // cursor total covers them laid end to end.
    if (low == 0) size = std::max<uint64_t>(size, roundUp(cursorExtent, 256));

    // ---- placement ----
    uint64_t base = 0;
    int64_t delta = 0;
    // An executable that fails these range tests is not rejected; it is moved into the arena like
    // a relocatable module.
    const bool fixed = type == kTypeExecutable && high <= IopMemory::kRamSize && (low == 0 || low >= kModuleArenaBase);
    if (fixed) {
        base = low;
        const uint64_t end = base + size;
        const bool hitsModules = overlaps(base, end, kModuleArenaBase, arena);
        const bool hitsFixed = std::any_of(fixedImages.begin(), fixedImages.end(), [&](const IrxFixedRange& r) {
            return overlaps(base, end, r.base, uint64_t(r.base) + r.size);
        });
        bool reserved = !hitsModules && !hitsFixed && end <= kAllocatorEnd;
        // The part that reaches into the allocator's range must be claimed there at exactly its
        // own address, or later allocations could be given memory under the image.
        if (reserved && overlaps(base, end, kAllocatorBase, kAllocatorEnd)) {
            const uint64_t from = std::max<uint64_t>(base, kAllocatorBase);
            reserved = memory.allocIopBlock(uint32_t(end - from), 16, uint32_t(from)) == from;
        }
        if (!reserved) {
            result.problem = format("executable at 0x%llx overlaps memory in use (0x%llx bytes)", base, size);
            return result;
        }
        fixedImages.push_back({uint32_t(base), uint32_t(size)});
    } else {
        base = roundUp(arena, 256);
        // Repeats until a full pass moves nothing, since stepping past one image may land on
        // another listed earlier. With size 0x200, base 0x3FF00 and an image at 0x40000 of 0x1300
        // bytes, base becomes 0x41300. It only rises, so the loop ends.
        for (bool moved = true; moved;) {
            moved = false;
            for (const IrxFixedRange& r : fixedImages) {
                if (overlaps(base, base + size, r.base, uint64_t(r.base) + r.size)) {
                    base = roundUp(uint64_t(r.base) + r.size, 256);
                    moved = true;
                }
            }
        }
        // An image ending exactly at kModuleArenaEnd is refused too. nextArena still holds the
        // incoming arena here, so a failed fit uses up no space.
        if (base + size > kModuleArenaEnd - 1) {
            result.status = IrxStatus::ArenaExhausted;
            return result;
        }
        // Signed, because an image may move down: low 0x100000 placed at 0x30000 gives -0xD0000,
        // and moved(0x100010) is then 0x30010. Fixed images keep 0.
        delta = int64_t(base) - int64_t(low);
        result.nextArena = uint32_t(base + size);
    }
    result.base = uint32_t(base);
    result.size = uint32_t(size);
    auto moved = [delta](uint32_t address) { return uint32_t(uint64_t(int64_t(address) + delta)); };

    // ---- copy ----
    std::vector<uint32_t> sectionAddress(sections.size(), 0);
    if (!loads.empty()) {
        for (const Segment* s : loads) {
            const uint64_t destination = uint64_t(int64_t(s->vaddr) + delta);
            // The first test guarantees that the subtraction in the second cannot wrap.
            if (destination > IopMemory::kRamSize - 1 || s->memorySize > IopMemory::kRamSize - destination) {
                result.problem = format("segment at 0x%llx lands outside IOP RAM", destination);
                return result;
            }
            memory.writeBlock(uint32_t(destination), data.data() + s->offset, s->fileSize);
            // Memory beyond the file bytes must start as zero, whatever an earlier module left
            // there.
            memory.zeroBlock(uint32_t(destination + s->fileSize), s->memorySize - s->fileSize);
        }
        // Nothing is copied by section here; the addresses serve as relocation targets below.
        for (size_t i = 0; i < sections.size(); ++i) sectionAddress[i] = moved(sections[i].addr);
    } else {
        uint64_t cursor = base;
        for (size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            if (!placedSection(s)) {
                sectionAddress[i] = moved(s.addr);
                continue;
            }
            uint64_t destination;
            if (s.addr != 0) {
                destination = uint64_t(int64_t(s.addr) + delta);
            } else {
                // Continues the example above: from base 0x30000 the two sections land at 0x30000
                // and 0x30030.
                destination = roundUp(cursor, std::max<uint64_t>(4, s.addralign));
                cursor = destination + s.size;
            }
            if (destination > IopMemory::kRamSize - 1 || s.size > IopMemory::kRamSize - destination) {
                result.problem = format("section %llu lands outside IOP RAM at 0x%llx", i, destination);
                return result;
            }
            sectionAddress[i] = uint32_t(destination);
            if (s.type == kShtNobits) {
                memory.zeroBlock(uint32_t(destination), s.size);
            } else {
                memory.writeBlock(uint32_t(destination), data.data() + s.offset, s.size);
            }
        }
    }

    // ---- relocations ----
    struct PendingHigh {
        // A type 5 (high half) relocation waiting for a type 6 (low half) of the same symbol;
        // place is the instruction to patch. One that finds no partner keeps its immediate
        // unchanged.
        uint32_t place, symbolValue, symbol;
    };
    std::vector<PendingHigh> pendingHighs;
    const uint64_t imageEnd = base + size;
    for (const Section& rel : sections) {
        if (rel.type != kShtRel && rel.type != kShtRela) continue;
        const bool withAddends = rel.type == kShtRela;
        if (rel.info >= sections.size()) continue;
        // The minimum keeps an entsize of 0 from looping forever and makes the loop condition
        // cover all the words read from an entry.
        const uint32_t entrySize = std::max<uint32_t>(rel.entsize, withAddends ? 12 : 8);
        // Offsets in an IRX count from the image base, in other types from the section that
        // rel.info names.
        const uint64_t targetBase = irx ? base : sectionAddress[rel.info];
        uint64_t symbolTable = 0, symbolCount = 0, symbolSize = 0;
        if (rel.link < sections.size()) {
            const Section& symtab = sections[rel.link];
            if (symtab.type == kShtSymtab && symtab.entsize >= 16 && image.holds(symtab.offset, symtab.size)) {
                symbolTable = symtab.offset;
                symbolSize = symtab.entsize;
                symbolCount = symtab.size / symtab.entsize;
            }
        }
        for (uint64_t at = rel.offset; at + entrySize <= uint64_t(rel.offset) + rel.size; at += entrySize) {
            const uint32_t offset = image.u32(at);
            const uint32_t info = image.u32(at + 4);
            const uint32_t relType = info & 0xFF;
            const uint32_t symbol = info >> 8;
            uint32_t s = irx ? uint32_t(base) : 0;
            // In an IRX, symbol 0 or one outside the table stands for the image base itself; in
            // other types it contributes 0.
            if (symbol < symbolCount && !(irx && symbol == 0)) {
                const uint64_t sym = symbolTable + symbol * symbolSize;
                s = image.u32(sym + 4);
                // Section index 0 marks an undefined symbol, whose value does not move with the
                // image.
                if (image.u16(sym + 14) != 0) s = moved(s);
            }
            const uint64_t place = targetBase + offset;
            // An unknown type or a place beyond RAM does not stop the load; it clears the flag for
            // the caller and skips the entry.
            if (relType > 6 || place > IopMemory::kRamSize - 4) {
                result.allRelocationsSupported = false;
                continue;
            }
            if (relType == 0) continue;
            // Patching outside the image would alter memory that belongs to something else, so
            // such entries are only counted.
            if (place < base || place + 4 > imageEnd) {
                ++result.relocationsOutsideImage;
                continue;
            }
            const uint32_t p = uint32_t(place);
            const uint32_t w = memory.read32(p);
            // REL entries keep the addend in the word being patched, RELA entries in their third
            // word.
            const uint32_t a = withAddends ? image.u32(at + 8) : w;
            switch (relType) {
                case 1: memory.write32(p, (w & 0xFFFF0000u) | ((a + s) & 0xFFFFu)); break;
                case 2:
                case 3: memory.write32(p, a + s); break;
                // The 26-bit field counts words and the top 6 bits are the opcode: 0x0C000010 with
                // s 0x30000 becomes 0x0C00C010, a jump to 0x30040.
                case 4: memory.write32(p, (w & 0xFC000000u) | ((w + (s >> 2)) & 0x03FFFFFFu)); break;
                // Cannot be patched yet: the low half is signed and decides whether the high half
                // needs a carry.
                case 5: pendingHighs.push_back({p, s, symbol}); break;
                case 6: {
                    const uint32_t low16 = uint32_t(int32_t(int16_t(w & 0xFFFF)));
                    // Several high halves may share one low half, so every waiting entry with this
                    // symbol is settled.
                    for (auto it = pendingHighs.begin(); it != pendingHighs.end();) {
                        if (it->symbol != symbol) {
                            ++it;
                            continue;
                        }
                        const uint32_t h = memory.read32(it->place);
                        // Adding 0x8000 makes up for the sign extension of the low half. High 1,
                        // low 0x9000 and symbol 0x30000 sum to 0x41000, so the high half becomes
                        // 4; 0x40000 - 0x7000 is 0x39000, the old 0x9000 moved by 0x30000.
                        const uint32_t full = (h << 16) + low16 + 0x8000u + it->symbolValue;
                        memory.write32(it->place, (h & 0xFFFF0000u) | (full >> 16));
                        it = pendingHighs.erase(it);
                    }
                    // Must follow the loop only in using w, the word read before patching; the
                    // carry out of 16 bits is dropped because the high half already accounts for
                    // it.
                    memory.write32(p, (w & 0xFFFF0000u) | ((w + s) & 0xFFFFu));
                    break;
                }
                default: break;
            }
        }
    }

    // ---- entry and gp ----
    result.entry = moved(entry);
    result.gp = 0;
    // A gp of 0 means none and must stay 0 rather than turn into delta.
    auto movedGp = [&](uint32_t gp) { return gp != 0 ? moved(gp) : 0; };
    bool found = false;
    for (const Segment& s : segments) {
        if (s.type == kPtIopModule && s.fileSize >= 12 && image.holds(s.offset, s.fileSize)) {
            // This segment overrides the ELF header's entry even when its gp is 0; in that case
            // the register info below is still searched for a gp.
            result.entry = moved(image.u32(s.offset + 4));
            result.gp = movedGp(image.u32(s.offset + 8));
            found = result.gp != 0;
            break;
        }
    }
    if (!found) {
        for (const Segment& s : segments) {
            if (s.type == kPtMipsRegInfo && s.fileSize >= 24 && image.holds(s.offset, s.fileSize)) {
                // The gp value is the last word of the 24-byte register info record.
                result.gp = movedGp(image.u32(s.offset + 20));
                found = result.gp != 0;
                break;
            }
        }
    }
    if (!found) {
        // Last resort for files that carry the record only as a section; if this fails too, gp
        // stays 0.
        for (const Section& s : sections) {
            if (s.type == kShtMipsRegInfo && s.size >= 24 && image.holds(s.offset, s.size)) {
                result.gp = movedGp(image.u32(s.offset + 20));
                break;
            }
        }
    }
    // Reached even when relocations were skipped, so callers must look at the flag and the counter
    // to learn of them.
    result.status = IrxStatus::Loaded;
    return result;
}

}  // namespace kovu::iop::detail
