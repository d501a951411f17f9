// The band rasterizer: one primitive drawn over a range of rows with a
// drawing context compiled once per thread. Points go to shadePixel, flat
// sprites (a clear) to fillFlatSprite, other untextured sprites pixel by
// pixel to shadePixel, untextured triangles to the filler, textured
// triangles and sprites to the drawer of their texture format. Lines are the
// reference rasterizer's.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "renderer/colour_word.h"
#include "renderer/cpu_backend.h"
#include "renderer/float_to_int.h"
#include "renderer/pixel_ops.h"
#include "renderer/texture_colour.h"

namespace {

// The key of the CLUT colour table: every field an entry depends on.
GSClutTableKey clutTableKeyOf(const GSTex0Fields& tex0, const GSTexA& texa, uint32_t clutKey) {
    GSClutTableKey key;
    key.clutKey = clutKey;
    key.cpsm = uint8_t(tex0.cpsm);
    key.csm = uint8_t(tex0.csm);
    key.csa = uint8_t(tex0.csa);
    key.texturePsm = uint8_t(tex0.psm);
    key.ta0 = texa.ta0;
    key.aem = texa.aem;
    key.ta1 = texa.ta1;
    // Sets a built key apart from a default one, so a fresh state fills its table even when every
    // other field is 0.
    key.built = 1;
    return key;
}

int32_t windowPosition(float coordinate, int32_t offset) {
    return truncSaturate<int32_t>(std::trunc(double(coordinate)) - double(offset));
}

}  // namespace

std::unique_ptr<GSDrawState> GSCpuBackend::createThreadScratch() { return std::make_unique<GSDrawState>(); }

// Whatever is copied here from the primitive (flags, fog colour, PABE, texture size, TEXA) stays
// in force until the next compile. Primitives drawn under one non-zero context id must therefore
// agree on all of it.
void GSCpuBackend::compileDrawContext(GSDrawState& state, const GSContextRegisters& context,
                                      const GSPrimitive& primitive, const uint16_t* clut, uint32_t clutKey) {
    state.context = &context;
    // FBP and ZBP count pages, and the block addresses used from here on are 32 to a page.
    state.frameBase = context.fbp * 32;
    state.frameWidth = context.fbw != 0 ? context.fbw : 1;
    state.zBase = context.zbp * 32;
    state.frameMask = context.fbmsk;
    state.framePsm = context.framePsm;
    state.zPsm = context.zPsm;
    state.frameIsCT32 = context.framePsm == kPSMCT32;
    state.zIsZ24 = context.zPsm == kPSMZ24;
    state.frameIs16Bit = gsFrameIs16Bit(context.framePsm);
    state.frameReader = GSPixelAccess::reader(context.framePsm);
    state.frameWriter = GSPixelAccess::writer(context.framePsm);
    state.zReader = GSPixelAccess::reader(context.zPsm);
    state.zWriter = GSPixelAccess::writer(context.zPsm);
    // OFX and OFY have four fraction bits, dropped here: 0x7000 becomes 1792.
    state.offsetX = context.ofx >> 4;
    state.offsetY = context.ofy >> 4;
    const GSTestFields test = gsTestFields(context.test);
    state.test = context.test;
    state.ate = test.ate;
    state.date = test.date;
    // DATE needs a stored alpha bit. On any other frame format it is switched off, so it rejects
    // nothing.
    state.dateEffective =
        test.date && (context.framePsm == kPSMCT32 || context.framePsm == kPSMCT16 || context.framePsm == kPSMCT16S);
    state.afail = test.afail;
    state.ztst = test.ztst;
    state.abe = primitive.prim.abe;
    state.pabe = primitive.pabe;
    state.fba = uint8_t(context.fba & 1);
    state.zmsk = context.zmsk;
    state.fge = primitive.prim.fge;
    const GSBlendFields blend = gsBlendFields(context.alpha);
    state.blendA = blend.a;
    state.blendB = blend.b;
    state.blendC = blend.c;
    state.blendD = blend.d;
    state.blendFix = blend.fix;
    state.fogR = primitive.fogR;
    state.fogG = primitive.fogG;
    state.fogB = primitive.fogB;
    // An untextured primitive leaves the texture fields and the CLUT table as they were. The table
    // stays usable later because its key is kept with it.
    if (!primitive.prim.tme) return;

    const GSTex0Fields& tex0 = context.tex0;
    state.textureBase = tex0.tbp0;
    state.textureBufferWidth = tex0.tbw;
    state.textureWidth = primitive.textureWidth;
    state.textureHeight = primitive.textureHeight;
    state.tfx = tex0.tfx;
    state.tcc = tex0.tcc != 0;
    state.bilinear = primitive.linearFilter;
    state.fst = primitive.prim.fst;
    const GSClampFields clamp = gsClampFields(context.clamp);
    state.wms = clamp.wms;
    state.wmt = clamp.wmt;
    state.minu = clamp.minu;
    state.maxu = clamp.maxu;
    state.minv = clamp.minv;
    state.maxv = clamp.maxv;
    state.texa = primitive.texa;
    state.texturePsm = tex0.psm;
    state.texelFetcher = texelFetcherFor(tex0.psm);

    if (gsIsClutFormat(tex0.psm) && clut != nullptr) {
        const GSClutTableKey key = clutTableKeyOf(tex0, primitive.texa, clutKey);
        // The 256 entries are worked out again only when a field they depend on has changed, so a
        // recompile with the same palette and TEXA costs one key comparison.
        if (key != state.clutTableKey) {
            for (uint32_t i = 0; i < 256; ++i) {
                state.clutTable[i] = gsClutColour(clut, i, tex0.cpsm, tex0.csm, tex0.csa, tex0.psm, primitive.texa);
            }
            state.clutTableKey = key;
        }
    }
}

