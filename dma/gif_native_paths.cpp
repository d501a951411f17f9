// The two GIF fast paths: a GIF chain of one exact shape goes straight to
// the GS front end instead of through the channel start. gifNativePath3
// takes an image upload (set-up packet, IMAGE tag, image data); gifNativePath2
// a single END tag whose PACKED data the front end accepts. Anything else is
// refused with nothing changed.

#include <cstring>
#include <stdexcept>

#include "dma/path.h"
#include "vif/gif_packet_queue.h"
#include "gs/front_end.h"
#include "runtime/guest_memory.h"

namespace {

enum : uint32_t { kRefe = 0, kRef = 3, kRefs = 4, kEnd = 7 };

constexpr uint32_t kGifChannel = 2;
// Drops the start bit (0x100), the ASP and TIE bits and the upper half, which the last tag's field
// fills: 0x105 with a field of 0x7000 becomes 0x70000005.
constexpr uint32_t kKeptChcrBits = 0xFE47;
constexpr uint8_t kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;

uint64_t word64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

// Compares id, interrupt bit and count in one go: a qwc of 5 needs 0x10000005 under the mask, so a
// CNT tag with its interrupt bit set does not match.
bool isCnt(const DmaTag& tag, uint32_t qwc) { return (tag.word & 0xF000FFFFull) == (0x10000000ull | qwc); }

}  // namespace

// The result points into guest memory itself, not at a copy. A span running past the end gives
// null instead of wrapping as appendQwords does, and the 64-bit sum keeps a large length from
// slipping through the bound.
const uint8_t* DmaPath::guestSpan(uint32_t address, uint32_t length) const {
    uint32_t offset;
    try {
        offset = memory.translateAddress(address);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
    const bool inScratchpad = GuestMemory::isScratchpadAddress(address);
    const uint8_t* base = inScratchpad ? memory.scratchpad : memory.rdram;
    const uint64_t size = inScratchpad ? GuestMemory::kScratchpadSize : memory.rdramSize();
    if (base == nullptr || uint64_t{offset} + length > size) return nullptr;
    return base + offset;
}

// The 80-byte set-up block: a PACKED GIF tag of four A+D writes to BITBLTBUF,
// TRXPOS, TRXREG and TRXDIR, host to local memory, with a non-empty area.
bool DmaPath::matchNativeSetupTag(const uint8_t* block, ImageSetupValues& values) {
    const uint64_t tag = word64(block);
    const uint64_t registers = word64(block + 8);
    if ((tag & 0x7FFF) != 4 || ((tag >> 58) & 3) != 0 || (tag >> 60) != 1 || (registers & 0xF) != 0xE) {
        return false;
    }
    static constexpr uint8_t kOrder[4] = {kBitbltbuf, kTrxpos, kTrxreg, kTrxdir};
    uint64_t found[4];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* pair = block + 16 + i * 16;
        // The register number is the low byte of each pair's second word. The order is fixed, so
        // the same four writes in another order are refused.
        if ((word64(pair + 8) & 0xFF) != kOrder[i]) return false;
        found[i] = word64(pair);
    }
    const uint64_t trxreg = found[2];
    // Width is in bits 0-11 and height in bits 32-43: 0x0000002000000040 is 64 by 32 pixels, and a
    // zero in either is refused.
    if ((found[3] & 3) != 0 || (trxreg & 0xFFF) == 0 || ((trxreg >> 32) & 0xFFF) == 0) return false;
    values = {found[0], found[1], found[2], found[3]};
    return true;
}

// The conditions both fast paths share; first is filled only when they all hold. The wait comes
// first so that the state tested below is not still being changed by the worker.
bool DmaPath::nativeGifConditions(uint32_t tagAddress, uint32_t chcr, DmaTag& first) {
    memory.waitVu1Idle();
    if (memory.rdram == nullptr || memory.gsMemory == nullptr) return false;
    if (memory.path3Masked.load(std::memory_order_acquire) != 0) return false;
    // The channel must be started in chain mode, with an empty address stack and no stop on
    // interrupt tags: 0x105 passes, 0x185 is refused for its TIE bit.
    if ((chcr & 0x10C) != 0x104 || (chcr & 0xB0) != 0) return false;
    // Packets already queued have to reach the front end first; a direct transfer would overtake
    // them.
    if (memory.gifPacketQueue != nullptr && !memory.gifPacketQueue->packets.empty()) return false;
    const auto dCtrl = memory.ioRegisters.find(io_reg::kDCtrl);
    // A D_CTRL that was never written counts as enabled; only a stored value with bit 0 clear
    // refuses.
    if (dCtrl != memory.ioRegisters.end() && (dCtrl->second & 1) == 0) return false;
    return readDmaTag(tagAddress, first);
}

