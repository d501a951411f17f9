// The reference per-pixel pipeline, in the GS order: scissor, fog, alpha test
// with AFAIL, destination read, destination alpha test, depth test, blend,
// FBA, FBMSK merge, frame write, depth write.

#include "renderer/pixel_ops.h"
#include "renderer/reference_rasterizer.h"

namespace GSReference {

// A failed scissor, destination alpha or depth test returns before either write, so the pixel
// leaves frame and depth untouched; a failed alpha test may instead drop just one write.
void shadePixelReference(const GSReferenceTarget& target, const GSPrimitive& primitive, int32_t x, int32_t y,
                         uint32_t z, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t fog) {
    if (target.vram == nullptr) return;
    const GSContextRegisters& context = primitive.context;
    // Both ends are inclusive.
    if (x < context.scax0 || x > context.scax1 || y < context.scay0 || y > context.scay1) return;
    const uint32_t px = uint32_t(x), py = uint32_t(y);

    uint32_t colour = gsColourWord(r, g, b, a);
    if (primitive.prim.fge) colour = gsApplyFog(colour, fog, primitive.fogR, primitive.fogG, primitive.fogB);

    const uint32_t framePsm = context.framePsm;
    const GSTestFields test = gsTestFields(context.test);
    bool writeFrame = true;
    bool writeDepth = true;
    bool keepStoredAlpha = false;  // RGB_ONLY on a PSMCT32 frame
    if (test.ate && !gsAlphaTestPasses(test.atst, gsAlpha(colour), test.aref)) {
        switch (test.afail) {
            case kGSAfailKeep: return;
            case kGSAfailFbOnly: writeDepth = false; break;
            case kGSAfailZbOnly: writeFrame = false; break;
            default:
                // Frames other than PSMCT32 drop only the depth write here and still write alpha
                // as usual.
                writeDepth = false;
                keepStoredAlpha = framePsm == kPSMCT32;
                break;
        }
    }

    const uint32_t frameBase = context.fbp * 32;
    // A width of 0 counts as 1; the depth buffer uses the same width.
    const uint32_t frameWidth = context.fbw != 0 ? context.fbw : 1;
    const bool dateTested = test.date && (framePsm == kPSMCT32 || framePsm == kPSMCT16 || framePsm == kPSMCT16S);
    // Must cover each later use of destination, which otherwise stays 0 and would be blended or
    // merged as black.
    const bool readDestination =
        dateTested || (writeFrame && (context.fbmsk != 0 || primitive.prim.abe || keepStoredAlpha));
    uint32_t destination = 0;
    if (readDestination) {
        destination = gsFrameToColour(framePsm, GSPixelAccess::reader(framePsm)(target.vram, frameBase, frameWidth, px, py));
    }
    // Bit 31 of the widened word is bit 15 of a 16-bit pixel.
    if (dateTested && (destination >> 31) != test.datm) return;

    const uint32_t depthBase = context.zbp * 32;
    // Only GEQUAL and GREATER need the stored depth; NEVER and ALWAYS ignore it, so they skip the
    // read and pass 0.
    if (test.ztst >= 2) {
        const uint32_t stored = GSPixelAccess::reader(context.zPsm)(target.vram, depthBase, frameWidth, px, py);
        if (!gsDepthTestPasses(test.ztst, z, stored)) return;
    } else if (!gsDepthTestPasses(test.ztst, z, 0)) {
        return;
    }

    if (writeFrame) {
        uint32_t out = colour;
        // With PABE set, alpha 0x7F leaves the colour unblended and 0x80 blends it.
        if (primitive.prim.abe && (gsAlpha(colour) >= 0x80 || primitive.pabe == 0)) {
            out = gsBlend(gsBlendFields(context.alpha), colour, destination);
        }
        // Comes before the mask merge, so FBMSK can still protect the stored alpha bit.
        if ((context.fba & 1) && framePsm != kPSMCT24) out |= 0x80000000u;
        // The mask applies to the 32-bit colour word, before gsColourToFrame packs it for 16-bit
        // frames. A set bit keeps the stored one: 0xFF000000 preserves alpha.
        out = (out & ~context.fbmsk) | (destination & context.fbmsk);
        if (keepStoredAlpha) out = (out & 0x00FFFFFFu) | (destination & 0xFF000000u);
        GSPixelAccess::writer(framePsm)(target.vram, frameBase, frameWidth, px, py, gsColourToFrame(framePsm, out));
    }
    if (writeDepth && !context.zmsk) {
        GSPixelAccess::writer(context.zPsm)(target.vram, depthBase, frameWidth, px, py, z);
    }
}

}  // namespace GSReference
