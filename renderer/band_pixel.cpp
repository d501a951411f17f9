// The band rasterizer's per-pixel pipeline: the reference decisions (fog,
// alpha test with AFAIL, destination read, DATE, depth test, blend, FBA,
// FBMSK, frame and depth writes) with PSMCT32 frames and PSMZ24 depth buffers
// addressed directly through the row's swizzle entries. The caller has done
// the scissor test.

#include <cstring>

#include "renderer/cpu_backend.h"
#include "renderer/fast_fragment.h"
#include "renderer/pixel_ops.h"

namespace {

// The word loads and stores and the row's frame and depth word addresses of
// the drawers' fast fragments.
using gs_detail::fastDepthAddress;
using gs_detail::fastFrameAddress;
using gs_detail::fastLoad32;
using gs_detail::fastStore32;

// The pipeline after the scissor; the depth test is left out for writeFragment.
template <bool kDepthTest>
void pixelPipeline(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z, uint32_t colour, uint8_t fog) {
    const uint32_t px = uint32_t(x), py = uint32_t(row.y);
    // Fog comes first, so the alpha test and the blend below work on the fogged colour.
    if (span.fge) colour = gsApplyFog(colour, fog, span.fogR, span.fogG, span.fogB);

    bool writeFrame = true;
    bool writeDepth = true;
    bool keepStoredAlpha = false;
    if (span.ate) {
        // TEST holds ATST in bits 1-3 and AREF in bits 4-11: 0x80B gives atst 5 and aref 0x80.
        const uint32_t atst = uint32_t(span.test >> 1) & 7, aref = uint32_t(span.test >> 4) & 0xFF;
        if (!gsAlphaTestPasses(atst, gsAlpha(colour), aref)) {
            // A failed alpha test ends the pixel only for KEEP. The other modes merely narrow what
            // is written, so DATE and the depth test still apply to them. The default case writes
            // colour without depth, and on a PSMCT32 frame it also keeps the stored alpha.
            switch (span.afail) {
                case kGSAfailKeep: return;
                case kGSAfailFbOnly: writeDepth = false; break;
                case kGSAfailZbOnly: writeFrame = false; break;
                default:
                    writeDepth = false;
                    keepStoredAlpha = span.frameIsCT32 != 0;
                    break;
            }
        }
    }

    uint8_t* memory = span.localMemory;
    // The frame is read only when a later step needs the old pixel. Otherwise destination stays 0,
    // which is harmless because the mask is then 0 and neither blending nor the kept alpha uses
    // it.
    const bool readDestination =
        span.dateEffective || (writeFrame && (span.frameMask != 0 || span.abe || keepStoredAlpha));
    uint32_t destination = 0;
    if (readDestination) {
        if (span.frameIsCT32) {
            destination = fastLoad32(memory, fastFrameAddress(row, px));
        } else {
            // Other formats are widened to a colour word, so DATE, the blend and the mask work on
            // one layout.
            destination = gsFrameToColour(span.framePsm, span.frameReader(memory, span.frameBase, span.frameWidth, px, py));
        }
    }
    // DATE passes when the stored alpha's top bit equals DATM, bit 15 of TEST.
    if (span.dateEffective && (destination >> 31) != ((span.test >> 15) & 1)) return;

    if constexpr (kDepthTest) {
        // ZTST 0 rejects every pixel, 1 accepts every pixel without reading the buffer, and 2 and
        // up compare with the stored depth.
        if (span.ztst >= 2) {
            const uint32_t stored = span.zIsZ24 ? fastLoad32(memory, fastDepthAddress(row, px)) & 0xFFFFFFu
                                                : span.zReader(memory, span.zBase, span.frameWidth, px, py);
            if (!gsDepthTestPasses(span.ztst, z, stored)) return;
        } else if (span.ztst == 0) {
            return;
        }
    }

    if (writeFrame) {
        uint32_t out = colour;
        // With PABE set, a source alpha below 0x80 skips the blend and the colour goes on
        // unblended.
        if (span.abe && (gsAlpha(colour) >= 0x80 || span.pabe == 0)) {
            const GSBlendFields sel{span.blendA, span.blendB, span.blendC, span.blendD, span.blendFix};
            // C picks the factor: source alpha, destination alpha or the fixed value. 128 stands
            // for 1.0, and only larger factors take gsBlend.
            const uint32_t c = sel.c == 0 ? gsAlpha(colour) : sel.c == 1 ? gsAlpha(destination) : sel.fix;
            out = c > 128 ? gsBlend(sel, colour, destination) : gsBlendLanes(sel, colour, destination);
        }
        // FBA acts before the mask, so an alpha bit protected by FBMSK keeps its stored value.
        if (span.fba && !span.frameIsCT24) out |= 0x80000000u;
        // A set mask bit keeps the old frame bit: with 0xFF000000 only the colour changes.
        out = (out & ~span.frameMask) | (destination & span.frameMask);
        // This comes last so that the stored alpha wins over FBA and the blend result.
        if (keepStoredAlpha) out = (out & 0x00FFFFFFu) | (destination & 0xFF000000u);
        if (span.frameIsCT32) {
            fastStore32(memory, fastFrameAddress(row, px), out);
        } else {
            span.frameWriter(memory, span.frameBase, span.frameWidth, px, py, gsColourToFrame(span.framePsm, out));
        }
    }
    if (writeDepth && !span.zmsk) {
        if (span.zIsZ24) {
            const uint32_t address = fastDepthAddress(row, px);
            // The top byte of a PSMZ24 word is not depth and must survive: stored 0xAB000010 with
            // z 0x123456 becomes 0xAB123456.
            fastStore32(memory, address, (fastLoad32(memory, address) & 0xFF000000u) | (z & 0xFFFFFFu));
        } else {
            span.zWriter(memory, span.zBase, span.frameWidth, px, py, z);
        }
    }
}

}  // namespace

