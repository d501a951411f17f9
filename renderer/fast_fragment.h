#pragma once
// The fragment work of the triangle drawers' fast loops (the untextured filler
// and the textured drawers), for a PSMCT32 frame without FBMSK, DATE and fog
// and a depth buffer that is PSMZ24 or never written: the early depth test,
// and after the colour is known the alpha test (a failing pixel goes to
// writeFragment with fog 0, which applies AFAIL), the blend under PABE, FBA,
// the frame word store and the PSMZ24 depth store after it. Each loop fixes
// the depth write, the alpha test and the blend at compile time. The results
// equal writeFragment's for the same pixel.

#include <cstdint>
#include <cstring>

#include "renderer/band_state.h"
#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/pixel_ops.h"

namespace gs_detail {

inline uint32_t fastLoad32(const uint8_t* memory, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, memory + address, 4);
    return value;
}
inline void fastStore32(uint8_t* memory, uint32_t address, uint32_t value) { std::memcpy(memory + address, &value, 4); }

// The PSMCT32 frame word and the PSMZ32-layout depth word of column x of the row.
inline uint32_t fastFrameAddress(const GSRowState& row, uint32_t x) {
    return (((row.framePage32 + (x >> 6)) << 13) + 4u * row.ct32Row[x & 63]) & 0x3FFFFCu;
}
inline uint32_t fastDepthAddress(const GSRowState& row, uint32_t x) {
    return (((row.zPage + (x >> 6)) << 13) + 4u * row.z32Row[x & 63]) & 0x3FFFFCu;
}

// The depth test before any colour or texel work, by ZTST alone: PSMZ24 read
// in place and masked to 24 bits, other formats through their reader; the
// comparison is unsigned.
inline bool fastDepthPasses(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z) {
    if (span.ztst == 0) return false;
    if (span.ztst == 1) return true;
    const uint32_t ux = uint32_t(x);
    const uint32_t stored = span.zIsZ24 ? fastLoad32(span.localMemory, fastDepthAddress(row, ux)) & 0xFFFFFFu
                                        : span.zReader(span.localMemory, span.zBase, span.frameWidth, ux,
                                                       uint32_t(row.y));
    return gsDepthTestPasses(span.ztst, z, stored);
}

// What a fast loop takes from the span state once per triangle.
struct FastFragment {
    GSBlendFields sel;
    uint32_t atst, aref;
    uint32_t fba;  // 0x80000000 with FBA, else 0
    uint8_t pabe;

    explicit FastFragment(const GSSpanState& span)
        : sel{span.blendA, span.blendB, span.blendC, span.blendD, span.blendFix},
          atst(uint32_t(span.test >> 1) & 7),
          aref(uint32_t(span.test >> 4) & 0xFF),
          fba(span.fba ? 0x80000000u : 0u),
          pabe(span.pabe) {}
};

// The rest of a pixel that passed the depth test, with its colour after the
// texture function (or the vertex colour of an untextured triangle).
template <bool kDepthWrite, bool kAlphaTest, bool kBlend>
inline void finishFastFragment(const FastFragment& f, const GSSpanState& span, const GSRowState& row, int32_t x,
                               uint32_t z, uint32_t colour) {
    if constexpr (kAlphaTest) {
        if (!gsAlphaTestPasses(f.atst, gsAlpha(colour), f.aref)) {
            GSCpuBackend::writeFragment(span, row, x, z, colour, 0);
            return;
        }
    }
    uint8_t* memory = span.localMemory;
    const uint32_t frameAddress = fastFrameAddress(row, uint32_t(x));
    uint32_t out = colour;
    if constexpr (kBlend) {
        if (gsAlpha(colour) >= 0x80 || f.pabe == 0) {
            const uint32_t destination = fastLoad32(memory, frameAddress);
            const uint32_t c = f.sel.c == 0 ? gsAlpha(colour) : f.sel.c == 1 ? gsAlpha(destination) : f.sel.fix;
            out = c > 128 ? gsBlend(f.sel, colour, destination) : gsBlendLanes(f.sel, colour, destination);
        }
    }
    fastStore32(memory, frameAddress, out | f.fba);
    // The depth word's top byte is read after the frame store: the two may share memory.
    if constexpr (kDepthWrite) {
        const uint32_t zAddress = fastDepthAddress(row, uint32_t(x));
        fastStore32(memory, zAddress, (fastLoad32(memory, zAddress) & 0xFF000000u) | (z & 0xFFFFFFu));
    }
}

}  // namespace gs_detail
