// PS2Runtime::loadELF: puts the game's executable into guest memory and
// prepares the run around it (heap and stack defaults, ROM profile, IOP reset,
// per-game overrides). Every refusal prints one line on standard error.
//
// All file-offset and guest-address sums are computed in 64 bits, so that no
// crafted header can wrap a bounds check and write outside guest memory.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "cdvd/rom0_profile_registry.h"
#include "platform/regular_file.h"
#include "platform/watched_memory_read.h"
#include "runtime/crc32.h"
#include "runtime/elf_format.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_log.h"
#include "runtime/runtime_paths.h"
#include "stubs/game_overrides.h"

namespace {

constexpr uint64_t kScratchpadLimit = 0x4000;
constexpr uint64_t kRdramLimit = 0x2000000;
constexpr uint64_t kImageEndStart = 0x100000;
constexpr uint32_t kHeapCeiling = 0x1F00000;
constexpr uint32_t kRdramTop = 0x2000000;

bool fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

// The refusal's line, and the reason a user is given with the file's name:
// the line itself unless a plainer one is given.
struct Refusal {
    std::string* why;
    bool operator()(const std::string& line, const std::string& plain = {}) const {
        if (why != nullptr) *why = plain.empty() ? line : plain;
        return fail(line);
    }
};

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIx64, value);
    return text;
}

// Positioned reads from the executable file.
class ElfFile {
public:
    // Only a regular file is taken (a folder, a FIFO or a device is
    // refused before anything reads it); why says what went wrong.
    bool open(const std::string& path, std::string& why) {
        platform::RegularFile file = platform::RegularFile::open(path, &why);
        if (!file.isOpen()) return false;
        const int descriptor = file.release();
        file_.reset(::fdopen(descriptor, "rb"));
        if (file_ == nullptr) {
            why = std::strerror(errno);
            ::close(descriptor);
            return false;
        }
        return true;
    }
    // The end position; 0 when it cannot be found.
    uint64_t size() {
        if (fseeko(file_.get(), 0, SEEK_END) != 0) return 0;
        const off_t end = ftello(file_.get());
        return end < 0 ? 0 : uint64_t(end);
    }
    bool readAt(uint64_t offset, void* out, size_t length) {
        if (fseeko(file_.get(), off_t(offset), SEEK_SET) != 0) return false;
        return platform::readStream(file_.get(), out, length) == length;
    }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file_;
};

}  // namespace

