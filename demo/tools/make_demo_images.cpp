// Writes the demo title's ELF images into the folder named by argv[1].
// Their code bytes are placeholders (jr ra; nop): the demo's guest functions
// run from the generated-form host code linked into vek.
#include <cstdio>
#include <string>

#include "demo/demo_layout.h"
#include "demo/elf_writer.h"

namespace {
ElfImage demoImage(uint32_t entry) {
    ElfImage image;
    image.entry = entry;
    ElfSegment text;
    text.vaddr = demo::kTextBase;
    text.bytes.resize(demo::kTextSize, 0);
    for (uint32_t at = 0; at + 8 <= demo::kTextSize; at += 8) {
        const uint32_t jrRa = 0x03E00008;
        for (int i = 0; i < 4; ++i) text.bytes[at + i] = uint8_t(jrRa >> (8 * i));
    }
    image.segments.push_back(text);
    ElfSegment data;
    data.vaddr = demo::kDataBase;
    data.bytes.resize(demo::kDataSize, 0);
    data.memorySize = demo::kDataSize + demo::kBssSize;
    data.flags = 6;  // PF_R | PF_W
    image.segments.push_back(data);
    return image;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vek-demo-images <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = demoImage(demo::kFiniteEntry).writeTo(folder + "/" + demo::kFiniteImageName) &&
                    demoImage(demo::kEndlessEntry).writeTo(folder + "/" + demo::kEndlessImageName);
    if (!ok) {
        std::fprintf(stderr, "vek-demo-images: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
