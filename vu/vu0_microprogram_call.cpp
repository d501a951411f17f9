// PS2Runtime::vu0CallMicroprogram: the COP2 macro call of a VU0 micro
// program, run to its end by the built-in VU0.

#include <cstring>

#include "runtime/ps2_runtime.h"
#include "vu/vu_core.h"

// --- VU0 microprogram call ----------------------------------------------------

namespace {
// Instructions are 8 bytes long, so the last start is 4096 - 8 = 4088.
constexpr uint32_t kVu0LastStart = 4088;  // the last doubleword of the 4 KB micro memory
constexpr uint32_t kVu0CycleBudget = 4096;
constexpr uint32_t kOneMantissaBase = 0x3F800000;  // R keeps the exponent of 1.0

void clearVu0Results(R5900Context* ctx) {
    ctx->vuStatusFlag = 0;
    ctx->vuMacFlag = 0;
    ctx->vuClipFlag = 0;
    ctx->vu0Status = 0;
    ctx->vuQ = 1.0f;
    for (float& lane : ctx->vuR.f32) lane = 1.0f;
}

void copyVu0RegistersIn(VuCore& vu, const R5900Context& ctx) {
    for (int reg = 0; reg < 32; ++reg) std::memcpy(vu.vf[reg].u, ctx.vf[reg].u32, 16);
    // Sign-extends the low 16 bits: 0x8000 becomes 0xFFFF8000.
    for (int reg = 0; reg < 16; ++reg) vu.vi[reg] = uint32_t(int32_t(int16_t(ctx.vi[reg])));
    std::memcpy(vu.acc.u, ctx.acc.u32, 16);
    std::memcpy(&vu.q, &ctx.vuQ, 4);
    std::memcpy(&vu.p, &ctx.vuP, 4);
    vu.i = ctx.vuI;
    // Keeps the 23 mantissa bits of lane 0: 0x40490FDB becomes 0x3FC90FDB.
    vu.r = (ctx.vuR.u32[0] & 0x7FFFFF) | kOneMantissaBase;
    vu.statusFlag = ctx.vuStatusFlag;
    vu.macFlag = ctx.vuMacFlag;
    vu.clipFlag = ctx.vuClipFlag;
    vu.dBitEnable = uint8_t((ctx.vuFbrst >> 2) & 1);
    vu.tBitEnable = uint8_t((ctx.vuFbrst >> 3) & 1);
    // Written after the loops, so that whatever the guest context holds cannot replace the
    // constants VF0 = (0, 0, 0, 1) and VI0 = 0.
    vu.vf[0] = VuVector{{0, 0, 0, VuCore::kOne}};
    vu.vi[0] = 0;
}

// VI goes back as its 16-bit value, the low half of the cell that every reader uses.
void copyVu0RegistersOut(const VuCore& vu, R5900Context& ctx) {
    for (int reg = 0; reg < 32; ++reg) std::memcpy(ctx.vf[reg].u32, vu.vf[reg].u, 16);
    for (int reg = 0; reg < 16; ++reg) ctx.vi[reg] = uint16_t(vu.vi[reg] & 0xFFFF);
    std::memcpy(ctx.acc.u32, vu.acc.u, 16);
    std::memcpy(&ctx.vuQ, &vu.q, 4);
    std::memcpy(&ctx.vuP, &vu.p, 4);
    ctx.vuI = vu.i;
    // R is read from lane 0 alone but written to all four, which keeps the lanes equal.
    for (uint32_t& lane : ctx.vuR.u32) lane = vu.r;
    ctx.vuStatusFlag = vu.statusFlag;
    ctx.vuMacFlag = vu.macFlag;
    ctx.vuClipFlag = vu.clipFlag;
}
}  // namespace

uint32_t PS2Runtime::vu0CallMicroprogram(uint8_t*, R5900Context* ctx, uint32_t startAddress) {
    // Rounds down to a doubleword, so 0x13 starts at 0x10; the range check below uses the rounded
    // value.
    const uint32_t start = startAddress & ~7u;
    uint8_t* code = memory.getVU0Code();
    uint8_t* data = memory.getVU0Data();
    if (start > kVu0LastStart || code == nullptr || data == nullptr) {
        clearVu0Results(ctx);
        return 0;
    }
    VuCore& vu = *vu0;
    // The reset has to come before the registers are copied in, so that it cannot undo them.
    vu.reset();
    copyVu0RegistersIn(vu, *ctx);
    vu.startProgram(code, GuestMemory::kVu0MemorySize, data, GuestMemory::kVu0MemorySize, *gs, memory, start, 0, 0,
                    kVu0CycleBudget);
    copyVu0RegistersOut(vu, *ctx);
    ctx->vf[0] = GuestReg128{};
    ctx->vf[0].f32[3] = 1.0f;
    ctx->vi[0] = 0;
    const uint32_t endFlags = (vu.stoppedByD ? 2u : 0u) | (vu.stoppedByT ? 4u : 0u);
    // Keeps bits 8 to 15 of the old status and replaces the rest: 0x1234ABCD after a D stop gives
    // 0xAB02.
    const uint32_t result = (((ctx->vu0Status >> 8) & 0xFFu) << 8) | endFlags;
    ctx->vu0Status = result;
    return result;
}
