// computeFootprint and the page sets of CLUT loads and transfers.

#include "renderer/bande_footprint.h"

#include <algorithm>
#include <cmath>

#include "renderer/float_to_int.h"
#include "renderer/memory_layout.h"
#include "renderer/pixel_ops.h"

namespace {

// Pages per row of pages exactly as the addressing counts them: a buffer
// width of bw 64-pixel units over pages of pageWidth pixels (0 for PSMT8 and
// PSMT4 buffers one unit wide, whose rows then share one page column).
uint32_t pagesPerRow(uint32_t bw, uint32_t pageWidth) { return bw * 64 / pageWidth; }

int32_t toInt(double value) { return truncSaturate<int32_t>(value); }

// The two halves of a pixel word are tracked apart, so a write limited to bits 0-23 does not count
// against data kept in bits 24-31 of the same page.
bool writesHigh(uint32_t mask) { return (mask & 0xFF000000u) != 0; }
bool writesLow(uint32_t mask) { return (mask & 0x00FFFFFFu) != 0; }

// Expects f's box to be clipped already. The base is a page number, hence the false for a start
// inside a page. A mask of 0 adds nothing, and high and low may be the same set.
void addPages(GSPageMask& high, GSPageMask& low, uint32_t mask, uint32_t base, uint32_t width, uint32_t psm,
              const GSPrimitiveFootprint& f) {
    const GSPageSize size = gsPageSize(psm);
    gsVisitBoxPages(base, pagesPerRow(width, size.width), size.width, size.height, f.x0, f.y0, f.x1, f.y1, false,
                    [&](uint32_t page, uint32_t) {
                        if (writesHigh(mask)) high.set(page);
                        if (writesLow(mask)) low.set(page);
                    });
}

// Both ends are inclusive.
struct TexelRange {
    int32_t lo = 0, hi = 0;
};

// The texels of one axis a primitive may read: the gathered coordinates
// grown by a texel each way (two below with bilinear filtering), or the whole
// axis when the coordinates are unusable or wrap. The region modes read
// inside their own range, which may pass the texture's size.
TexelRange axisRange(bool usable, double lo, double hi, int32_t size, uint8_t wrap, uint16_t minimum,
                     uint16_t maximum, bool linear) {
    const int32_t whole = size - 1;
    // Clamping to a region can yield either bound, so the larger one limits the range even when it
    // lies beyond the texture.
    if (wrap == 2) return {0, std::max<int32_t>(whole, std::max(minimum, maximum))};
    // Region repeat computes (u & minimum) | maximum, which never exceeds minimum | maximum: 15
    // and 240 give at most 255.
    if (wrap == 3) return {0, std::max<int32_t>(whole, minimum | maximum)};
    if (!usable || lo < -1.0 || hi > double(size) + 1.0) return {0, whole};
    // With bilinear filtering, coordinates 4.5 to 9.2 give texels 2 to 11: floor 4 less 2, and
    // ceiling 10 plus 1.
    int32_t first = toInt(std::floor(lo)) - 1 - (linear ? 1 : 0);
    int32_t last = toInt(std::ceil(hi)) + 1;
    // A repeating range that crosses an edge continues at the opposite one, so a single interval
    // can only cover it by taking the whole axis.
    if (wrap == 0 && (first < 0 || last > whole)) return {0, whole};
    return {std::clamp(first, 0, whole), std::clamp(last, 0, whole)};
}

}  // namespace