void GSCpuBackend::shadePixel(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z, uint32_t colour,
                              uint8_t fog) {
    pixelPipeline<true>(span, row, x, z, colour, fog);
}

// Leaves out the whole ZTST step, the reject for ZTST 0 included, so the caller must have settled
// depth already. The alpha test, DATE, the blend and the depth write still run.
void GSCpuBackend::writeFragment(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z,
                                 uint32_t colour, uint8_t fog) {
    pixelPipeline<false>(span, row, x, z, colour, fog);
}

// Copies the compiled state, local memory pointer included, so it must run after drawPrimitiveBand
// has set that pointer for the current draw.
void GSCpuBackend::initSpanState(GSSpanState& span, const GSDrawState& state) {
    span.localMemory = state.localMemory;
    span.frameBase = state.frameBase;
    span.frameWidth = state.frameWidth;
    span.zBase = state.zBase;
    span.frameMask = state.frameMask;
    // A page is 32 blocks, so the shift turns the block address back into a page number.
    span.framePage = state.frameBase >> 5;
    span.zPage = state.zBase >> 5;
    span.test = state.test;
    span.framePsm = state.framePsm;
    span.afail = state.afail;
    span.ztst = state.ztst;
    span.blendA = state.blendA;
    span.blendB = state.blendB;
    span.blendC = state.blendC;
    span.blendD = state.blendD;
    span.blendFix = state.blendFix;
    span.fogR = state.fogR;
    span.fogG = state.fogG;
    span.fogB = state.fogB;
    span.frameIsCT32 = state.frameIsCT32;
    span.zIsZ24 = state.zIsZ24;
    span.frameIs16Bit = state.frameIs16Bit;
    span.ate = state.ate;
    span.date = state.date;
    span.dateEffective = state.dateEffective;
    span.abe = state.abe;
    span.pabe = state.pabe;
    span.fba = state.fba;
    span.zmsk = state.zmsk;
    span.fge = state.fge;
    span.frameIsCT24 = state.framePsm == kPSMCT24;
    span.frameReader = state.frameReader;
    span.frameWriter = state.frameWriter;
    span.zReader = state.zReader;
    span.zWriter = state.zWriter;
}

// Must run again for each new y. Pages are 32 rows high for 32-bit formats and 64 for 16-bit ones:
// y 70 is row 6 of the third row of 32-bit pages but row 6 of the second row of 16-bit pages.
// Frame and depth buffers start on a page boundary, hence swizzle offset 0.
void GSCpuBackend::initRowState(GSRowState& row, const GSSpanState& span, int32_t y) {
    const uint32_t uy = uint32_t(y);
    row.ct32Row = gsSwizzle.ct32[0][uy & 31];
    row.z32Row = gsSwizzle.z32[0][uy & 31];
    row.ct16Row = gsSwizzle.ct16[0][uy & 63];
    row.framePage32 = span.framePage + span.frameWidth * (uy >> 5);
    row.zPage = span.zPage + span.frameWidth * (uy >> 5);
    row.framePage16 = span.framePage + span.frameWidth * (uy >> 6);
    row.y = y;
}
