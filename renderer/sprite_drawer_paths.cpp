// The textured sprite drawer's choices of path and loop family, and the span
// state each path hands on.

#include "renderer/cpu_backend.h"
#include "renderer/sprite_drawer.h"

namespace gs_detail {

// The plain paths need depth writes masked and the alpha test, DATE and fog all off; any other
// state, or an unlisted frame format, falls back to the full path.
SpritePath spritePathFor(const GSDrawState& state) {
    if (state.zmsk != 1 || state.ate != 0 || state.date != 0 || state.fge != 0) return SpritePath::full;
    const bool blend = state.abe == 1;
    switch (state.framePsm) {
        case kPSMCT32:
        case kPSMCT24: return blend ? SpritePath::plain32Blend : SpritePath::plain32;
        case kPSMCT16: return blend ? SpritePath::plain16Blend : SpritePath::plain16;
        default: return SpritePath::full;
    }
}

bool spriteTakesColumnTable(const GSDrawState& state, int32_t firstColumn, int32_t lastColumn) {
    // Both columns are inclusive, so a difference of 2,047 means 2,048 columns, exactly the
    // table's size. The 64-bit subtraction cannot overflow.
    return state.pageCache == nullptr && int64_t(lastColumn) - firstColumn <= kTexColumnEntries - 1 &&
           state.verification == 0;
}

void fillSpriteSpanState(GSSpanState& span, const GSDrawState& state, SpritePath path) {
    GSCpuBackend::initSpanState(span, state);
    if (path == SpritePath::full) return;
    span.ate = 0;
    span.date = 0;
    span.zmsk = 1;
    span.fge = 0;
    span.abe = path == SpritePath::plain32Blend || path == SpritePath::plain16Blend ? 1 : 0;
    // The 32-bit paths keep the format fields initSpanState left, since one path serves both
    // PSMCT32 and PSMCT24.
    if (path == SpritePath::plain16Blend || path == SpritePath::plain16) {
        span.framePsm = kPSMCT16;
        span.frameIsCT32 = 0;
        span.frameIsCT24 = 0;
    }
}

}  // namespace gs_detail
