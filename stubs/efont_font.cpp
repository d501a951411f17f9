// sceeFontLoadFont and sceeFontClose: a font's glyph and kerning tables are
// copied to blocks of the guest heap named by its slot record, and its
// texture goes to GS memory through GIF DMA.

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "stubs/efont.h"
#include "stubs/efont_gif.h"
#include "stubs/efont_state.h"
#include "runtime/guest_address.h"

namespace ps2_stubs {

namespace {

using namespace efont;

// The font file: a 16-byte header, the PSMT4 texture, the glyph table and,
// unless bit 30 of the vertical offset word is set, the kerning table.
constexpr uint32_t kFileHeaderBytes = 16;
constexpr uint32_t kNoKerningBit = 1u << 30;
constexpr uint64_t kTextureBitbltbuf = 0x1400000014010000;  // SPSM = DPSM = PSMT4, SBW 1

struct FontFileHeader {
    int32_t width;
    int32_t height;
    uint32_t verticalOffsetWord;
    uint32_t imageBytes;

    bool kerned() const { return (verticalOffsetWord & kNoKerningBit) == 0; }
    uint32_t glyphTableOffset() const { return kFileHeaderBytes + imageBytes; }
    uint32_t kerningTableOffset() const { return glyphTableOffset() + kGlyphTableBytes; }
    uint64_t fileBytes() const {
        return uint64_t{kFileHeaderBytes} + imageBytes + kGlyphTableBytes + (kerned() ? kKerningTableBytes : 0);
    }
};

uint32_t load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

FontFileHeader readHeader(const uint8_t* file) {
    return {static_cast<int32_t>(load32(file)), static_cast<int32_t>(load32(file + 4)), load32(file + 8),
            load32(file + 12)};
}

// How many halvings bring the value to 1 or less: floor(log2) for sizes.
uint32_t halvingsToOne(int32_t value) {
    uint32_t halvings = 0;
    for (; value > 1; value >>= 1) ++halvings;
    return halvings;
}

uint8_t* slotRecord(uint8_t* rdram, uint32_t slot) {
    return guest_range::guestRangeToHost(rdram, slotRecordAddress(slot), kSlotRecordBytes);
}

// Frees the slot's glyph-table block and, for a kerned font, the kerning
// block it names; false when the slot holds no glyph table.
bool releaseSlotFont(uint8_t* rdram, PS2Runtime& runtime, uint8_t* slot) {
    const uint32_t glyphs = load32(slot + kSlotGlyphTable);
    if (glyphs == 0) return false;
    if (load32(slot + kSlotNoKerning) == 0) {
        const uint8_t* pointer = guest_range::guestRangeToHost(rdram, glyphs + kKerningPointerOffset, 4);
        const uint32_t kerning = pointer ? load32(pointer) : 0;
        if (kerning != 0) runtime.guestFree(kerning);
    }
    runtime.guestFree(glyphs);
    store32(slot + kSlotGlyphTable, 0);
    return true;
}

// A copy of size bytes into a fresh 64-byte aligned heap block; 0 when the
// heap cannot give one.
uint32_t copyToFontBlock(uint8_t* rdram, PS2Runtime& runtime, const uint8_t* source, uint32_t size) {
    const uint32_t block = runtime.guestMalloc(size, kFontBlockAlignment);
    uint8_t* host = block != 0 ? guest_range::guestRangeToHost(rdram, block, size) : nullptr;
    if (host) std::memmove(host, source, size);
    return host ? block : 0;
}

// The transfer setup to a width x height PSMT4 rectangle at the texture
// block, then the texels as image data.
std::vector<uint8_t> textureUploadPacket(const FontFileHeader& header, uint32_t textureBlock,
                                         const uint8_t* texels, uint32_t qwords) {
    const int32_t bufferWidth = header.width / 64;
    const uint64_t destinationWidth = static_cast<uint64_t>(bufferWidth >= 2 ? bufferWidth : 1) & 0x3F;
    const uint32_t rectWidth = static_cast<uint32_t>(header.width < 1 ? 64 : header.width);
    const uint32_t rectHeight = static_cast<uint32_t>(header.height < 2 ? 1 : header.height);

    std::vector<uint8_t> packet;
    packet.reserve((size_t{qwords} + 6) * kQuadwordBytes);
    appendQuadword(packet, packedAddressDataTag(4, true));
    appendQuadword(packet, addressData(kGsBitbltbuf, kTextureBitbltbuf | uint64_t{textureBlock & 0x3FFF} << 32 |
                                                         destinationWidth << 48));
    appendQuadword(packet, addressData(kGsTrxpos, 0));
    appendQuadword(packet, addressData(kGsTrxreg, rectWidth | uint64_t{rectHeight} << 32));
    appendQuadword(packet, addressData(kGsTrxdir, 0));
    appendQuadword(packet, imageTag(qwords & 0x7FFF));
    packet.insert(packet.end(), texels, texels + size_t{qwords} * kQuadwordBytes);
    return packet;
}

}  // namespace

void sceeFontLoadFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t fileAddress = ctx->u32(kRegA0);
    const uint32_t textureBlock = ctx->u32(kRegA3);
    ctx->setV0Signed(static_cast<int32_t>(textureBlock));
    if (fileAddress == 0 || guestAddressToHost(rdram, fileAddress) == nullptr) return;