namespace GSBandeFootprint {

// Clips the pixel box first, then derives the written pages, the depth pages and last the texture
// pages from it. The result may name too many pages, which costs only a needless segment close; a
// page left out could let bands draw in the wrong order.
void computeFootprint(const GSPrimitive& primitive, GSPrimitiveFootprint& f) {
    f = GSPrimitiveFootprint{};
    const GSContextRegisters& c = primitive.context;
    const uint8_t type = primitive.prim.type;
    const bool sprite = type == 6;
    const uint32_t used = sprite ? 2 : type == 0 ? 1 : 3;
    // The offsets carry 4 fraction bits, which the shift drops: 0x7008 becomes 1792, not 1792.5.
    const double offsetX = double(c.ofx >> 4), offsetY = double(c.ofy >> 4);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (uint32_t i = 0; i < used; ++i) {
        const double x = double(float(primitive.vertices[i].x - float(offsetX)));
        const double y = double(float(primitive.vertices[i].y - float(offsetY)));
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    if (sprite) {
        // A sprite narrower than a pixel still covers one column or row.
        f.x0 = toInt(std::floor(minX));
        f.y0 = toInt(std::floor(minY));
        // The right and bottom edges are exclusive: x from 10 to 20 covers columns 10 to 19. From
        // 10 to 10 the formula gives 9, which the max raises back to 10.
        f.x1 = std::max(toInt(std::ceil(maxX) - 1.0), f.x0);
        f.y1 = std::max(toInt(std::ceil(maxY) - 1.0), f.y0);
    } else {
        // Other shapes get a margin of a pixel on each side: 10.2 to 12.5 becomes 9 to 14.
        f.x0 = toInt(std::floor(minX) - 1.0);
        f.y0 = toInt(std::floor(minY) - 1.0);
        f.x1 = toInt(std::ceil(maxX) + 1.0);
        f.y1 = toInt(std::ceil(maxY) + 1.0);
    }
    // Kept from before the scissor clip, because the in-place test below compares the texel range
    // of the whole sprite.
    const int32_t spriteX0 = f.x0, spriteY0 = f.y0, spriteX1 = f.x1, spriteY1 = f.y1;
    f.x1 = std::min<int32_t>(f.x1, c.scax1);
    f.y1 = std::min<int32_t>(f.y1, c.scay1);
    f.x0 = std::max<int32_t>(f.x0, c.scax0);
    f.y0 = std::max<int32_t>(f.y0, c.scay0);
    if (f.x1 < f.x0 || f.y1 < f.y0) {
        // Returns before any page is added, so callers find the sets as the reset on entry left
        // them.
        f.empty = true;
        return;
    }

    // A width of 0 counts as 1 here and in frameMeetsDepth; the two must agree on which pages the
    // box covers.
    const uint32_t width = c.fbw ? c.fbw : 1;
    const uint32_t fpsm = c.framePsm;
    // A set bit in fbmsk protects that bit, so 0x00FFFFFF on a 32-bit frame leaves only the high
    // half written. For the remaining formats the mask is ignored and both halves count as
    // written.
    f.frameWriteMask = (fpsm == kPSMCT32 || fpsm == kPSMZ32)   ? ~c.fbmsk
                       : (fpsm == kPSMCT24 || fpsm == kPSMZ24) ? 0xFFFFFFu & ~c.fbmsk
                                                               : 0xFFFFFFFFu;
    addPages(f.a, f.b, f.frameWriteMask, c.fbp, width, fpsm, f);
    if (c.zmsk == 0) {
        f.depthWriteMask = c.zPsm == kPSMZ24 ? 0xFFFFFFu : 0xFFFFFFFFu;
        addPages(f.a, f.b, f.depthWriteMask, c.zbp, width, c.zPsm, f);
    } else {
        // Only tests 2 (greater or equal) and 3 (greater) compare with stored depth; 0 and 1 have
        // a fixed outcome and read nothing.
        const uint32_t ztst = uint32_t(c.test >> 17) & 3;
        if (ztst == 2 || ztst == 3) {
            f.depthReadMask = c.zPsm == kPSMZ24 ? 0xFFFFFFu : 0xFFFFFFFFu;
            // Depth reads do not keep the halves apart: both go into one set.
            addPages(f.z, f.z, f.depthReadMask, c.zbp, width, c.zPsm, f);
        }
    }
    if (!primitive.prim.tme) return;

    // Texel coordinates of the vertices used.
    const double tw = primitive.textureWidth, th = primitive.textureHeight;
    bool usable = true;
    double minU = 1e300, minV = 1e300, maxU = -1e300, maxV = -1e300;
    double u[3] = {}, v[3] = {};
    for (uint32_t i = 0; i < used; ++i) {
        const GSVertex& vertex = primitive.vertices[i];
        if (primitive.prim.fst) {
            // Fixed-point texel coordinates have 4 fraction bits: 40 means 2.5.
            u[i] = vertex.u / 16.0;
            v[i] = vertex.v / 16.0;
        } else {
            double q = vertex.q;
            // Dividing by a q this small would give meaningless coordinates. The 1.0 only keeps
            // the arithmetic finite, while usable makes axisRange ignore the result.
            if (std::fabs(q) <= 1e-8) {
                q = 1.0;
                usable = false;
            }
            u[i] = double(vertex.s) / q * tw;
            v[i] = double(vertex.t) / q * th;
        }
        minU = std::min(minU, u[i]);
        maxU = std::max(maxU, u[i]);
        minV = std::min(minV, v[i]);
        maxV = std::max(maxV, v[i]);
    }
    if (!std::isfinite(minU) || !std::isfinite(maxU) || !std::isfinite(minV) || !std::isfinite(maxV)) usable = false;

    const GSTex0Fields& tex0 = c.tex0;
    const GSClampFields clamp = gsClampFields(c.clamp);
    const bool linear = primitive.linearFilter != 0;
    const TexelRange ru =
        axisRange(usable, minU, maxU, primitive.textureWidth, clamp.wms, clamp.minu, clamp.maxu, linear);
    const TexelRange rv =
        axisRange(usable, minV, maxV, primitive.textureHeight, clamp.wmt, clamp.minv, clamp.maxv, linear);
    const uint32_t tpsm = tex0.psm;
    const GSPageSize size = gsPageSize(tpsm);
    // The 24-bit formats hold nothing in bits 24-31, while T8H, T4HL and T4HH live entirely there.
    const bool readsHigh = tpsm != kPSMCT24 && tpsm != kPSMZ24;
    const bool readsLow = tpsm != kPSMT8H && tpsm != kPSMT4HL && tpsm != kPSMT4HH;
    gsVisitBoxPages(tex0.tbp0 >> 5, pagesPerRow(tex0.tbw, size.width), size.width, size.height, ru.lo, rv.lo, ru.hi,
                    rv.hi, (tex0.tbp0 & 31) != 0, [&](uint32_t page, uint32_t) {
                        if (readsHigh) f.c.set(page);
                        if (readsLow) f.d.set(page);
                        f.e.set(page);
                    });

    // A sprite that maps each pixel exactly onto the texel under it in the
    // same buffer reads only what it writes, pixel by pixel.
    if (sprite && (fpsm == kPSMCT32 || fpsm == kPSMCT24) && !linear && c.fbp * 32 == tex0.tbp0 && c.fbw == tex0.tbw &&
        (tpsm == kPSMCT32 || tpsm == kPSMCT24 || tpsm == kPSMT8H || tpsm == kPSMT4HL || tpsm == kPSMT4HH) && usable) {
        bool exact = true;
        for (uint32_t i = 0; i < 2; ++i) {
            const double x = double(float(primitive.vertices[i].x - float(offsetX)));
            const double y = double(float(primitive.vertices[i].y - float(offsetY)));
            // Whole-number equality at both corners rules out scaling, shifting and subpixel
            // positions.
            exact = exact && u[i] == x && v[i] == y && x == std::floor(x) && y == std::floor(y);
        }
        const int32_t tu0 = toInt(std::max(minU, 0.0)), tv0 = toInt(std::max(minV, 0.0));
        const int32_t tu1 = toInt(std::max(std::max(minU, 0.0), maxU - 1.0));
        const int32_t tv1 = toInt(std::max(std::max(minV, 0.0), maxV - 1.0));
        // For a sprite from 16 to 48 both ranges are 16 to 47. One starting at -8 fails, since its
        // first texel is raised to 0 while its box still starts at -8.
        f.inPlace = exact && tu0 == spriteX0 && tv0 == spriteY0 && tu1 == spriteX1 && tv1 == spriteY1;
    }
}

// Tells whether frame and depth share a page under different layout tags. Needs the box and masks
// from computeFootprint for the same primitive.
bool frameMeetsDepth(const GSPrimitive& primitive, const GSPrimitiveFootprint& f) {
    const uint32_t depthMask = f.depthWriteMask | f.depthReadMask;
    if (f.frameWriteMask == 0 || depthMask == 0) return false;
    const GSContextRegisters& c = primitive.context;
    const uint32_t width = c.fbw ? c.fbw : 1;
    // Left uninitialised: an entry is valid only where framePages has its page, so that test must
    // come before the tag is read.
    uint32_t frameTags[kGSPages];
    GSPageMask framePages;
    const GSPageSize frameSize = gsPageSize(c.framePsm);
    gsVisitBoxPages(c.fbp, pagesPerRow(width, frameSize.width), frameSize.width, frameSize.height, f.x0, f.y0, f.x1,
                    f.y1, false, [&](uint32_t page, uint32_t row) {
                        framePages.set(page);
                        frameTags[page] = layoutTag(c.framePsm, row);
                    });
    bool meets = false;
    const GSPageSize depthSize = gsPageSize(c.zPsm);
    gsVisitBoxPages(c.zbp, pagesPerRow(width, depthSize.width), depthSize.width, depthSize.height, f.x0, f.y0, f.x1,
                    f.y1, false, [&](uint32_t page, uint32_t row) {
                        if (framePages.test(page) && frameTags[page] != layoutTag(c.zPsm, row)) meets = true;
                    });
    return meets;
}

GSPageMask clutPages(const GSTex0Fields& tex0, const GSTexClut& texclut) {
    GSPageMask pages;
    pages.set((tex0.cbp >> 5) & (kGSPages - 1));
    const bool fourBit = tex0.psm == kPSMT4 || tex0.psm == kPSMT4HL || tex0.psm == kPSMT4HH;
    const GSPageSize size = gsPageSize(tex0.cpsm);
    auto add = [&](uint32_t page, uint32_t) { pages.set(page); };
    if ((tex0.csm & 1) == 0) {
        // A 256-entry table is a 16 by 16 square; 16 entries fit in the first two rows.
        gsVisitBoxPages(tex0.cbp >> 5, 1, size.width, size.height, 0, 0, 15, fourBit ? 1 : 15, (tex0.cbp & 31) != 0,
                        add);
    } else {
        // Here the table is a single row at cov, and cou counts 16 pixels: 2 gives columns 32 to
        // 47 for 4-bit textures, else 32 to 287.
        const int32_t x0 = int32_t(texclut.cou) * 16;
        gsVisitBoxPages(tex0.cbp >> 5, pagesPerRow(texclut.cbw ? texclut.cbw : 1, size.width), size.width,
                        size.height, x0, texclut.cov, x0 + (fourBit ? 15 : 255), texclut.cov, (tex0.cbp & 31) != 0,
                        add);
    }
    return pages;
}

GSPageMask transferPages(const GSTransferSetup& t) {
    GSPageMask pages;
    // Without this, a zero size would put the inclusive last column or row before the first.
    if (t.rrw == 0 || t.rrh == 0) return pages;
    const GSPageSize size = gsPageSize(t.dpsm);
    gsVisitBoxPages(t.dbp >> 5, pagesPerRow(t.dbw ? t.dbw : 1, size.width), size.width, size.height, t.dsax, t.dsay,
                    int32_t(t.dsax) + t.rrw - 1, int32_t(t.dsay) + t.rrh - 1, (t.dbp & 31) != 0,
                    [&](uint32_t page, uint32_t) { pages.set(page); });
    return pages;
}

}  // namespace GSBandeFootprint