// Leaves the channel as a completed chain would. It runs only after the front end has taken the
// data, since it raises the interrupt. Both return addresses are zero because neither accepted
// shape contains a CALL.
void DmaPath::finishNativeGif(uint32_t chcr, uint32_t nextTagAddress, uint32_t lastTagField) {
    memory.dmaStartCount.fetch_add(1, std::memory_order_relaxed);
    memory.gifCopyCount.fetch_add(1, std::memory_order_relaxed);
    memory.ioRegisters[io_reg::kDmaGif + io_reg::kDmaTadr] = nextTagAddress;
    memory.ioRegisters[io_reg::kDmaGif + io_reg::kDmaAsr0] = 0;
    memory.ioRegisters[io_reg::kDmaGif + io_reg::kDmaAsr1] = 0;
    memory.ioRegisters[io_reg::kDmaGif] = (chcr & kKeptChcrBits) | (lastTagField << 16);
    memory.ioRegisters[io_reg::kDmaGif + io_reg::kDmaQwc] = 0;
    memory.setDmaChannelDone(kGifChannel);
    memory.addPendingInterrupt(kGifChannel);
}

// Offsets from tagAddress: CNT tag at 0, set-up block at 16, CNT tag at 96, IMAGE tag at 112, data
// tag at 128, and at 144 either the image itself or the closing tag.
bool DmaPath::gifNativePath3(GSFrontEnd& gs, uint32_t tagAddress, uint32_t chcr) {
    DmaTag tag;
    if (!nativeGifConditions(tagAddress, chcr, tag) || !isCnt(tag, 5)) return false;
    const uint8_t* setupBlock = guestSpan(tagAddress + 16, 80);
    ImageSetupValues setup;
    if (setupBlock == nullptr || !matchNativeSetupTag(setupBlock, setup)) return false;

    DmaTag imageTagCarrier;
    if (!readDmaTag(tagAddress + 96, imageTagCarrier) || !isCnt(imageTagCarrier, 1)) return false;
    const uint8_t* imageTag = guestSpan(tagAddress + 112, 16);
    if (imageTag == nullptr) return false;
    const uint64_t imageTagWord = word64(imageTag);
    const uint32_t nloop = static_cast<uint32_t>(imageTagWord & 0x7FFF);
    if (((imageTagWord >> 58) & 3) != 2 || nloop == 0) return false;

    DmaTag dataTag;
    // The DMA count must equal the GIF tag's loop count: with nloop 100, the data tag must carry
    // 100 quadwords, 1600 bytes. A partial image is refused.
    if (!readDmaTag(tagAddress + 128, dataTag) || dataTag.qwc != nloop || dataTag.irq != 0) return false;
    const uint8_t* image = nullptr;
    uint32_t nextTag = 0;
    uint32_t lastTagField = 0;
    if (dataTag.id == kEnd) {
        image = guestSpan(tagAddress + 144, nloop * 16);
        nextTag = tagAddress + 128;
        lastTagField = dataTag.tagField;
    } else if (dataTag.id == kRef || dataTag.id == kRefs) {
        DmaTag closing;
        if (!readDmaTag(tagAddress + 144, closing) || closing.qwc != 0 || closing.irq != 0) return false;
        if (closing.id != kEnd && closing.id != kRefe) return false;
        image = guestSpan(dataTag.address, nloop * 16);
        // Same end positions as walkSourceChain: an END closing tag keeps TADR on itself, a REFE
        // moves it 16 bytes on.
        nextTag = closing.id == kEnd ? tagAddress + 144 : tagAddress + 160;
        lastTagField = closing.tagField;
    }
    // Catches two cases: a data tag of another kind, which never set image, and image data not
    // wholly inside its memory.
    if (image == nullptr) return false;

    // The first step that changes state. All refusals must stay above it, because after a false
    // the caller starts the channel the ordinary way.
    gs.beginImageTransfer(setup.bitbltbuf, setup.trxpos, setup.trxreg, setup.trxdir, image, nloop * 16);
    finishNativeGif(chcr, nextTag, lastTagField);
    return true;
}

bool DmaPath::gifNativePath2(GSFrontEnd& gs, uint32_t tagAddress, uint32_t chcr) {
    DmaTag tag;
    if (!nativeGifConditions(tagAddress, chcr, tag)) return false;
    if (tag.id != kEnd || tag.irq != 0 || tag.qwc == 0) return false;
    const uint8_t* packet = guestSpan(tagAddress + 16, tag.qwc * 16);
    // The front end is asked last, since once it accepts the packet nothing may refuse the chain
    // any more.
    if (packet == nullptr || !gs.parsePackedPath2(packet, tag.qwc * 16)) return false;
    finishNativeGif(chcr, tagAddress, tag.tagField);
    return true;
}
