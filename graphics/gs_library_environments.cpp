// The graphics library handlers that fill the SDK's environment records in
// guest memory: the display and drawing environments, the double buffers
// (with and without their clear records), the depth base and the image
// transfer description. Each record is built on the host and copied only when
// its whole extent has host memory.

#include <cstring>

#include "graphics/handlers.h"
#include "graphics/gs_library.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

// Computes GS register values from a frame size, pixel format and depth settings, and lays them
// out in the records that the guest later hands to the put, swap and execute calls. Small helpers
// write pairs, tags and whole environments at byte offsets, and the handlers combine them. No GS
// state is changed here. Sizes of zero fall back to 640 x 448, and several handlers look on the
// guest stack when the argument registers hold zeros. The offsets must match those the swap and
// transfer handlers read.
constexpr uint32_t kDisplayEnvBytes = 40;
constexpr uint32_t kDrawEnvBytes = 128;
constexpr uint32_t kDoubleBufferBytes = 560;
constexpr uint32_t kDoubleBufferClearBytes = 816;
constexpr uint32_t kImageDescriptionBytes = 12;
constexpr uint64_t kDoubleBufferPmode = 0x8007;

// Numbers of the GS registers that exist once per drawing context. Passing one of the two tables
// below lets the same code fill either context.
struct ContextRegisters {
    uint8_t frame, zbuf, xyoffset, scissor, test;
};
constexpr ContextRegisters kContext1{0x4C, 0x4E, 0x18, 0x40, 0x47};
constexpr ContextRegisters kContext2{0x4D, 0x4F, 0x19, 0x41, 0x48};
constexpr uint8_t kPrmodecont = 0x1A;
constexpr uint8_t kColclamp = 0x46;
constexpr uint8_t kDthe = 0x45;
constexpr uint8_t kPrim = 0x00;
constexpr uint8_t kRgbaq = 0x01;
constexpr uint8_t kXyz2 = 0x05;

void put64(uint8_t* record, uint32_t offset, uint64_t value) { std::memcpy(record + offset, &value, 8); }

// Value first, register number in the upper eight bytes: the A+D layout, sixteen bytes in all.
void putPair(uint8_t* record, uint32_t offset, uint64_t value, uint8_t reg) {
    put64(record, offset, value);
    put64(record, offset + 8, reg);
}

// Copies the host-built record into guest memory; false when its extent has no host memory.
bool store(uint8_t* rdram, uint32_t address, const uint8_t* record, uint32_t size) {
    uint8_t* host = guest_range::guestRangeToHost(rdram, address, size);
    if (host == nullptr) return false;
    std::memcpy(host, record, size);
    return true;
}

struct Frame {
    uint32_t width;
    uint32_t height;
};

// W and H of the default environments: the argument, or 640 x 448 for 0.
Frame defaultFrame(uint32_t w, uint32_t h) { return Frame{w == 0 ? 640u : w, h == 0 ? 448u : h}; }

// The values that depend on the calling handler. The other four of the eight pairs come from the
// frame size or are constant.
struct DrawEnvValues {
    uint64_t frame;
    uint64_t zbuf;
    uint64_t test;
    uint64_t dthe;
};

// Eight A+D pairs of a drawing environment at offset.
void putDrawEnv(uint8_t* record, uint32_t offset, const ContextRegisters& regs, const Frame& f,
                const DrawEnvValues& v) {
    putPair(record, offset + 0, v.frame, regs.frame);
    putPair(record, offset + 16, v.zbuf, regs.zbuf);
    putPair(record, offset + 32, gsDefaultXyOffset(f.width, f.height), regs.xyoffset);
    putPair(record, offset + 48, gsDefaultScissor(f.width, f.height), regs.scissor);
    putPair(record, offset + 64, 1, kPrmodecont);
    putPair(record, offset + 80, 1, kColclamp);
    putPair(record, offset + 96, v.dthe, kDthe);
    putPair(record, offset + 112, v.test, regs.test);
}

// Fills the 40 bytes in the order PMODE, SMODE2, DISPFB, DISPLAY, BGCOLOR. The swap handlers read
// them at these offsets.
void putDisplayEnv(uint8_t* record, uint32_t offset, uint64_t dispfb, uint64_t display) {
    put64(record, offset + 0, kDoubleBufferPmode);
    put64(record, offset + 8, gsDefaultSmode2());
    put64(record, offset + 16, dispfb);
    put64(record, offset + 24, display);
    put64(record, offset + 32, 0);
}

