// The sceGifPk and sceVif1Pk handlers: they build DMA chains of GIF and VIF1
// data in guest memory through the packet record the game passes in a0. A
// record that cannot be read, or whose pointers lead past guest memory,
// leaves memory (and v0) as it was.

#include <cstring>
#include <optional>

#include "graphics/handlers.h"
#include "graphics/packet_builder.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

// Sizes checked before an edit begins; the VIF1 record is longer because its open GIF tag is at
// +20.
constexpr uint32_t kGifRecordBytes = 16;
constexpr uint32_t kVif1RecordBytes = 24;
// The tag kind sits in bits 28 to 30. Data follows the tag for cnt, end and call, while ref takes
// it from the tag's address.
constexpr uint32_t kTagCnt = 0x10000000u;
constexpr uint32_t kTagRef = 0x30000000u;
constexpr uint32_t kTagCall = 0x50000000u;
constexpr uint32_t kTagEnd = 0x70000000u;
// Clears bits 29 and 30, so 0x20100000 becomes 0x00100000, and keeps bit 31, which selects the
// scratchpad in a DMA tag.
constexpr uint32_t kTagAddressMask = 0x9FFFFFFFu;
// The low 16 bits of a DIRECT code hold its quadword count, left 0 here and added on close.
constexpr uint32_t kVifDirect = 0x50000000u;
constexpr uint32_t kVifInterruptBit = 0x80000000u;
constexpr uint32_t kMaxImagePiece = 32767;  // NLOOP is 15 bits

using Answer = std::optional<uint64_t>;

// Runs body on an edit of the record at a0 when the record's recordBytes can
// be read; the edit lands whole, and only then is v0 set from the answer.
template <typename Body>
void editPacket(uint8_t* rdram, R5900Context* ctx, uint32_t recordBytes, Body body) {
    const uint32_t packet = ctx->u32(kRegA0);
    // Checked up front because a body reads its fields without testing for failure. On return
    // neither memory nor v0 has changed.
    if (guest_range::guestRangeToHost(rdram, packet, recordBytes) == nullptr) return;
    GuestRecordEdit edit(rdram);
    const Answer answer = body(edit, packet);
    // The commit comes first, so v0 is not set for a refused edit. The answer is sign-extended
    // from 32 bits: 0x80000000 becomes 0xFFFFFFFF80000000.
    if (edit.commit() && answer) ctx->setV0Signed(static_cast<int32_t>(static_cast<uint32_t>(*answer)));
}

// Reads through the edit, so it gives the position as moved by earlier steps of the same body, not
// the one still in guest memory.
uint32_t position(const GuestRecordEdit& edit, uint32_t packet) {
    uint32_t value = 0;
    edit.read32(packet + kPkPosition, value);
    return value;
}

void setPosition(GuestRecordEdit& edit, uint32_t packet, uint32_t value) { edit.write32(packet + kPkPosition, value); }

// One write of the words: the whole extent is checked at once.
void writeWords(GuestRecordEdit& edit, uint32_t address, std::initializer_list<uint32_t> words) {
    // Room for 8 words; the callers here pass 2 or 4.
    uint32_t bytes[8];
    size_t count = 0;
    for (uint32_t word : words) bytes[count++] = word;
    edit.write(address, bytes, count * 4);
}

// Position and base both become the start, and the fields at +8 and +12 are cleared. The packet
// data itself is not touched.
void resetRecord(GuestRecordEdit& edit, uint32_t packet, uint32_t base) {
    writeWords(edit, packet, {base, base, 0, 0});
}

// A 16-byte DMA tag at the aligned position after closing the open one.
void gifTag16(GuestRecordEdit& edit, uint32_t packet, std::initializer_list<uint32_t> words, bool opens) {
    // Closing first gives the previous tag a count that ends here and aligns the new tag to a
    // quadword.
    const uint32_t at = pkCloseDmaTag(edit, packet);
    writeWords(edit, at, words);
    // Skipped for a ref tag: its count is already in the head and no data follows it inline, so
    // the next close must not replace that count.
    if (opens) edit.write32(packet + kPkDmaTag, at);
    setPosition(edit, packet, at + 16);
}

// The 8-byte DMA tag head of a VIF1 chain; its words 2 and 3 are the VIF codes that follow.
void vif1Tag8(GuestRecordEdit& edit, uint32_t packet, uint32_t head, uint32_t address) {
    const uint32_t at = pkCloseDmaTag(edit, packet);
    writeWords(edit, at, {head, address});
    edit.write32(packet + kPkDmaTag, at);
    // The previous tag's DIRECT code can no longer be closed after this, so
    // sceVif1PkCloseDirectCode has to run before a new tag.
    edit.write32(packet + kPkDirectCode, 0);
    // Moves on by 8, not 16, which leaves the second half of the quadword for VIF codes.
    setPosition(edit, packet, at + 8);
}

