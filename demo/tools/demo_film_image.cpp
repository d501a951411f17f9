/*
 * Builds the film's three ELF segments: a writable control area, the wrapped video, and an image
 * buffer that has a size but no bytes. filmSegments does its reading and checks first and appends
 * to the caller's list only once they have passed, so a failure leaves that list as it was. put64
 * and the helpers built on it append little-endian data to a growing vector; uploadChains uses
 * them to lay out the DMA chains that are copied into the control area.
 */
#include "demo/tools/demo_film_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "demo/film_layout.h"
#include "demo/pss_writer.h"

namespace demo {

namespace {

void put64(std::vector<uint8_t>& bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}
void putQword(std::vector<uint8_t>& bytes, uint64_t low, uint64_t high) {
    put64(bytes, low);
    put64(bytes, high);
}
// A DMA source tag: QWC, ID, ADDR.
void putTag(std::vector<uint8_t>& bytes, uint32_t qwc, uint32_t id, uint32_t address) {
    // ID sits at bit 28, so a cnt tag with QWC 6 has the low word 0x10000006.
    putQword(bytes, uint64_t(qwc) | uint64_t(id) << 28 | uint64_t(address) << 32, 0);
}
void putGifTag(std::vector<uint8_t>& bytes, uint64_t nloop, uint64_t flg, uint64_t nreg, uint64_t regs, bool eop) {
    putQword(bytes, nloop | uint64_t(eop) << 15 | flg << 58 | nreg << 60, regs);
}

constexpr uint32_t kCnt = 1, kRef = 3, kEnd = 7;
constexpr uint64_t kFrameWidth = kFilmWidth / 64;

// Lays out one chain per 16-pixel column, then one that sets the display. Each is padded to
// kFilmChainStride quadwords, so chain n starts at byte n * kFilmChainStride * 16; the resize
// would cut off a chain longer than that.
std::vector<uint8_t> uploadChains() {
    std::vector<uint8_t> bytes;
    const auto pad = [&bytes](size_t chainStart) { bytes.resize(chainStart + kFilmChainStride * 16, 0); };
    for (uint32_t column = 0; column < kFilmColumns; ++column) {
        const size_t start = bytes.size();
        // QWC 6 covers one GIF tag, four register writes and the IMAGE tag. The pixels follow by
        // reference from the image buffer, so the chain holds none itself.
        putTag(bytes, 6, kCnt, 0);
        putGifTag(bytes, 4, 0, 1, 0xE, false);
        putQword(bytes, kFrameWidth << 48, 0x50);                                 // BITBLTBUF: DBP 0, DBW, PSMCT32
        putQword(bytes, uint64_t(column * 16) << 32, 0x51);                       // TRXPOS: DSAX
        putQword(bytes, uint64_t(16) | uint64_t(kFilmHeight) << 32, 0x52);        // TRXREG
        // Writing TRXDIR starts the transfer, so the registers that describe it must be written
        // before.
        putQword(bytes, 0, 0x53);                                                 // TRXDIR: host to local
        putGifTag(bytes, kFilmColumnQwords, 2, 0, 0, false);                      // IMAGE
        putTag(bytes, kFilmColumnQwords, kRef, kFilmImageAddress + column * kFilmColumnQwords * 16);
        putTag(bytes, 0, kEnd, 0);
        pad(start);
    }
    const size_t start = bytes.size();
    putTag(bytes, 3, kCnt, 0);
    // Only this GIF tag sets EOP; the tags of the columns leave it clear.
    putGifTag(bytes, 2, 0, 1, 0xE, true);
    putQword(bytes, kFrameWidth << 9, 0x59);                                        // DISPFB1: FBP 0, FBW
    putQword(bytes, uint64_t(kFilmWidth - 1) << 32 | uint64_t(kFilmHeight - 1) << 44, 0x5A);  // DISPLAY1
    putTag(bytes, 0, kEnd, 0);
    pad(start);
    return bytes;
}

// Overwrites four bytes in place, where put64 appends; the vector must already reach past offset +
// 3.
void putWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace

bool filmSegments(const std::string& videoPath, std::vector<ElfSegment>& segments) {
    std::ifstream file(videoPath, std::ios::binary);
    const std::vector<uint8_t> video((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes, so a missing film and an empty one both end
    // here.
    if (video.empty()) {
        std::fprintf(stderr, "vek-demo-images: cannot read the film %s\n", videoPath.c_str());
        return false;
    }
    PssOptions options;
    options.picturesPerSecond = 30000.0 / 1001.0;
    const std::vector<uint8_t> pss = wrapVideoInPss(video, options);
    if (pss.size() > kFilmPssLimit - kFilmPssAddress) {
        std::fprintf(stderr, "vek-demo-images: the film's PSS has %zu bytes, more than its room\n", pss.size());
        return false;
    }

    ElfSegment area;
    area.vaddr = kFilmAreaAddress;
    area.bytes.resize(kFilmAreaSize, 0);
    area.bytes[kFilmFeedRecordAddress - kFilmAreaAddress + 0x108] = 1;
    putWord(area.bytes, kFilmPssSizeAddress - kFilmAreaAddress, uint32_t(pss.size()));
    const std::string text = kFilmText;
    // The copy leaves out the terminator and relies on the area's zero fill for it.
    std::copy(text.begin(), text.end(), area.bytes.begin() + (kFilmTextAddress - kFilmAreaAddress));
    const std::vector<uint8_t> chain = uploadChains();
    if (chain.size() != kFilmChainQwords * 16) {
        std::fprintf(stderr, "vek-demo-images: the film's chain has %zu bytes\n", chain.size());
        return false;
    }
    std::copy(chain.begin(), chain.end(), area.bytes.begin() + (kFilmChainAddress - kFilmAreaAddress));
    area.flags = 6;  // PF_R | PF_W
    segments.push_back(std::move(area));

    ElfSegment data;
    data.vaddr = kFilmPssAddress;
    data.bytes = pss;
    data.flags = 4;  // PF_R
    segments.push_back(std::move(data));

    ElfSegment image;
    image.vaddr = kFilmImageAddress;
    image.memorySize = kFilmImageBytes;
    image.flags = 6;
    segments.push_back(std::move(image));
    return true;
}

}  // namespace demo