// GIF tag with NLOOP nloop, EOP, NREG 1 and the REGS word given.
void putGifTag(uint8_t* record, uint32_t offset, uint32_t nloop, uint64_t regs) {
    // Bit 60 is NREG 1, so the GIF uses only the lowest REGS digit for each loop; 0xE there is
    // A+D. Bit 15 is EOP.
    put64(record, offset, 1ull << 60 | 1ull << 15 | nloop);
    put64(record, offset + 8, regs);
}

// A sprite over the whole frame in the clear colour, between two TEST writes.
void putClear(uint8_t* record, uint32_t offset, uint8_t testReg, uint64_t prim, const Frame& f, uint64_t test) {
    // The frame is centred on 2048, and the factor 16 gives the four fraction bits of GS
    // coordinates. A width of 640 gives x0 = 1728 * 16 = 0x6C00 and x1 = 2368 * 16 = 0x9400.
    const uint64_t x0 = ((2048u - f.width / 2) * 16u) & 0xFFFFu;
    const uint64_t y0 = ((2048u - f.height / 2) * 16u) & 0xFFFFu;
    const uint64_t x1 = ((2048u + f.width / 2) * 16u) & 0xFFFFu;
    const uint64_t y1 = ((2048u + f.height / 2) * 16u) & 0xFFFFu;
    // Enables the depth test with the method that lets each pixel pass, so old depth values cannot
    // hold back the clear. The last pair puts the environment's test back.
    putPair(record, offset + 0, 0x30000, testReg);
    putPair(record, offset + 16, prim, kPrim);
    // sceGsSwapDBuffDc recognises a clear by finding RGBAQ here and XYZ2 in the next two pairs, so
    // the order must not change.
    putPair(record, offset + 32, 0, kRgbaq);
    putPair(record, offset + 48, x0 | y0 << 16, kXyz2);
    putPair(record, offset + 64, x1 | y1 << 16, kXyz2);
    putPair(record, offset + 80, test, testReg);
}

// ztest and zpsm from t0 and t1, or from the stack when both are 0 and a stack word is not.
void depthArguments(uint8_t* rdram, const R5900Context* ctx, uint32_t& ztest, uint32_t& zpsm) {
    ztest = ctx->u32(kRegT0);
    zpsm = ctx->u32(kRegT1);
    if (ztest == 0 && zpsm == 0) {
        const uint32_t stackTest = gsStackWord(rdram, ctx, 16);
        const uint32_t stackPsm = gsStackWord(rdram, ctx, 20);
        if (stackTest != 0 || stackPsm != 0) {
            ztest = stackTest;
            zpsm = stackPsm;
        }
    }
}

// Common body for both contexts: a0 is the record, a1 the PSM, a2 and a3 the size. v0 is 8, the
// number of pairs, whether or not the record could be stored.
void setDefDrawEnv(uint8_t* rdram, R5900Context* ctx, const ContextRegisters& regs) {
    const uint32_t psm = ctx->u32(kRegA1);
    const int32_t w = ctx->s32(kRegA2);
    const int32_t h = ctx->s32(kRegA3);
    uint32_t ztest = 0, zpsm = 0;
    depthArguments(rdram, ctx, ztest, zpsm);
    // The size is read as signed, so a negative value also falls back to the default.
    const Frame f{w > 0 ? static_cast<uint32_t>(w) : 640u, h > 0 ? static_cast<uint32_t>(h) : 448u};
    // Gets the raw a2 and a3, not the defaulted frame, because gsDepthBase expects the arguments
    // as given.
    const uint32_t depthBase = gsDepthBase(psm, ctx->u32(kRegA2), ctx->u32(kRegA3));
    // FRAME takes the PSM at bit 24 and the width in units of 64 pixels at bit 16: 640 gives 10 <<
    // 16 = 0xA0000. The last value turns dithering on from bit 1 of the PSM, so PSM 2 dithers and
    // PSM 0 does not.
    const DrawEnvValues values{uint64_t{psm & 0xFu} << 24 | uint64_t{gsFrameBufferWidth(f.width)} << 16,
                               gsDefaultZbuf(zpsm, ztest, depthBase), gsDefaultTest(ztest), (psm >> 1) & 1u};
    uint8_t record[kDrawEnvBytes] = {};
    putDrawEnv(record, 0, regs, f, values);
    store(rdram, ctx->u32(kRegA0), record, sizeof record);
    ctx->setV0(8);
}

}  // namespace

void sceGsSetDefDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t psm = ctx->u32(kRegA1);
    const uint32_t h = ctx->u32(kRegA3);
    const Frame f = defaultFrame(ctx->u32(kRegA2), h);
    uint32_t dx = ctx->u32(kRegT0);
    uint32_t dy = ctx->u32(kRegT1);
    // Offsets of 0, 0 are also what a caller using the stack leaves here, so the stack words
    // replace them only if one is nonzero.
    if (dx == 0 && dy == 0) {
        const uint32_t stackX = gsStackWord(rdram, ctx, 16);
        const uint32_t stackY = gsStackWord(rdram, ctx, 20);
        if (stackX != 0 || stackY != 0) {
            dx = stackX;
            dy = stackY;
        }
    }
    // PSM at bit 15 and buffer width at bit 9; a 640-pixel frame with PSM 0 gives 10 << 9 =
    // 0x1400, with base 0.
    const uint64_t dispfb = uint64_t{psm & 0x1Fu} << 15 | uint64_t{gsFrameBufferWidth(f.width)} << 9;
    // DISPLAY holds sizes less one: 640 x 224 is stored as 639 at bit 32 and 223 at bit 44. The
    // start position goes in the low bits, x at 0 and y at 12.
    const uint64_t display = (dx & 0xFFFu) | uint64_t{dy & 0x7FFu} << 12 | uint64_t{(f.width - 1) & 0xFFFu} << 32 |
                             uint64_t{h != 0 ? (h - 1) & 0x7FFu : 447u} << 44;
    // The range check covers all 40 bytes of the environment, although the two copies below touch
    // only 16 to 31.
    uint8_t* host = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kDisplayEnvBytes);
    if (host != nullptr) {
        std::memcpy(host + 16, &dispfb, 8);
        std::memcpy(host + 24, &display, 8);
    }
    ctx->setV0(0);
}

void sceGsSetDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { setDefDrawEnv(rdram, ctx, kContext1); }
void sceGsSetDefDrawEnv2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { setDefDrawEnv(rdram, ctx, kContext2); }

// Builds the 560-byte record that sceGsSwapDBuff reads, with v0 0 on success and -1 when the
// record has no host memory.
void sceGsSetDefDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t psm = ctx->u32(kRegA1);
    const Frame f = defaultFrame(ctx->u32(kRegA2), ctx->u32(kRegA3));
    const uint32_t ztest = gsStackWord(rdram, ctx, 16);
    const uint32_t zpsm = gsStackWord(rdram, ctx, 20);
    const uint32_t depthBase = gsDepthBase(psm, ctx->u32(kRegA2), ctx->u32(kRegA3));
    const uint64_t fbw = gsFrameBufferWidth(f.width);
    const uint64_t dispfb = uint64_t{psm & 0x1Fu} << 15 | fbw << 9;
    const DrawEnvValues values{fbw << 16 | uint64_t{psm & 0x3Fu} << 24, gsDefaultZbuf(zpsm, ztest, depthBase),
                               gsDefaultTest(ztest), 0};

    uint8_t record[kDoubleBufferBytes] = {};
    for (uint32_t half = 0; half < 2; ++half) {
        putDisplayEnv(record, half * 40, dispfb, gsDoubleBufferDisplay(f.width, f.height));
        // The tags sit at 80 and 320, each followed by its pairs at 96 and 336, where
        // sceGsSwapDBuff looks for them.
        const uint32_t tag = 80 + half * 240;
        // NLOOP counts the eight environment pairs and the six zero pairs, 14 in all, which makes
        // each half 16 + 14 * 16 = 240 bytes.
        putGifTag(record, tag, 14, 0x0E0E0E0E0E0E0E0Eull);
        putDrawEnv(record, tag + 16, kContext1, f, values);  // six zero pairs follow
    }
    ctx->setV0Signed(store(rdram, ctx->u32(kRegA0), record, sizeof record) ? 0 : -1);
}

