/*
 * Builds small MIPS programs by running the cross tools through a shell. buildMipsProgram writes a
 * linker script into workDir, compiles and links the sources to an ELF file, flattens that with
 * objcopy, then takes the entry address from the ELF and the bytes from the flat file. Each build
 * step goes through runCommand, which gathers the tool's messages in the caller's error string.
 */
#include "tests/support/mips_cross.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vektest {

namespace {

// Keeps spaces and shell characters in a path from splitting the command; the path itself must
// hold no single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything loadable in one run from base; the MIPS bookkeeping sections
// are dropped so the flat image holds code and data only.
std::string linkerScript(uint32_t base, const std::string& entry) {
    // Beyond the fixed text and an eight-digit address, 58 characters remain for the entry name.
    char head[96];
    std::snprintf(head, sizeof(head), "ENTRY(%s)\nSECTIONS {\n  . = 0x%x;\n", entry.c_str(), base);
    // The .text.entry sections come first, so code placed there lands at base.
    return std::string(head) +
           "  .text : { *(.text.entry) *(.text .text.*) }\n"
           "  .rodata : { *(.rodata .rodata.*) }\n"
           "  .data : { *(.data .data.* .sdata .sdata.*) }\n"
           "  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) }\n"
           "  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) "
           "*(.mdebug*) }\n"
           "}\n";
}

}  // namespace

bool runCommand(const std::string& command, std::string& output) {
    // popen reads standard output alone, so errors are folded into it.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), int(buffer.size()), pipe)) output += buffer.data();
    return pclose(pipe) == 0;
}

bool hasMipsCrossCompiler() {
    return std::system((std::string("command -v ") + kMipsCrossCompiler + " >/dev/null 2>&1").c_str()) == 0;
}

std::string mipsR3000Flags() {
    // Programs are linked with -nostdlib, so gcc is kept from turning loops into memset or memcpy
    // calls that nothing would supply.
    return "-march=r3000 -mno-abicalls -fno-pic -msoft-float -G0 -O2 -ffreestanding -fno-builtin "
           "-fno-tree-loop-distribute-patterns -fno-stack-protector -Wall -Werror";
}

bool compileMipsObject(const std::filesystem::path& source, const std::filesystem::path& object,
                       const std::string& extraFlags, std::string& error) {
    return runCommand(std::string(kMipsCrossCompiler) + " " + mipsR3000Flags() + " " + extraFlags + " -c -o " +
                          quoted(object) + " " + quoted(source),
                      error);
}

std::optional<MipsProgram> buildMipsProgram(const std::vector<std::filesystem::path>& sources, uint32_t base,
                                            const std::string& entry, const std::filesystem::path& workDir,
                                            std::string& error) {
    const std::filesystem::path script = workDir / "program.ld";
    const std::filesystem::path elf = workDir / "program.elf";
    const std::filesystem::path flat = workDir / "program.bin";
    {
        std::ofstream out(script);
        out << linkerScript(base, entry);
    }
    std::string command = std::string(kMipsCrossCompiler) + " " + mipsR3000Flags() +
                          " -nostdlib -static -Wl,--build-id=none -Wl,-T," + quoted(script) + " -o " + quoted(elf);
    for (const auto& source : sources) command += " " + quoted(source);
    if (!runCommand(command, error)) return std::nullopt;
    // Only the named sections are copied, so .bss adds no bytes to the image.
    if (!runCommand("mipsel-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data " + quoted(elf) + " " +
                        quoted(flat),
                    error)) {
        return std::nullopt;
    }
    const std::vector<uint8_t> elfBytes = readFile(elf);
    // An ELF32 header is 52 bytes long, and the entry read below lies inside it.
    if (elfBytes.size() < 52) {
        error += "linked file is too short";
        return std::nullopt;
    }
    MipsProgram program;
    program.base = base;
    // e_entry sits at offset 24 of the header. Its bytes are copied unswapped, which suits the
    // little-endian target on a little-endian host.
    std::memcpy(&program.entry, elfBytes.data() + 24, 4);
    program.image = readFile(flat);
    return program;
}

}  // namespace vektest