// The low half goes to the lower address, and all 16 bytes are checked as one write.
void writeQword(GuestRecordEdit& edit, uint32_t address, uint64_t low, uint64_t high) {
    const uint64_t halves[2] = {low, high};
    edit.write(address, halves, sizeof halves);
}

// Gives 0 when the stack slot has no host memory; the packet is then still built with that value.
uint64_t stackDoubleword(uint8_t* rdram, const R5900Context* ctx, uint32_t offset) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, ctx->u32(kRegSp) + offset, 8);
    uint64_t value = 0;
    if (host != nullptr) std::memcpy(&value, host, 8);
    return value;
}

}  // namespace

// --- GIF packets -------------------------------------------------------------

void sceGifPkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        resetRecord(edit, packet, ctx->u32(kRegA1));
        return std::nullopt;
    });
}

void sceGifPkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t packet = ctx->u32(kRegA0);
    uint32_t base = 0;
    // Handled apart from editPacket because an unreadable record must give v0 = 0 here, where
    // editPacket would leave v0 alone.
    if (guest_range::guestRangeToHost(rdram, packet, kGifRecordBytes) == nullptr ||
        !readGuestWord(rdram, packet + kPkBase, base)) {
        ctx->setV0(0);
        return;
    }
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t at) -> Answer {
        resetRecord(edit, at, base);
        return base;
    });
}

void sceGifPkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        gifTag16(edit, packet, {ctx->u32(kRegA3) | kTagCnt, 0, ctx->u32(kRegA1), ctx->u32(kRegA2)}, true);
        return std::nullopt;
    });
}

// The end tag stays open like a cnt tag: data added after it belongs to the last transfer, and
// sceGifPkTerminate fills in its count.
void sceGifPkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        gifTag16(edit, packet, {ctx->u32(kRegA3) | kTagEnd, ctx->u32(kRegA1), ctx->u32(kRegA2), 0}, true);
        return std::nullopt;
    });
}

void sceGifPkRef(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        // The count in a2 is merged unmasked, so bits above the low 16 would change other fields
        // of the tag.
        const uint32_t head = ctx->u32(kRegT1) | ctx->u32(kRegA2) | kTagRef;
        gifTag16(edit, packet, {head, ctx->u32(kRegA1) & kTagAddressMask, ctx->u32(kRegA3), ctx->u32(kRegT0)},
                 false);
        return std::nullopt;
    });
}

void sceGifPkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        // The position is used as it stands, without padding. Straight after a cnt or end tag, or
        // a closed GIF tag, it is already on a quadword.
        const uint32_t at = position(edit, packet);
        writeQword(edit, at, ctx->gpr[kRegA1].u64[0], ctx->gpr[kRegA1].u64[1]);
        // Remembered so that the close can find the tag and write its loop count.
        edit.write32(packet + kPkGifTagOfGif, at);
        setPosition(edit, packet, at + 16);
        return std::nullopt;
    });
}

void sceGifPkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        closeGifTagAt(edit, packet, kPkGifTagOfGif);
        return std::nullopt;
    });
}

void sceGifPkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        const uint32_t at = position(edit, packet);
        // The value fills the low half and the register number the high half, the layout of the
        // GIF's A+D format.
        writeQword(edit, at, ctx->u64(kRegA2), ctx->u32(kRegA1));
        setPosition(edit, packet, at + 16);
        return std::nullopt;
    });
}

void sceGifPkAddGsData(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        const uint32_t at = position(edit, packet);
        edit.write64(at, ctx->u64(kRegA1));
        // An odd number of calls leaves the position in the middle of a quadword; closing the GIF
        // tag pads the rest with zeros.
        setPosition(edit, packet, at + 8);
        return std::nullopt;
    });
}

void sceGifPkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        const uint32_t at = position(edit, packet);
        // Six words move the position by 24 bytes. The skipped bytes are neither cleared nor
        // checked against guest memory.
        setPosition(edit, packet, at + ctx->u32(kRegA1) * 4u);
        return at;
    });
}

// Closes just the DMA tag. An open GIF tag must be closed before, or its loop count is left unset.
void sceGifPkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kGifRecordBytes,
               [&](GuestRecordEdit& edit, uint32_t packet) -> Answer { return pkCloseDmaTag(edit, packet); });
}

void sceGifPkRefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint64_t dbp = ctx->u32(kRegA1);
    const uint64_t dpsm = ctx->u32(kRegA2);
    const uint64_t dbw = ctx->u32(kRegA3);
    uint32_t image = ctx->u32(kRegT0);
    uint32_t qwc = ctx->u32(kRegT1);
    const uint64_t dx = ctx->u32(kRegT2);
    const uint64_t dy = ctx->u32(kRegT3);
    // The ninth and tenth arguments, in 8-byte stack slots of which the low 32 bits are used.
    const uint64_t w = static_cast<uint32_t>(stackDoubleword(rdram, ctx, 0));
    const uint64_t h = static_cast<uint32_t>(stackDoubleword(rdram, ctx, 8));
    editPacket(rdram, ctx, kGifRecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        // The setup block spans 96 bytes from d: the DMA tag, the GIF tag at d + 16 and four
        // register writes from d + 32 to d + 95.
        const uint32_t d = pkCloseDmaTag(edit, packet);
        writeWords(edit, d, {kTagCnt, 0, 0, 0});
        edit.write32(packet + kPkDmaTag, d);
        writeQword(edit, d + 16, 1ull << 60, 0xE);  // NREG 1, NLOOP 0 (set on close), A+D
        edit.write32(packet + kPkGifTagOfGif, d + 16);
        // Registers 0x50 to 0x53 are BITBLTBUF, TRXPOS, TRXREG and TRXDIR. TRXDIR comes last
        // because writing it starts the transfer, with 0 meaning host to local memory.
        writeQword(edit, d + 32, dbp << 32 | dbw << 48 | dpsm << 56, 0x50);
        writeQword(edit, d + 48, dx << 32 | dy << 48, 0x51);
        writeQword(edit, d + 64, h << 32 | w, 0x52);
        writeQword(edit, d + 80, 0, 0x53);
        setPosition(edit, packet, d + 96);
        // Has to follow the new position, from which the loop count is measured: 64 bytes after
        // the tag, one register per loop, give NLOOP 4.
        closeGifTagAt(edit, packet, kPkGifTagOfGif);

        // A count of 0 leaves just the register setup. Otherwise each piece adds a cnt tag holding
        // an IMAGE GIF tag and a ref tag to the pixels.
        while (qwc != 0) {
            // A count of 40000 is split into 32767 and 7233 quadwords.
            const uint32_t piece = qwc < kMaxImagePiece ? qwc : kMaxImagePiece;
            qwc -= piece;
            const uint32_t cnt = pkCloseDmaTag(edit, packet);
            writeWords(edit, cnt, {kTagCnt, 0, 0, 0});
            edit.write32(packet + kPkDmaTag, cnt);
            // Just the last piece ends the GIF packet, so the pieces before it stay joined to one
            // image transfer.
            const uint64_t eop = qwc == 0 ? 1ull << 15 : 0;
            writeQword(edit, cnt + 16, piece | eop | 2ull << 58, 0);  // IMAGE
            setPosition(edit, packet, cnt + 32);
            // Closing the cnt tag here makes its count cover the one quadword of the GIF tag; the
            // pixels are counted by the ref tag.
            const uint32_t ref = pkCloseDmaTag(edit, packet);
            writeWords(edit, ref, {piece | kTagRef, image & kTagAddressMask, 0, 0});
            setPosition(edit, packet, ref + 16);
            // Quadwords to bytes: after a full piece the next one starts 524272 bytes further on.
            image += piece * 16u;
        }
        return std::nullopt;
    });
}

// --- VIF1 packets ------------------------------------------------------------

namespace {

// The word at +16 keeps whatever the game has there.
void resetVif1Record(GuestRecordEdit& edit, uint32_t packet, uint32_t base) {
    resetRecord(edit, packet, base);
    edit.write32(packet + kPkGifTagOfVif1, 0);
}

}  // namespace

void sceVif1PkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        resetVif1Record(edit, packet, ctx->u32(kRegA1));
        return std::nullopt;
    });
}

void sceVif1PkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t packet = ctx->u32(kRegA0);
    uint32_t base = 0;
    if (guest_range::guestRangeToHost(rdram, packet, kVif1RecordBytes) == nullptr ||
        !readGuestWord(rdram, packet + kPkBase, base)) {
        ctx->setV0(0);
        return;
    }
    // The base was read before the edit, so the reset can write the whole head of the record, base
    // included.
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t at) -> Answer {
        resetVif1Record(edit, at, base);
        return base;
    });
}

void sceVif1PkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        // The address word stays 0, since a cnt chain goes on right after its own data.
        vif1Tag8(edit, packet, ctx->u32(kRegA1) | kTagCnt, 0);
        return std::nullopt;
    });
}