// Builds the 816-byte record for sceGsSwapDBuffDc, with both drawing contexts in each half and an
// optional clear after them. v0 is 0, or -1 when the record has no host memory.
void sceGsSetDefDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t psm = ctx->u32(kRegA1);
    const Frame f = defaultFrame(ctx->u32(kRegA2), ctx->u32(kRegA3));
    uint32_t ztest = ctx->u32(kRegT0);
    uint32_t zpsm = ctx->u32(kRegT1);
    uint32_t clear = ctx->u32(kRegT2);
    // The three values move together: one nonzero register keeps all three from the registers, and
    // one nonzero stack word takes all three from the stack.
    if (ztest == 0 && zpsm == 0 && clear == 0) {
        const uint32_t s0 = gsStackWord(rdram, ctx, 16);
        const uint32_t s1 = gsStackWord(rdram, ctx, 20);
        const uint32_t s2 = gsStackWord(rdram, ctx, 24);
        if (s0 != 0 || s1 != 0 || s2 != 0) {
            ztest = s0;
            zpsm = s1;
            clear = s2;
        }
    }
    const uint32_t base = gsDepthBase(psm, ctx->u32(kRegA2), ctx->u32(kRegA3));
    const uint64_t fbw = gsFrameBufferWidth(f.width);
    const uint64_t dispfb = uint64_t{psm & 0x1Fu} << 15 | fbw << 9;
    const uint64_t display = gsDoubleBufferDisplay(f.width, f.height);
    const uint64_t frame = fbw << 16 | uint64_t{psm & 0x3Fu} << 24;
    const uint64_t test = gsDefaultTest(ztest);
    const DrawEnvValues front{frame, gsDefaultZbuf(zpsm, ztest, base), test, 0};
    DrawEnvValues back = front;
    // The page number fits the low nine bits of FRAME, which are still 0, so OR is enough.
    back.frame |= base;

    uint8_t record[kDoubleBufferClearBytes] = {};
    // The bases are crossed: half 0 shows the page at base and draws at 0, half 1 shows 0 and
    // draws at base. Each half thus draws where the other one shows.
    putDisplayEnv(record, 0, dispfb | base, display);
    putDisplayEnv(record, 40, dispfb, display);
    // Sixteen pairs for the two contexts, plus six for the clear. Without a clear the six zero
    // pairs stay in the record but outside the tag's count.
    const uint32_t nloop = clear != 0 ? 22 : 16;
    putGifTag(record, 80, nloop, 0xE);
    putDrawEnv(record, 96, kContext1, f, front);
    putDrawEnv(record, 224, kContext2, f, front);
    // The second half starts 368 bytes after the first, so its offsets are 80, 96 and 224 plus
    // 368.
    putGifTag(record, 448, nloop, 0xE);
    putDrawEnv(record, 464, kContext1, f, back);
    putDrawEnv(record, 592, kContext2, f, back);
    if (clear != 0) {
        // Both clears come right after their half's 256 bytes of environment pairs: 96 + 256 = 352
        // and 464 + 256 = 720. The first goes through context 1, the second through context 2 by
        // way of bit 9 in 0x206.
        putClear(record, 352, kContext1.test, 6, f, test);
        putClear(record, 720, kContext2.test, 0x206, f, test);
    }
    ctx->setV0Signed(store(rdram, ctx->u32(kRegA0), record, sizeof record) ? 0 : -1);
}

void sceGszbufaddr(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(gsDepthBase(ctx->u32(kRegA0), ctx->u32(kRegA2), ctx->u32(kRegA3)));
}

// Fills the 12-byte transfer description, accepting three ways of passing the arguments. It tries
// t0 to t3, then the stack, and finally the short layout; a width and height both 0 mean that a
// form was not used. v0 is the height that was settled on, even if the record could not be stored.
void sceGsSetDefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    uint32_t x = ctx->u32(kRegT0), y = ctx->u32(kRegT1), width = ctx->u32(kRegT2), height = ctx->u32(kRegT3);
    uint32_t base = ctx->u32(kRegA1), bufferWidth = ctx->u32(kRegA2), psm = ctx->u32(kRegA3);
    if (width == 0 && height == 0) {
        x = gsStackWord(rdram, ctx, 16);
        y = gsStackWord(rdram, ctx, 20);
        width = gsStackWord(rdram, ctx, 24);
        height = gsStackWord(rdram, ctx, 28);
        if (width == 0 && height == 0) {
            // The short layout: x, y, width, height and base in a1, a2, a3 and two more words.
            const uint32_t fourth = gsStackWord(rdram, ctx, 16) != 0 ? gsStackWord(rdram, ctx, 16) : ctx->u32(kRegT0);
            const uint32_t fifth = gsStackWord(rdram, ctx, 20) != 0 ? gsStackWord(rdram, ctx, 20) : ctx->u32(kRegT1);
            x = ctx->u32(kRegA1);
            y = ctx->u32(kRegA2);
            width = ctx->u32(kRegA3);
            height = fourth;
            base = fifth;
            // The short layout has no buffer width; sceGsExecStoreImage derives one from the image
            // width when it finds 0.
            bufferWidth = 0;
            psm = 0;
        }
    }
    uint8_t record[kImageDescriptionBytes];
    // The fields are cut to 16 bits here and to 8 bits below, while v0 returns the full height.
    const uint16_t halves[5] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                                static_cast<uint16_t>(height), static_cast<uint16_t>(base)};
    std::memcpy(record, halves, 10);
    record[10] = static_cast<uint8_t>(bufferWidth);
    record[11] = static_cast<uint8_t>(psm);
    store(rdram, ctx->u32(kRegA0), record, sizeof record);
    ctx->setV0Signed(static_cast<int32_t>(height));
}

void sceGsSetDefStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Loads and stores share one description layout; the direction is chosen only when the
    // transfer is executed.
    sceGsSetDefLoadImage(rdram, ctx, runtime);
}

}  // namespace ps2_stubs