    // The whole file its header describes must lie in guest memory, and the
    // slot record too, before anything is copied or stored.
    const uint8_t* headerBytes = guest_range::guestRangeToHost(rdram, fileAddress, kFileHeaderBytes);
    if (headerBytes == nullptr) return;
    const FontFileHeader header = readHeader(headerBytes);
    const uint8_t* file = guest_range::guestRangeToHost(rdram, fileAddress, header.fileBytes());
    uint8_t* slot = slotRecord(rdram, ctx->u32(kRegA1));
    if (file == nullptr || slot == nullptr) return;

    // A reload gives the slot's earlier blocks back, so that reloading does
    // not drain the guest heap.
    releaseSlotFont(rdram, *runtime, slot);

    store32(slot + kSlotNoKerning, header.kerned() ? 0 : 1);
    const uint32_t glyphs = copyToFontBlock(rdram, *runtime, file + header.glyphTableOffset(), kGlyphTableBytes);
    store32(slot + kSlotGlyphTable, glyphs);
    if (header.kerned() && glyphs != 0) {
        // The kerning block is named by the glyph table; without one it has no owner.
        const uint32_t kerning =
            copyToFontBlock(rdram, *runtime, file + header.kerningTableOffset(), kKerningTableBytes);
        uint8_t* glyphTable = guest_range::guestRangeToHost(rdram, glyphs, kGlyphTableBytes);
        store32(glyphTable + kKerningPointerOffset, kerning);
    }
    store32(slot + kSlotVerticalOffset, header.verticalOffsetWord & ~kNoKerningBit);
    store32(slot + kSlotTextureBlock, textureBlock);
    store32(slot + kSlotTextureBufferWidth, static_cast<uint32_t>(header.width / 64));
    store32(slot + kSlotTextureWidthLog, halvingsToOne(header.width));
    store32(slot + kSlotTextureHeightLog, halvingsToOne(header.height));
    store32(slot + kSlotReserved, 0);
    store32(slot + kSlotSpaceAdvance, ctx->u32(kRegA2));

    const uint32_t qwords = header.imageBytes / kQuadwordBytes;
    if (qwords > 0) {
        // The transfer runs with the other pending transfers; nothing waits here.
        uploadThroughGif(*runtime, textureUploadPacket(header, textureBlock, file + kFileHeaderBytes, qwords),
                         false);
    }
    ctx->setV0Signed(static_cast<int32_t>(textureBlock + header.imageBytes / 128));
}

void sceeFontClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    uint8_t* slot = slotRecord(rdram, ctx->u32(kRegA0));
    const bool released = slot != nullptr && releaseSlotFont(rdram, *runtime, slot);
    ctx->setV0Signed(released ? 0 : -1);
}

}  // namespace ps2_stubs
