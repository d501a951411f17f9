#pragma once
// Freestanding MIPS R3000 programs built at test time by Debian's MIPS cross
// compiler (gcc-mipsel-linux-gnu): C sources compiled with -march=r3000
// -mno-abicalls -fno-pic, linked at a fixed address and flattened into the
// bytes to copy into IOP RAM.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vektest {

inline constexpr const char* kMipsCrossCompiler = "mipsel-linux-gnu-gcc";

struct MipsProgram {
    std::vector<uint8_t> image;  // .text, .rodata and .data from base on; .bss is left to zeroed RAM
    uint32_t base = 0;
    uint32_t entry = 0;  // the address of the function named as entry
};

bool hasMipsCrossCompiler();

// The compiler flags every freestanding R3000 program here uses.
std::string mipsR3000Flags();

// Compiles and links sources at base with entry as the ELF entry; on failure
// answers nothing and leaves the compiler's output in error.
std::optional<MipsProgram> buildMipsProgram(const std::vector<std::filesystem::path>& sources, uint32_t base,
                                            const std::string& entry, const std::filesystem::path& workDir,
                                            std::string& error);

// Compiles one source to a relocatable object (for module images).
bool compileMipsObject(const std::filesystem::path& source, const std::filesystem::path& object,
                       const std::string& extraFlags, std::string& error);

// Runs a shell command; answers whether it succeeded and appends its output.
bool runCommand(const std::string& command, std::string& output);

}  // namespace vektest