void GSCpuBackend::drawPrimitiveBand(const GSContextRegisters& context, const GSPrimitive& primitive,
                                     uint64_t contextId, GSDrawState& state, int32_t firstRow, int32_t lastRow,
                                     const uint16_t* clut, uint32_t clutKey, const uint8_t* textureSource) {
    // Id 0 is never treated as a match, so it compiles on every call. A new CLUT key also forces a
    // compile under an unchanged id, since the colour table may be out of date.
    if (contextId == 0 || contextId != state.lastContextId || clutKey != state.lastClutKey) {
        state.lastContextId = contextId;
        state.lastClutKey = clutKey;
        compileDrawContext(state, context, primitive, clut, clutKey);
    }
    // These are set on every call, outside the compiled part, because they can differ between
    // primitives of one context. Without a snapshot, texels come from local memory.
    state.localMemory = vram_;
    state.clut = clut;
    state.textureSource = textureSource != nullptr ? textureSource : state.localMemory;
    if (state.localMemory == nullptr) return;
    // An inverted scissor holds no pixel. Leaving here lets the cases below rely on ordered
    // limits.
    if (context.scax0 > context.scax1 || context.scay0 > context.scay1) return;
    const GSVertex* v = primitive.vertices;

    switch (primitive.prim.type) {
        case 0: {
            const int32_t x = windowPosition(v[0].x, state.offsetX), y = windowPosition(v[0].y, state.offsetY);
            if (x < context.scax0 || x > context.scax1 || y < context.scay0 || y > context.scay1) return;
            // The row range is inclusive at both ends, so bands that share no row never draw a
            // point twice.
            if (y < firstRow || y > lastRow) return;
            GSSpanState span;
            initSpanState(span, state);
            GSRowState row;
            initRowState(row, span, y);
            ++state.pixelCounter;
            shadePixel(span, row, x, truncSaturate<uint32_t>(v[0].z), gsColourWord(v[0].r, v[0].g, v[0].b, v[0].a),
                       v[0].fog);
            return;
        }
        case 3:
        case 4:
        case 5: {
            // Unlike points and sprites, triangles keep the fraction of their vertex coordinates;
            // only the whole-pixel offset is taken off.
            const float offsetX = float(state.offsetX), offsetY = float(state.offsetY);
            const float x0 = v[0].x - offsetX, y0 = v[0].y - offsetY;
            const float x1 = v[1].x - offsetX, y1 = v[1].y - offsetY;
            const float x2 = v[2].x - offsetX, y2 = v[2].y - offsetY;
            GSTriangleSetup setup;
            setup.vertices = v;
            setup.x2 = x2;
            setup.y2 = y2;
            // The bounding box within the scissor; a box that misses the
            // scissor draws nothing (clamping it would leave a scissor edge).
            setup.firstColumn =
                std::max<int32_t>(truncSaturate<int32_t>(std::floor(std::min({x0, x1, x2}))), context.scax0);
            setup.lastColumn =
                std::min<int32_t>(truncSaturate<int32_t>(std::ceil(std::max({x0, x1, x2}))), context.scax1);
            if (setup.firstColumn > setup.lastColumn) return;
            setup.firstRow = std::max<int32_t>(
                {firstRow, truncSaturate<int32_t>(std::floor(std::min({y0, y1, y2}))), int32_t(context.scay0)});
            setup.lastRow = std::min<int32_t>(
                {lastRow, truncSaturate<int32_t>(std::ceil(std::max({y0, y1, y2}))), int32_t(context.scay1)});
            if (setup.firstRow > setup.lastRow) return;
            // This is twice the signed area. Triangles close to zero area are dropped here, which
            // also keeps the division below away from zero.
            const float m = (y1 - y2) * (x0 - x2) + (y0 - y2) * (x2 - x1);
            if (std::fabs(m) < 0.001f) return;
            const float magnitude = 1.0f / std::fabs(m);
            const float inverse = m < 0.0f ? -magnitude : magnitude;
            // These are the steps of the weights of vertices 0 and 1 per column (a) and per row
            // (b), counted from vertex 2. For (0,0), (4,0), (0,4), m is 16, a0 and b0 are -0.25,
            // a1 is 0.25 and b1 is 0. At vertex 0, four rows above vertex 2, weight 0 is -4 x
            // -0.25 = 1.
            setup.a0 = (y1 - y2) * inverse;
            setup.b0 = (x2 - x1) * inverse;
            setup.a1 = (y2 - y0) * inverse;
            setup.b1 = (x0 - x2) * inverse;
            if (primitive.prim.tme) {
                const GSTexturedDrawers& drawers = texturedDrawersFor(state.texturePsm);
                const GSTexelSampler sampler = texelSamplerFor(state);
                drawers.triangle(state, sampler, setup, primitive, primitive.prim.iip, primitive.prim.fst);
            } else {
                fillUntexturedTriangle(state, setup, primitive.prim.iip, primitive.prim.fst);
            }
            return;
        }
        case 6: {
            // Positions saturate at the 32-bit limits, so their differences need 64 bits.
            const int64_t xa = windowPosition(v[0].x, state.offsetX), ya = windowPosition(v[0].y, state.offsetY);
            const int64_t xb = windowPosition(v[1].x, state.offsetX), yb = windowPosition(v[1].y, state.offsetY);
            const int64_t left = std::min(xa, xb), top = std::min(ya, yb);
            // The far edge is left out, but a sprite covers at least one pixel each way: corners
            // at 10 and 14 give columns 10-13, and two corners at 10 give column 10 alone.
            const int64_t width = std::max<int64_t>(std::llabs(xa - xb), 1);
            const int64_t height = std::max<int64_t>(std::llabs(ya - yb), 1);
            const int64_t right = left + width - 1, bottom = top + height - 1;
            // Must come before the narrowing to 32 bits. After it the columns are known to overlap
            // the scissor, so only the rows, cut further by the band, can still turn out empty.
            if (right < context.scax0 || left > context.scax1 || bottom < context.scay0 || top > context.scay1) return;
            const int32_t firstColumn = int32_t(std::max<int64_t>(left, context.scax0));
            const int32_t lastColumn = int32_t(std::min<int64_t>(right, context.scax1));
            const int32_t rowFrom = int32_t(std::max<int64_t>({top, context.scay0, firstRow}));
            const int32_t rowTo = int32_t(std::min<int64_t>({bottom, context.scay1, lastRow}));
            if (rowFrom > rowTo) return;
            // The drawer gets both the clipped rectangle and the sprite's full extent, because the
            // part left by the scissor and the band no longer shows where the sprite begins or how
            // large it is.
            if (primitive.prim.tme) {
                // The sprite's extent fits 32 bits: it reaches the scissor, which lies in 0-2047.
                drawTexturedSprite(state, primitive, firstColumn, rowFrom, lastColumn, rowTo,
                                   truncSaturate<int32_t>(double(left)), truncSaturate<int32_t>(double(top)),
                                   truncSaturate<int32_t>(double(width)), truncSaturate<int32_t>(double(height)));
                return;
            }
            // A sprite is flat: colour, depth and fog all come from its second vertex.
            const uint32_t colour = gsColourWord(v[1].r, v[1].g, v[1].b, v[1].a);
            const uint32_t z = truncSaturate<uint32_t>(v[1].z);
            // Counted before either path is chosen, so the total is the same whether the fill or
            // the pixel loop draws the rectangle.
            state.pixelCounter += uint64_t(rowTo - rowFrom + 1) * uint64_t(lastColumn - firstColumn + 1);
            // False hands the whole rectangle to the loop below, which takes each pixel through
            // the full pipeline.
            if (fillFlatSprite(state, colour, z, firstColumn, rowFrom, lastColumn, rowTo)) return;
            GSSpanState span;
            initSpanState(span, state);
            GSRowState row;
            for (int32_t y = rowFrom; y <= rowTo; ++y) {
                // The row addressing holds for a single y, while the span state serves the whole
                // sprite.
                initRowState(row, span, y);
                for (int32_t x = firstColumn; x <= lastColumn; ++x) shadePixel(span, row, x, z, colour, v[1].fog);
            }
            return;
        }
        default: return;  // lines are drawn by the reference rasterizer; 7 is reserved
    }
}

// Draws a primitive in one band on a state that is created at first use and then kept. Context id
// 0 makes each call compile its registers afresh, though the CLUT table is still reused while its
// key matches. The row range reaches far beyond the scissor, so the scissor alone limits the rows.
void GSCpuBackend::drawPrimitiveSerial(const GSPrimitive& primitive, bool dropTextureCache) {
    if (!serialState_) serialState_ = createThreadScratch();
    serialState_->pageCache = &pageCache_;
    // Emptying the tag makes the cache forget its page, so texels are not served from a copy taken
    // before local memory changed.
    if (dropTextureCache) pageCache_.tag = GSTexturePageCache::kEmpty;
    drawPrimitiveBand(primitive.context, primitive, 0, *serialState_, 0, 0x100000, clut_, clutLoadCount(), vram_);
}
