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
#include <vector>

#include "demo/demo_layout.h"
#include "demo/elf_writer.h"
#include "demo/film_layout.h"
#include "demo/tools/demo_film_image.h"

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

// A+D word: the value, then the register number.
void putAd(std::vector<uint8_t>& bytes, uint64_t reg, uint64_t value) {
    for (const uint64_t word : {value, reg})
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
}

// A GIF tag: NLOOP, FLG and NREG in the low word, the descriptors above.
void putGifTag(std::vector<uint8_t>& bytes, uint64_t nloop, uint64_t flg, uint64_t nreg, uint64_t regs, bool eop) {
    const uint64_t low = nloop | uint64_t(eop) << 15 | flg << 58 | nreg << 60;
    putAd(bytes, regs, low);
}

// The picture image's GIF packet (see demo_layout.h).
ElfSegment picturePacket() {
    using namespace demo;
    std::vector<uint8_t> bytes;
    putGifTag(bytes, 4, 0, 1, 0xE, false);
    putAd(bytes, 0x50, uint64_t(kPictureFramePage * 32) << 32 | uint64_t(1) << 48);  // BITBLTBUF: DBP, DBW 1, PSMCT32
    putAd(bytes, 0x51, 0);                                                             // TRXPOS
    putAd(bytes, 0x52, uint64_t(kPictureSide) | uint64_t(kPictureSide) << 32);         // TRXREG
    putAd(bytes, 0x53, 0);                                                             // TRXDIR: host to local
    putGifTag(bytes, kPictureImageQwords, 2, 0, 0, false);
    for (uint32_t y = 0; y < kPictureSide; ++y)
        for (uint32_t x = 0; x < kPictureSide; ++x)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(pictureColour(x, y) >> (8 * i)));
    putGifTag(bytes, 2, 0, 1, 0xE, true);
    putAd(bytes, 0x59, uint64_t(kPictureFramePage) | uint64_t(1) << 9);                    // DISPFB1: FBW 1, PSMCT32
    putAd(bytes, 0x5A, uint64_t(kPictureSide - 1) << 32 | uint64_t(kPictureSide - 1) << 44);  // DISPLAY1: 64 x 64
    if (bytes.size() != kPicturePacketQwords * 16) {
        std::fprintf(stderr, "vek-demo-images: the picture packet has %zu bytes\n", bytes.size());
        std::exit(1);
    }
    ElfSegment segment;
    segment.vaddr = kPicturePacketAddress;
    segment.bytes = std::move(bytes);
    segment.flags = 4;  // PF_R
    return segment;
}

// The endless image's drawing area, with the texture's load record and texels.
ElfSegment drawArea() {
    using namespace demo;
    ElfSegment segment;
    segment.vaddr = kDrawAreaAddress;
    segment.bytes.resize(kDrawAreaSize, 0);
    auto put64 = [&segment](uint32_t address, uint64_t value) {
        for (int i = 0; i < 8; ++i) segment.bytes[address - kDrawAreaAddress + i] = uint8_t(value >> (8 * i));
    };
    put64(kTextureRecordAddress + 16, uint64_t(kTextureBlock) << 32 | uint64_t(1) << 48);  // DBP, DBW 1, PSMCT32
    put64(kTextureRecordAddress + 32, 0);                                                    // to (0, 0)
    put64(kTextureRecordAddress + 48, uint64_t(kTextureSide) | uint64_t(kTextureSide) << 32);
    for (uint32_t y = 0; y < kTextureSide; ++y)
        for (uint32_t x = 0; x < kTextureSide; ++x)
            for (int i = 0; i < 4; ++i)
                segment.bytes[kTextureAddress - kDrawAreaAddress + (y * kTextureSide + x) * 4 + i] =
                    uint8_t(textureColour(x, y) >> (8 * i));
    segment.flags = 6;  // PF_R | PF_W
    return segment;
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
    putText(data, demo::kPictureTextAddress, demo::kPictureText);
    // count, maximum, initial, waiting threads, attributes, option
    putWords(data, demo::kSemaParamAddress, {0, 1, 0, 0, 0, 0});
    // status, entry, stack (0: from the guest heap), stack size, gp, initial
    // priority, current priority, attributes, option
    putWords(data, demo::kWorkerParamAddress,
             {0, demo::kWorkerEntry, 0, demo::kWorkerStackSize, 0, demo::kWorkerPriority, 0, 0, 0});
    data.memorySize = demo::kDataSize + demo::kBssSize;
    data.flags = 6;  // PF_R | PF_W
    image.segments.push_back(data);
    if (entry == demo::kPictureEntry) image.segments.push_back(picturePacket());
    if (entry == demo::kEndlessEntry) image.segments.push_back(drawArea());
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vek-demo-images <folder> <film.m2v>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The endless image opens with its film, then draws.
    ElfImage endless = demoImage(demo::kEndlessEntry);
    endless.entry = demo::kFilmEntry;
    if (!demo::filmSegments(argv[2], endless.segments)) return 1;
    const bool ok = demoImage(demo::kFiniteEntry).writeTo(folder + "/" + demo::kFiniteImageName) &&
                    endless.writeTo(folder + "/" + demo::kEndlessImageName) &&
                    demoImage(demo::kPictureEntry).writeTo(folder + "/" + demo::kPictureImageName);
    if (!ok) {
        std::fprintf(stderr, "vek-demo-images: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
