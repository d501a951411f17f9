// The sceGifPk and sceVif1Pk handlers: golden quadwords of the chains they
// build, the NLOOP of closed GIF tags, the DIRECT code's count, the image
// chain in pieces, and records whose pointers run past guest memory.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/handlers.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using Handler = void (*)(uint8_t*, R5900Context*, PS2Runtime*);

constexpr uint32_t kPacket = 0x00130000;
constexpr uint32_t kBase = 0x00140000;

class PacketBuilderTest : public vektest::GuestTest {
protected:
    // a0.. and t0.. from the list; answers v0.
    int64_t call(Handler handler, std::initializer_list<uint64_t> arguments) {
        R5900Context& ctx = guest.ctx();
        int reg = kRegA0;
        for (uint64_t value : arguments) {
            ctx.gpr[reg].u64[0] = value;
            ctx.gpr[reg++].u64[1] = 0;
        }
        handler(guest.rdram(), &ctx, &guest.runtime());
        return ctx.gpr[kRegV0].s64[0];
    }
    // A 128-bit tag in a1.
    void openGifTag(Handler handler, uint64_t low, uint64_t high) {
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = kPacket;
        ctx.gpr[kRegA1].u64[0] = low;
        ctx.gpr[kRegA1].u64[1] = high;
        handler(guest.rdram(), &ctx, &guest.runtime());
    }
    uint32_t word(uint32_t address) { return guest.read32(address); }
    uint64_t dword(uint32_t address) { return uint64_t{word(address)} | uint64_t{word(address + 4)} << 32; }
    uint32_t position() { return word(kPacket); }
};

TEST_F(PacketBuilderTest, GifChainOfThreeAdPairsGetsQwcThree) {
    call(ps2_stubs::sceGifPkInit, {kPacket, kBase});
    call(ps2_stubs::sceGifPkCnt, {kPacket, 0x11, 0x22, 0});
    for (uint64_t i = 0; i < 3; ++i) call(ps2_stubs::sceGifPkAddGsAD, {kPacket, 0x50 + i, 0x1234567800000000ull + i});
    EXPECT_EQ(call(ps2_stubs::sceGifPkTerminate, {kPacket}), kBase + 64);
    const std::vector<uint32_t> expected = {0x10000003, 0, 0x11, 0x22,
                                            0x00000000, 0x12345678, 0x50, 0,
                                            0x00000001, 0x12345678, 0x51, 0,
                                            0x00000002, 0x12345678, 0x52, 0};
    for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(word(kBase + i * 4), expected[i]) << i;
    EXPECT_EQ(word(kPacket + 8), 0u);  // no open DMA tag
    EXPECT_EQ(call(ps2_stubs::sceGifPkReset, {kPacket}), kBase);
    EXPECT_EQ(position(), kBase);
}

