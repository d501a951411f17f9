// Writes the demo title's ELF images into the folder named by argv[1].
// Their code bytes are placeholders (jr ra; nop): the demo's guest functions
// run from the generated-form host code linked into vek. The data segment
// carries the texts that the guest code prints and its kernel parameter
// blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "demo/demo_layout.h"
#include "demo/elf_writer.h"

namespace {

void putText(ElfSegment& data, uint32_t address, const char* text) {
    const size_t length = std::strlen(text);
    if (length >= demo::kTextSlotBytes) {
        std::fprintf(stderr, "vek-demo-images: text too long: %s\n", text);
        std::exit(1);
    }
    std::memcpy(data.bytes.data() + (address - demo::kDataBase), text, length + 1);
}

void putWords(ElfSegment& data, uint32_t address, std::initializer_list<uint32_t> words) {
    uint32_t at = address - demo::kDataBase;
    for (const uint32_t word : words) {
        for (int i = 0; i < 4; ++i) data.bytes[at + i] = uint8_t(word >> (8 * i));
        at += 4;
    }
}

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
    putText(data, demo::kStartTextAddress, demo::kStartText);
    putText(data, demo::kDoneTextAddress, demo::kDoneText);
    putText(data, demo::kWrongTextAddress, demo::kWrongText);
    putText(data, demo::kEndlessTextAddress, demo::kEndlessText);
    putText(data, demo::kWorkerTextAddress, demo::kWorkerText);
    putText(data, demo::kFailedTextAddress, demo::kFailedText);
    // count, maximum, initial, waiting threads, attributes, option
    putWords(data, demo::kSemaParamAddress, {0, 1, 0, 0, 0, 0});
    // status, entry, stack (0: from the guest heap), stack size, gp, initial
    // priority, current priority, attributes, option
    putWords(data, demo::kWorkerParamAddress,
             {0, demo::kWorkerEntry, 0, demo::kWorkerStackSize, 0, demo::kWorkerPriority, 0, 0, 0});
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