bool PS2Runtime::loadELF(const std::string& path, std::string* whyNot) {
    RuntimePaths::setFromElf(path);
    const Refusal refuse{whyNot};

    ElfFile file;
    std::string why;
    if (!file.open(path, why)) return refuse("Failed to open ELF file: " + path + " (" + why + ")", why);
    const uint64_t fileSize = file.size();
    if (fileSize < kElfHeaderSize) {
        return refuse("ELF file is too small: " + path,
                      fileSize == 0 ? "an empty file" : "not an ELF file (too short for an ELF header)");
    }

    uint8_t headerBytes[kElfHeaderSize];
    if (!file.readAt(0, headerBytes, sizeof(headerBytes))) return refuse("Failed to read ELF header from: " + path);
    const ElfFileHeader header = parseElfFileHeader(headerBytes);

    if (std::memcmp(header.magic, "\x7F" "ELF", 4) != 0) {
        return refuse("Invalid ELF magic number", "not an ELF file (no ELF header)");
    }
    if (header.elfClass != 1 || header.dataEncoding != 1) {
        return refuse("Unsupported ELF format (expected 32-bit little-endian).", "not a 32-bit little-endian ELF file");
    }
    if (header.machine != 8 || header.type != 2) return refuse("Not a MIPS executable ELF file", "not a MIPS executable");
    if (header.programHeaderCount != 0 && header.programHeaderEntrySize < kElfProgramHeaderSize) {
        return refuse("Unsupported ELF program-header entry size: " + std::to_string(header.programHeaderEntrySize));
    }
    const uint64_t tableEnd = uint64_t(header.programHeaderOffset) +
                              uint64_t(header.programHeaderEntrySize) * header.programHeaderCount;
    if (tableEnd > fileSize) return refuse("ELF program-header table is out of range.");

    mainContext.pc = header.entry;
    lastDispatch.pc = header.entry;

    if (header.programHeaderCount == 0) return refuse("ELF contains no loadable PT_LOAD segments.");

    uint64_t imageEnd = kImageEndStart;
    bool loadedAny = false;
    for (uint32_t i = 0; i < header.programHeaderCount; ++i) {
        const std::string index = std::to_string(i);
        const uint64_t at = header.programHeaderOffset + uint64_t(i) * header.programHeaderEntrySize;
        if (at + kElfProgramHeaderSize > fileSize) return refuse("ELF program header " + index + " is out of range.");
        uint8_t phBytes[kElfProgramHeaderSize];
        if (!file.readAt(at, phBytes, sizeof(phBytes))) return refuse("Failed to read ELF program header " + index);
        const ElfProgramHeader ph = parseElfProgramHeader(phBytes);

        if (ph.type != kElfPtLoad || ph.memorySize == 0) continue;
        if (ph.fileSize > ph.memorySize) return refuse("ELF segment " + index + " has filesz > memsz.");
        if (uint64_t(ph.offset) + ph.fileSize > fileSize) return refuse("ELF segment " + index + " exceeds file bounds.");

        uint32_t physical = 0;
        try {
            physical = memory.translateAddress(ph.vaddr, true);
        } catch (const std::exception& e) {
            return refuse("Failed to translate ELF segment " + index + " virtual address 0x" + hex(ph.vaddr) + ": " +
                        e.what());
        }

        // Both forms of the scratchpad address (0x7000xxxx and 0xF000xxxx)
        // land in the scratchpad, as the module loader places them.
        const bool scratchpad = guest_range::isScratchpadAddress(ph.vaddr);
        uint8_t* block = scratchpad ? memory.getScratchpad() : memory.getRDRAM();
        // An RDRAM block smaller than 32 MB lowers the limit to its own size.
        const uint64_t limit = scratchpad ? kScratchpadLimit
                               : block    ? std::min<uint64_t>(kRdramLimit, memory.rdramSize())
                                          : kRdramLimit;
        if (uint64_t(physical) + ph.memorySize > limit) {
            return refuse("ELF segment " + index + " exceeds " + (scratchpad ? "scratchpad" : "RDRAM") +
                        " bounds (vaddr=0x" + hex(ph.vaddr) + " memsz=0x" + hex(ph.memorySize) + ").");
        }
        if (!block) return refuse("ELF segment " + index + " has no destination memory backing.");

        uint8_t* destination = block + physical;
        if (ph.fileSize != 0 && !file.readAt(ph.offset, destination, ph.fileSize)) {
            return refuse("Failed to read ELF segment " + index + " payload.");
        }
        std::memset(destination + ph.fileSize, 0, ph.memorySize - ph.fileSize);

        const uint64_t segmentEnd = uint64_t(ph.vaddr) + ph.memorySize;
        RUNTIME_LOG("Loading segment: 0x%x - 0x%" PRIx64 " (filesz: 0x%x, memsz: 0x%x)\n", ph.vaddr, segmentEnd,
                    ph.fileSize, ph.memorySize);

        const uint64_t codeEnd = uint64_t(ph.vaddr) + ph.fileSize;
        if ((ph.flags & kElfPfExecute) != 0 && codeEnd <= UINT32_MAX) {
            memory.registerCodeRegion(ph.vaddr, uint32_t(codeEnd));
        }
        if (!scratchpad) imageEnd = std::max(imageEnd, uint64_t(physical) + ph.memorySize);
        loadedAny = true;
    }
    if (!loadedAny) return refuse("ELF contains no loadable PT_LOAD segments.");

    // The default heap starts 4 KB above the image, rounded up to 16 bytes; the
    // invocation-stack area is the top megabyte of RDRAM for a normal image.
    const uint32_t heapStart = uint32_t((std::min<uint64_t>(imageEnd, 0x1FFF000) + 0x100F) & 0x3FFFFF0);
    heap.placeAbove(heapStart);
    stackArea.setRange(std::min(std::max(heapStart, kHeapCeiling), kRdramTop), kRdramTop);

    uint32_t crc = 0;
    const bool crcValid = computeFileCrc32(path, crc);
    if (!crcValid) {
        crc = 0;
        fail("[kovuIOP] failed to compute ELF CRC32 for '" + path + "'");
    }

    std::string profileError;
    if (!rom0Profiles->configureForElf(Rom0ElfInfo{executableFileName(path), header.entry, crc}, &profileError)) {
        return Refusal{whyNot}("[ROM0] failed to configure profile: " + profileError);
    }

    iopReset();
    game_overrides::applyMatchingOverrides(*this, path, header.entry, crc, crcValid);

    RUNTIME_LOG("ELF file loaded successfully. Entry point: 0x%x\n", header.entry);
    return true;
}
