// The ELF part loader: SifLoadElfPart, sceSifLoadElfPart and sceSifLoadElf.
//
// Every file offset and guest-address sum is computed in 64 bits, so that no
// crafted header can wrap a bounds check and write outside guest memory.

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/watched_memory_read.h"
#include "runtime/host_root.h"
#include "kernel/elf_module_calls.h"
#include "runtime/elf_format.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_log.h"

namespace ps2_syscalls {

namespace {

constexpr size_t kGuestStringLimit = 252;
constexpr uint32_t kElfMagic = 0x464C457F;
constexpr uint16_t kElfTypeExecutable = 2;
constexpr uint16_t kElfMachineMips = 8;
constexpr uint32_t kPtMipsRegInfo = 0x70000000;
constexpr uint32_t kShtMipsRegInfo = 0x70000006;
constexpr uint32_t kRegInfoSize = 24;
// The gp is the last word of the 24-byte block, bytes 20 to 23.
constexpr uint32_t kRegInfoGpOffset = 20;
constexpr uint32_t kSectionHeaderSize = 40;
// Both limits are exclusive ends: a segment may finish exactly at 0x4000 in the scratchpad or at
// 0x2000000 in RDRAM.
constexpr uint64_t kScratchpadLimit = 0x4000;
constexpr uint64_t kRdramLimit = 0x2000000;
constexpr size_t kResultRecordSize = 16;

// Log budgets of the process; never reset.
constexpr uint32_t kSectionFilterLines = 8;
constexpr uint32_t kSuccessLines = 16;
constexpr uint32_t kFailureLines = 16;
uint32_t sectionFilterLinesPrinted = 0;
uint32_t successLinesPrinted = 0;
uint32_t failureLinesPrinted = 0;

// Stores the low byte first whatever the host's byte order or the alignment of p: 0x12345678
// becomes 78 56 34 12.
void putLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A short read counts as a failure, though out may then hold some of the bytes. The offset is
// checked before the cast because a value above INT64_MAX does not fit a signed 64-bit off_t.
bool readAt(std::FILE* file, uint64_t offset, void* out, size_t length) {
    if (offset > uint64_t(INT64_MAX) || fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
    return platform::readStream(file, out, length) == length;
}

// Path and section texts: bytes of RDRAM at (address + i) & 0x1FFFFFF, never
// the scratchpad, up to the first zero byte and at most 252 of them.
std::string readRdramString(uint8_t* rdram, uint32_t address) {
    std::string text;
    // A null rdram or address 0 gives an empty text, which the callers take as a missing path or
    // as section "all".
    if (rdram == nullptr || address == 0) return text;
    for (size_t i = 0; i < kGuestStringLimit; ++i) {
        // The mask wraps a text that runs past the end of RDRAM: from address 0x1FFFFFF the second
        // byte is read at 0.
        const char c = char(rdram[(address + i) & 0x1FFFFFFu]);
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

struct SectionHeaderTable {
    uint32_t offset = 0;
    uint16_t entrySize = 0;
    uint16_t count = 0;
};

SectionHeaderTable sectionHeadersOf(const uint8_t (&header)[kElfHeaderSize]) {
    return SectionHeaderTable{elfLe32(header + 32), elfLe16(header + 46), elfLe16(header + 48)};
}

// A stored gp of 0 comes back as 0, not as nullopt; loadElfFromHostPath treats both as no gp.
std::optional<uint32_t> readRegInfoGp(std::FILE* file, uint64_t offset) {
    uint8_t block[kRegInfoSize];
    if (!readAt(file, offset, block, sizeof(block))) return std::nullopt;
    return elfLe32(block + kRegInfoGpOffset);
}

// Loads one segment's file bytes at host and zeroes the rest of its memory size.
bool copySegment(std::FILE* file, const ElfProgramHeader& segment, uint8_t* host) {
    // A missing host address fails even when the segment has no file bytes, since the zero fill
    // needs it too.
    if (host == nullptr) return false;
    if (segment.fileSize != 0 && !readAt(file, segment.offset, host, segment.fileSize)) return false;
    // loadSegment has already refused fileSize above memorySize; without that check the
    // subtraction would wrap to a huge length. File size 0x100 with memory size 0x180 zeroes the
    // last 0x80 bytes.
    std::memset(host + segment.fileSize, 0, segment.memorySize - segment.fileSize);
    return true;
}

// Sizes and range are checked before any byte is copied, so a segment refused for either leaves
// guest memory as it was. A failed payload read may already have written part of the segment.
ElfLoadFailure loadSegment(uint8_t* rdram, PS2Runtime* runtime, std::FILE* file, const ElfProgramHeader& segment) {
    if (segment.fileSize > segment.memorySize) return ElfLoadFailure::FileSizeAboveMemorySize;
    // Both forms of the scratchpad address (0x7000xxxx and 0xF000xxxx) land
    // in the scratchpad, never in low RDRAM.
    if (guest_range::isScratchpadAddress(segment.vaddr)) {
        const uint32_t offset = runtime ? runtime->memory.translateAddress(segment.vaddr, true)
                                        : (segment.vaddr & 0x3FFFu);
        // Offset 0x3F00 with memory size 0x100 ends at 0x4000 and fits; with 0x200 it ends at
        // 0x4100 and is refused.
        if (uint64_t(offset) + segment.memorySize > kScratchpadLimit) return ElfLoadFailure::ScratchpadRange;
        // Without a runtime the pointer stays null, and copySegment turns that into a Payload
        // failure.
        uint8_t* scratchpad = runtime ? runtime->memory.getScratchpad() : nullptr;
        return copySegment(file, segment, scratchpad ? scratchpad + offset : nullptr) ? ElfLoadFailure::None
                                                                                       : ElfLoadFailure::Payload;
    }
    const uint32_t physical = runtime ? runtime->memory.translateAddress(segment.vaddr, true)
                                      : (segment.vaddr & 0x1FFFFFFu);
    // The 64-bit sum matters: 0x1000 + 0xFFFFF000 would be 0 in 32 bits and pass the test.
    if (uint64_t(physical) + segment.memorySize > kRdramLimit) return ElfLoadFailure::RdramRange;
    return copySegment(file, segment, rdram ? rdram + physical : nullptr) ? ElfLoadFailure::None
                                                                          : ElfLoadFailure::Payload;
}

// After 16 lines in the process further failures are silent; the caller still answers -1.
void printFailure(const std::string& guestPath, const std::string& hostPath, ElfLoadFailure failure) {
    if (failureLinesPrinted >= kFailureLines) return;
    ++failureLinesPrinted;
    std::fprintf(stderr, "[SifLoadElfPart] failed path=\"%s\" host=\"%s\" reason=%s\n", guestPath.c_str(),
                 hostPath.c_str(), elfLoadFailureText(failure));
    std::fflush(stderr);
}

}  // namespace

const char* elfLoadFailureText(ElfLoadFailure failure) {
    switch (failure) {
        case ElfLoadFailure::None: return "";
        case ElfLoadFailure::Open: return "failed to open ELF";
        case ElfLoadFailure::Header: return "failed to read ELF header";
        case ElfLoadFailure::NotMipsExecutable: return "not a MIPS executable ELF";
        case ElfLoadFailure::ProgramHeaders: return "failed to read ELF program headers";
        case ElfLoadFailure::FileSizeAboveMemorySize: return "ELF segment filesz > memsz";
        case ElfLoadFailure::ScratchpadRange: return "ELF scratchpad segment out of range";
        case ElfLoadFailure::Payload: return "failed to read ELF segment payload";
        case ElfLoadFailure::RdramRange: return "ELF RDRAM segment out of range";
        case ElfLoadFailure::NoLoadableSegments: return "ELF has no loadable segments";
    }
    return "";
}

// Sections are searched only when every program header was read and none held a large enough
// block.
std::optional<uint32_t> findElfGp(std::FILE* file) {
    uint8_t header[kElfHeaderSize];
    if (file == nullptr || !readAt(file, 0, header, sizeof(header))) return std::nullopt;
    const ElfFileHeader elf = parseElfFileHeader(header);
    for (uint32_t i = 0; i < elf.programHeaderCount; ++i) {
        uint8_t bytes[kElfProgramHeaderSize];
        // Entries are stepped by the size the file states, while a fixed number of bytes is parsed
        // from each. With a table at 52 and entries of 32 bytes, entry 2 is read at 52 + 2 * 32 =
        // 116.
        if (!readAt(file, uint64_t(elf.programHeaderOffset) + uint64_t(i) * elf.programHeaderEntrySize, bytes,
                    sizeof(bytes))) {
            return std::nullopt;
        }
        const ElfProgramHeader segment = parseElfProgramHeader(bytes);
        if (segment.type == kPtMipsRegInfo && segment.fileSize >= kRegInfoSize) {
            // The first match decides: if its block cannot be read the answer is nullopt, with no
            // later header or section tried.
            return readRegInfoGp(file, segment.offset);
        }
    }
    const SectionHeaderTable sections = sectionHeadersOf(header);
    for (uint32_t i = 0; i < sections.count; ++i) {
        uint8_t bytes[kSectionHeaderSize];
        if (!readAt(file, uint64_t(sections.offset) + uint64_t(i) * sections.entrySize, bytes, sizeof(bytes))) {
            return std::nullopt;
        }
        // In a section header the type is at byte 4, the file offset at 16 and the size at 20. The
        // size test keeps the 24-byte read inside the section.
        if (elfLe32(bytes + 4) == kShtMipsRegInfo && elfLe32(bytes + 20) >= kRegInfoSize) {
            return readRegInfoGp(file, elfLe32(bytes + 16));
        }
    }
    return std::nullopt;
}

// Callers must look at failure first: entry is filled in before the segments load, so a failed
// result can carry one. The file is closed on every return by FilePtr.
ElfPartLoad loadElfSegments(uint8_t* rdram, PS2Runtime* runtime, const std::string& hostPath,
                            const std::string& sectionName) {
    ElfPartLoad load;
    const FilePtr file(std::fopen(hostPath.c_str(), "rb"));
    if (!file) {
        load.failure = ElfLoadFailure::Open;
        return load;
    }
    uint8_t header[kElfHeaderSize];
    if (!readAt(file.get(), 0, header, sizeof(header))) {
        load.failure = ElfLoadFailure::Header;
        return load;
    }
    const ElfFileHeader elf = parseElfFileHeader(header);
    // The bytes 7F 45 4C 46 read as a little-endian word give 0x464C457F.
    if (elfLe32(elf.magic) != kElfMagic || elf.type != kElfTypeExecutable || elf.machine != kElfMachineMips) {
        load.failure = ElfLoadFailure::NotMipsExecutable;
        return load;
    }
    load.entry = elf.entry;
    // The name affects only this log line; the loop below does not use it.
    if (asciiLower(sectionName) != "all" && sectionFilterLinesPrinted < kSectionFilterLines) {
        ++sectionFilterLinesPrinted;
        RUNTIME_LOG("[SifLoadElfPart] section filter \"%s\" requested; loading PT_LOAD segments only.\n",
                    sectionName.c_str());
    }

    bool loadedAny = false;
    for (uint32_t i = 0; i < elf.programHeaderCount; ++i) {
        uint8_t bytes[kElfProgramHeaderSize];
        if (!readAt(file.get(), uint64_t(elf.programHeaderOffset) + uint64_t(i) * elf.programHeaderEntrySize,
                    bytes, sizeof(bytes))) {
            load.failure = ElfLoadFailure::ProgramHeaders;
            return load;
        }
        const ElfProgramHeader segment = parseElfProgramHeader(bytes);
        // A segment with no memory size is skipped and does not count as loaded, so a file with
        // only such segments ends in NoLoadableSegments.
        if (segment.type != kElfPtLoad || segment.memorySize == 0) continue;
        load.failure = loadSegment(rdram, runtime, file.get(), segment);
        if (load.failure != ElfLoadFailure::None) return load;
        loadedAny = true;
    }
    if (!loadedAny) {
        load.failure = ElfLoadFailure::NoLoadableSegments;
        return load;
    }
    // A missing gp is not a failure; the load still succeeds and the caller chooses a substitute.
    load.gp = findElfGp(file.get());
    return load;
}

int32_t loadElfFromHostPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t pathAddress,
                            const std::string& sectionName, uint32_t resultAddress) {
    const std::string guestPath = readRdramString(rdram, pathAddress);
    // An empty or unresolvable path answers -1 without a failure line; printFailure is reached
    // only once there is a host path to name.
    if (guestPath.empty()) return -1;
    const std::string hostPath = resolveElfHostPath(guestPath);
    if (hostPath.empty()) return -1;

    const ElfPartLoad load = loadElfSegments(rdram, runtime, hostPath, sectionName);
    if (load.failure != ElfLoadFailure::None) {
        printFailure(guestPath, hostPath, load.failure);
        return -1;
    }
    // Both a missing gp and a stored 0 fall back to the caller's gp register. A nonzero
    // value_or(0) proves the optional is filled, so it can be dereferenced.
    const uint32_t gp = load.gp.value_or(0) != 0 ? *load.gp : ctx->u32(kRegGp);

    if (resultAddress != 0) {
        uint8_t* record = guest_range::guestRangeToHost(rdram, resultAddress, kResultRecordSize);
        // The segments are already in guest memory at this point, so -1 here does not mean that
        // nothing was loaded.
        if (record == nullptr) return -1;
        putLe32(record + 0, load.entry);
        putLe32(record + 4, gp);
        // The stack pointer comes from the calling context, not from the ELF file.
        putLe32(record + 8, ctx->u32(kRegSp));
        putLe32(record + 12, 0);
    }
    if (successLinesPrinted < kSuccessLines) {
        ++successLinesPrinted;
        RUNTIME_LOG("[SifLoadElfPart] loaded \"%s\" epc=0x%x gp=0x%x\n", guestPath.c_str(), load.entry, gp);
    }
    return 0;
}

void SifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    std::string section = readRdramString(rdram, ctx->u32(kRegA1));
    // An absent name becomes "all", which also keeps the section filter line from being logged.
    if (section.empty()) section = "all";
    ctx->setV0Signed(loadElfFromHostPath(rdram, ctx, runtime, ctx->u32(kRegA0), section, ctx->u32(kRegA2)));
}

void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    SifLoadElfPart(rdram, ctx, runtime);
}

// There is no section argument, so the result record is in a1, where SifLoadElfPart has it in a2.
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0Signed(loadElfFromHostPath(rdram, ctx, runtime, ctx->u32(kRegA0), "all", ctx->u32(kRegA1)));
}

}  // namespace ps2_syscalls
