#pragma once
// EE program parts loaded at run time: the ELF loader behind SifLoadElfPart,
// sceSifLoadElfPart and sceSifLoadElf, which copies the loadable segments of
// a host ELF file into guest memory. (The IRX image loader beside them,
// sceSifLoadModuleBuffer, is the IOP side's: sif/elf_module_calls_buffer.h.)

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// a0 guest path, a1 section name (0 or empty: "all"), a2 result record (0: none); v0 = 0 or -1.
void SifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 guest path, a1 result record (0: none); every loadable segment; v0 = 0 or -1.
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Why a load of an ELF part stopped; the texts are those of the failure line.
enum class ElfLoadFailure : uint8_t {
    None,
    Open,             // "failed to open ELF"
    Header,           // "failed to read ELF header"
    NotMipsExecutable,
    ProgramHeaders,
    FileSizeAboveMemorySize,
    ScratchpadRange,
    Payload,
    RdramRange,
    NoLoadableSegments,
};
const char* elfLoadFailureText(ElfLoadFailure failure);

// What loading the segments of one host ELF file gave.
struct ElfPartLoad {
    ElfLoadFailure failure = ElfLoadFailure::None;
    uint32_t entry = 0;
    std::optional<uint32_t> gp;  // from the register-information block, when it has one
};

// Copies every loadable segment of the host ELF file into guest memory
// (RDRAM, or the scratchpad for 0x70000000-0x70003FFF) and zeroes each
// segment's tail up to its memory size. Segments copied before a failure
// stay in guest memory. Without a runtime, addresses translate as
// address & 0x1FFFFFF and the scratchpad has no host memory. A section
// other than "all" (any case) is logged, at most 8 times in the process,
// and loads the same segments.
ElfPartLoad loadElfSegments(uint8_t* rdram, PS2Runtime* runtime, const std::string& hostPath,
                            const std::string& sectionName = "all");

// The loader behind the three calls: reads the guest path, resolves it,
// loads the segments and writes the 16-byte result record {entry, gp, sp, 0};
// answers 0 or -1 and prints the loader's log lines.
int32_t loadElfFromHostPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t pathAddress,
                            const std::string& sectionName, uint32_t resultAddress);

// The host path of an ELF part's guest path: host:, disc and memory-card
// devices below their RuntimePaths roots; empty for other devices, for any
// ".." component and for a path that would leave its root.
std::string resolveElfHostPath(const std::string& guestPath);

// Backslashes to '/', a version suffix (";" and only digits after the first
// ';') cut, every leading '/' removed.
std::string normalizeModulePath(std::string_view path);

// The gp of the file's MIPS register-information block: the first program
// header of type 0x70000000, else the first section of type 0x70000006, at
// least 24 bytes long. Nothing when there is none or a read fails.
std::optional<uint32_t> findElfGp(std::FILE* file);

}  // namespace ps2_syscalls