// NLOOP of a closed tag by FLG and NREG, and the padding to the next quadword.
TEST_F(PacketBuilderTest, ClosedGifTagsCountTheirLoops) {
    struct Case {
        const char* what;
        uint64_t tag;           // FLG, NREG (NLOOP 0)
        uint32_t dataWords64;   // 64-bit words written after the tag
        uint64_t nloop;
    };
    const Case cases[] = {
        {"PACKED, NREG 2, 3 qwords", 2ull << 60, 6, 2},
        {"REGLIST, NREG 1, three words", 1ull << 60 | 1ull << 58, 3, 3},
        {"IMAGE, 5 qwords", 2ull << 58, 10, 5},
        {"PACKED, NREG 0 (16), 17 qwords", 0, 34, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(guest.rdram() + kBase, 0xEE, 0x400);
        call(ps2_stubs::sceGifPkInit, {kPacket, kBase});
        openGifTag(ps2_stubs::sceGifPkOpenGifTag, c.tag, 0xE);
        for (uint32_t i = 0; i < c.dataWords64; ++i) call(ps2_stubs::sceGifPkAddGsData, {kPacket, 0x100 + i});
        call(ps2_stubs::sceGifPkCloseGifTag, {kPacket});
        EXPECT_EQ(dword(kBase), c.tag + c.nloop);
        const uint32_t end = kBase + 16 + c.dataWords64 * 8;
        EXPECT_EQ(position(), (end + 15) & ~15u);
        for (uint32_t a = end; a < position(); a += 4) EXPECT_EQ(word(a), 0u) << "padding at " << a - kBase;
        EXPECT_EQ(word(kPacket + 12), 0u);
    }
}

TEST_F(PacketBuilderTest, Vif1ChainWithDirectCode) {
    std::memset(guest.rdram() + kBase, 0xEE, 0x100);
    call(ps2_stubs::sceVif1PkInit, {kPacket, kBase});
    call(ps2_stubs::sceVif1PkCnt, {kPacket, 0});
    call(ps2_stubs::sceVif1PkOpenDirectCode, {kPacket, 0});  // position 8: one zero word, the code at 12
    openGifTag(ps2_stubs::sceVif1PkOpenGifTag, 1ull << 60, 0xE);
    for (uint64_t i = 0; i < 3; ++i) call(ps2_stubs::sceVif1PkAddGsAD, {kPacket, 0x40 + i, 0xABC0 + i});
    call(ps2_stubs::sceVif1PkCloseGifTag, {kPacket});
    call(ps2_stubs::sceVif1PkCloseDirectCode, {kPacket});
    EXPECT_EQ(call(ps2_stubs::sceVif1PkTerminate, {kPacket}), kBase + 80);
    const std::vector<uint32_t> expected = {
        0x10000004, 0, 0, 0x50000004,  // cnt tag (QWC 4), NOP, DIRECT 4
        3, 0x10000000, 0xE, 0,         // GIF tag: NLOOP 3, NREG 1, A+D
        0xABC0, 0, 0x40, 0, 0xABC1, 0, 0x41, 0, 0xABC2, 0, 0x42, 0};
    for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(word(kBase + i * 4), expected[i]) << i;

    // At 12 modulo 16 no padding; with stall the interrupt bit.
    call(ps2_stubs::sceVif1PkInit, {kPacket, kBase + 12});
    call(ps2_stubs::sceVif1PkOpenDirectCode, {kPacket, 1});
    EXPECT_EQ(word(kBase + 8), 0u);  // left as the chain above wrote it
    EXPECT_EQ(word(kBase + 12), 0xD0000000u);
    EXPECT_EQ(position(), kBase + 16);

    // Align to 2^(bit+2) bytes plus pos words.
    call(ps2_stubs::sceVif1PkInit, {kPacket, kBase + 4});
    call(ps2_stubs::sceVif1PkAlign, {kPacket, 2, 3});  // 16-byte steps, then 3 words in
    EXPECT_EQ(position(), kBase + 12);
    call(ps2_stubs::sceVif1PkAlign, {kPacket, 2, 1});  // kBase + 4 is below: one step further
    EXPECT_EQ(position(), kBase + 20);
}

TEST_F(PacketBuilderTest, RefLoadImageChainsPiecesOfAtMost32767Quadwords) {
    call(ps2_stubs::sceGifPkInit, {kPacket, kBase});
    guest.write32(guest.ctx().u32(kRegSp) + 0, 64);  // w
    guest.write32(guest.ctx().u32(kRegSp) + 8, 32);  // h
    constexpr uint32_t kImage = 0x00400000;
    call(ps2_stubs::sceGifPkRefLoadImage, {kPacket, 0x100, 0, 1, kImage, 40000, 3, 4});
    const std::vector<uint64_t> expected = {
        0x10000005, 0,  // cnt: GIF tag and 4 pairs
        1ull << 60 | 4, 0xE,
        0x100ull << 32 | 1ull << 48, 0x50,
        3ull << 32 | 4ull << 48, 0x51,
        32ull << 32 | 64, 0x52,
        0, 0x53,
        0x10000001, 0, 32767 | 2ull << 58, 0,                          // piece 1: no EOP
        0x30000000 | 32767 | uint64_t{kImage} << 32, 0,
        0x10000001, 0, 7233 | 1ull << 15 | 2ull << 58, 0,              // piece 2: EOP
        0x30000000 | 7233 | uint64_t{kImage + 32767 * 16} << 32, 0,
    };
    for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(dword(kBase + i * 8), expected[i]) << "dword " << i;
    EXPECT_EQ(position(), kBase + expected.size() * 8);
    EXPECT_EQ(word(kPacket + 8), 0u);
}

// Records that cannot be read, or whose writes would run past the end of
// guest memory, leave memory and v0 as they were.
TEST_F(PacketBuilderTest, WritesPastGuestMemoryWriteNothing) {
    constexpr uint32_t kNearEnd = 0x01FFFFF8;
    std::memset(guest.rdram() + 0x01FFFF00, 0x5A, 0x100);
    const std::vector<uint8_t> before(guest.rdram() + 0x01FFFF00, guest.rdram() + 0x02000000);

    call(ps2_stubs::sceGifPkInit, {kPacket, kNearEnd});
    const std::vector<uint8_t> record(guest.rdram() + kPacket, guest.rdram() + kPacket + 16);
    call(ps2_stubs::sceGifPkAddGsAD, {kPacket, 0x50, 1});  // 16 bytes from 8 before the end
    openGifTag(ps2_stubs::sceGifPkOpenGifTag, 1, 2);
    call(ps2_stubs::sceVif1PkAddGsAD, {kPacket, 0x50, 1});
    EXPECT_EQ(std::vector<uint8_t>(guest.rdram() + kPacket, guest.rdram() + kPacket + 16), record);
    EXPECT_EQ(std::vector<uint8_t>(guest.rdram() + 0x01FFFF00, guest.rdram() + 0x02000000), before);

    // A record that itself runs past the end: nothing; Reset answers 0.
    guest.ctx().gpr[kRegV0].u64[0] = 0x77;
    EXPECT_EQ(call(ps2_stubs::sceGifPkReserve, {kNearEnd, 4}), 0x77);
    EXPECT_EQ(call(ps2_stubs::sceVif1PkReset, {kNearEnd}), 0);
    call(ps2_stubs::sceVif1PkInit, {kNearEnd, kBase});
    EXPECT_EQ(std::vector<uint8_t>(guest.rdram() + 0x01FFFF00, guest.rdram() + 0x02000000), before);
}

}  // namespace