void sceVif1PkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        vif1Tag8(edit, packet, ctx->u32(kRegA1) | kTagEnd, 0);
        return std::nullopt;
    });
}

// The tag is left open, so codes added after it are counted and sent before the chain moves to the
// called address.
void sceVif1PkCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        vif1Tag8(edit, packet, ctx->u32(kRegA2) | kTagCall, ctx->u32(kRegA1) & kTagAddressMask);
        return std::nullopt;
    });
}

void sceVif1PkAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        // Capped at 30, since the shift below would otherwise go negative and wrap.
        const uint32_t bit = ctx->u32(kRegA1) > 30 ? 30 : ctx->u32(kRegA1);
        // With a1 = 2 the mask is 0xF, a block of 4 words; with 0 it is 3, a single word.
        const uint32_t mask = 0xFFFFFFFFu >> (30 - bit);
        const uint32_t at = position(edit, packet);
        // Done in 64 bits so that a sum past the 32-bit range still compares correctly with the
        // position.
        uint64_t target = uint64_t{at & ~mask} + uint64_t{ctx->u32(kRegA2)} * 4;
        // The position never moves back. With mask 0xF, offset 1 word and position 0x1008, the
        // target 0x1004 lies behind, so it becomes 0x1014 and 12 bytes are zeroed.
        if (target < at) target += uint64_t{mask} + 1;
        if (target > at) edit.zero(at, static_cast<size_t>(target - at));
        setPosition(edit, packet, static_cast<uint32_t>(target));
        return std::nullopt;
    });
}

void sceVif1PkOpenDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        const uint32_t at = position(edit, packet);
        // Puts the code in the last word of a quadword so that its data starts aligned: 0x1008
        // gives 0x100C, and 0x1010 gives 0x101C.
        const uint32_t code = at + ((12u - (at & 15u)) & 15u);
        // Zero words are VIF NOP codes, so the gap is harmless to the VIF.
        edit.zero(at, code - at);
        edit.write32(code, ctx->u32(kRegA1) != 0 ? (kVifDirect | kVifInterruptBit) : kVifDirect);
        edit.write32(packet + kPkDirectCode, code);
        setPosition(edit, packet, code + 4);
        return std::nullopt;
    });
}

void sceVif1PkCloseDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        uint32_t code = 0;
        uint32_t word = 0;
        edit.read32(packet + kPkDirectCode, code);
        const uint32_t at = position(edit, packet);
        // Does nothing without an open code, when the position lies before the end of the code, or
        // when the code cannot be read. The subtraction below relies on the second test.
        if (code == 0 || uint64_t{at} < uint64_t{code} + 4 || !edit.read32(code, word)) return std::nullopt;
        // A code at 0x100C with the position at 0x1050 has 64 bytes after it, so 4 is added. The
        // shift drops a partial quadword, so the data must be padded before this call.
        edit.write32(code, word + ((at - code - 4) >> 4));
        // Cleared so that a second close does not add the count again.
        edit.write32(packet + kPkDirectCode, 0);
        return std::nullopt;
    });
}

void sceVif1PkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        const uint32_t at = position(edit, packet);
        writeQword(edit, at, ctx->gpr[kRegA1].u64[0], ctx->gpr[kRegA1].u64[1]);
        // Kept at +20 because +12 holds the DIRECT code, which is open at the same time.
        edit.write32(packet + kPkGifTagOfVif1, at);
        setPosition(edit, packet, at + 16);
        return std::nullopt;
    });
}

// Its padding moves the position, so it comes before sceVif1PkCloseDirectCode, which counts up to
// there.
void sceVif1PkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        closeGifTagAt(edit, packet, kPkGifTagOfVif1);
        return std::nullopt;
    });
}

void sceVif1PkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        const uint32_t at = position(edit, packet);
        writeQword(edit, at, ctx->u64(kRegA2), ctx->u32(kRegA1));  // the register as a u32, then a zero word
        setPosition(edit, packet, at + 16);
        return std::nullopt;
    });
}

void sceVif1PkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes, [&](GuestRecordEdit& edit, uint32_t packet) -> Answer {
        // Read before the move, so the answer is the start of the reserved words rather than their
        // end.
        const uint32_t at = position(edit, packet);
        setPosition(edit, packet, at + ctx->u32(kRegA1) * 4u);
        return at;
    });
}

// A DIRECT code still open keeps its count of 0, since just the DMA tag is closed here.
void sceVif1PkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    editPacket(rdram, ctx, kVif1RecordBytes,
               [&](GuestRecordEdit& edit, uint32_t packet) -> Answer { return pkCloseDmaTag(edit, packet); });
}

}  // namespace ps2_stubs
