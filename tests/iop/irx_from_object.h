#pragma once
// The tests' own IRX maker: C and assembly sources cross-compiled to
// relocatable objects, linked at address 0 with the relocations kept
// (ld --emit-relocs), then turned into an IRX image: the file type becomes
// 0xFF80 and every relocation refers to symbol 0, so the loader adds the
// module's base to each patched word.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/mips_cross.h"

namespace vektest {

inline std::optional<std::vector<uint8_t>> buildIrxFromSources(const std::vector<std::filesystem::path>& sources,
                                                              const std::filesystem::path& workDir,
                                                              std::string& error) {
    std::vector<std::string> objects;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::filesystem::path object = workDir / ("part" + std::to_string(i) + ".o");
        if (!compileMipsObject(sources[i], object, "", error)) return std::nullopt;
        objects.push_back(object.string());
    }
    const std::filesystem::path script = workDir / "irx.ld";
    {
        std::ofstream out(script);
        out << "ENTRY(_start)\nSECTIONS {\n  . = 0;\n  .text : { *(.text .text.*) }\n"
               "  .rodata : { *(.rodata .rodata.*) }\n  .data : { *(.data .data.* .sdata .sdata.*) }\n"
               "  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) }\n"
               "  /DISCARD/ : { *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.mdebug*) }\n"
               "}\n";
    }
    const std::filesystem::path elf = workDir / "module.elf";
    std::string command = "mipsel-linux-gnu-ld --emit-relocs -z max-page-size=256 -T '" + script.string() + "' -o '" +
                          elf.string() + "'";
    for (const std::string& object : objects) command += " '" + object + "'";
    if (!runCommand(command, error)) return std::nullopt;

    std::ifstream in(elf, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < 52) return std::nullopt;
    auto u16 = [&](size_t at) { return uint16_t(image[at] | (image[at + 1] << 8)); };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &image[at], 4);
        return v;
    };
    const uint16_t irxType = 0xFF80;
    std::memcpy(&image[16], &irxType, 2);
    const uint32_t shoff = u32(32);
    for (uint32_t i = 0; i < u16(48); ++i) {
        const size_t header = shoff + 40 * size_t(i);
        if (u32(header + 4) != 9) continue;  // REL
        const uint32_t offset = u32(header + 16), size = u32(header + 20);
        for (uint32_t at = offset; at + 8 <= offset + size; at += 8) image[at + 5] = image[at + 6] = image[at + 7] = 0;
    }
    return image;
}

}  // namespace vektest
