// The fill of flat sprites (a clear) against the pixel pipeline it stands in
// for and against the reference rasterizer, byte for byte over all of VRAM.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "renderer/cpu_backend.h"
#include "renderer/memory_layout.h"
#include "tests/renderer/band_draw.h"

namespace {

// Rows of a case table become primitives through flatSprite, and the fixture's drawn() puts back
// one random VRAM image, draws a primitive and returns a copy of the result. Each primitive is
// drawn twice, with and without the plain setting, so the two copies differ only where the paths
// do. One test requires the fill to accept each table row under three colour and depth pairs; the
// other changes the state of a sprite that qualifies and requires the fill to decline. A separate
// compile and a direct call to the fill show which path applies, since equal bytes alone can't
// tell.
constexpr uint32_t kFbw = 10;  // a 640-pixel-wide frame
constexpr uint32_t kDepthPage = 200;  // past the frame's 140 pages
// The depth test mode sits in bits 17 and 18, and 1 lets every pixel pass. The other bits stay
// zero, which leaves the alpha and destination alpha tests off.
constexpr uint64_t kZAlways = uint64_t(1) << 17;

struct FillCase {
    const char* name;
    float x0, y0, x1, y1;                       // the sprite's vertices, window coordinates
    uint16_t scax0 = 0, scay0 = 0, scax1 = 639, scay1 = 447;
    // Both ends are inclusive: 64 to 64 is one row. The default end lies far below the last
    // scissor row, so it means no band limit, and the reference check looks for exactly this pair.
    int32_t firstRow = 0, lastRow = 0x100000;  // the band
    uint8_t fba = 0, zmsk = 0, zPsm = kPSMZ24;
    uint32_t zbp = kDepthPage;                  // in pages
    uint16_t ofx = 0, ofy = 0;                  // in pixels
    uint32_t fbp = 0;                           // in pages
};

// The rows are filled in by position, so a new field belongs at the end of FillCase with a
// default; one in the middle would shift the values of the longer rows.
const FillCase kCases[] = {
    {"WholeFrame", 0, 0, 640, 448},
    {"WholeFrameZ32", 0, 0, 640, 448, 0, 0, 639, 447, 0, 0x100000, 0, 0, kPSMZ32},
    {"WholeFrameDepthMasked", 0, 0, 640, 448, 0, 0, 639, 447, 0, 0x100000, 0, 1},
    {"WholeFrameFba", 0, 0, 640, 448, 0, 0, 639, 447, 0, 0x100000, 1},
    {"UnalignedEdges", 3, 5, 203, 77},
    {"UnalignedEdgesZ32Fba", 13, 2, 70, 41, 0, 0, 639, 447, 0, 0x100000, 1, 0, kPSMZ32},
    {"VerticesSwapped", 203, 77, 3, 5},
    {"FractionalVertices", 3.5f, 5.9375f, 100.25f, 60.0625f},
    {"ScissorClips", 0, 0, 640, 448, 17, 9, 300, 130},
    {"ScissorClipsDepthMasked", 0, 0, 640, 448, 64, 32, 127, 63, 0, 0x100000, 0, 1},
    {"BandRows", 0, 0, 640, 448, 0, 0, 639, 447, 37, 52},
    {"BandOfOneRow", 1, 1, 600, 400, 0, 0, 639, 447, 64, 64},
    {"BandOfAlignedBlocks", 0, 0, 640, 448, 0, 0, 639, 447, 64, 127, 1, 0, kPSMZ32},
    {"WidthOne", 40, 3, 41, 300},
    {"HeightOne", 2, 40, 500, 41},
    {"ZeroWidthDrawsOneColumn", 40, 3, 40, 300},
    {"OnePixel", 9, 9, 10, 10, 0, 0, 639, 447, 0, 0x100000, 1, 0, kPSMZ32},
    {"DepthMaskedSixteenBitDepth", 5, 5, 300, 200, 0, 0, 639, 447, 0, 0x100000, 0, 1, kPSMZ16},
    {"WindowOffset", 2048, 2048, 2300, 2200, 0, 0, 639, 447, 0, 0x100000, 0, 0, kPSMZ24, kDepthPage, 2040, 2036},
    // The depth buffer shares pages with the frame: frame and depth words are
    // stored in the pipeline's order.
    {"DepthOverlapsFrame", 0, 0, 640, 448, 0, 0, 639, 447, 0, 0x100000, 0, 0, kPSMZ24, 20},
    {"DepthOnTheFrame", 5, 3, 333, 222, 0, 0, 639, 447, 0, 0x100000, 1, 0, kPSMZ32, 0},
    {"DepthOnTheFrameZ24", 5, 3, 333, 222, 0, 0, 639, 447, 0, 0x100000, 1, 0, kPSMZ24, 0},
    // The depth buffer wraps past the end of VRAM onto the frame.
    {"DepthWrapsOntoTheFrame", 0, 0, 640, 448, 0, 0, 639, 447, 0, 0x100000, 0, 0, kPSMZ24, 440},
    {"FrameWrapsOntoTheDepth", 0, 0, 640, 448, 0, 0, 639, 447, 0, 0x100000, 0, 0, kPSMZ32, 0, 0, 0, 400},
};

GSPrimitive flatSprite(const FillCase& c, uint32_t colour, uint32_t z) {
    GSPrimitive p;
    p.prim.type = 6;
    p.vertexCount = 2;
    p.context.fbp = c.fbp;
    p.context.fbw = kFbw;
    p.context.framePsm = kPSMCT32;
    p.context.zbp = c.zbp;
    p.context.zPsm = c.zPsm;
    p.context.zmsk = c.zmsk;
    p.context.fba = c.fba;
    p.context.test = kZAlways;
    p.context.scax0 = c.scax0;
    p.context.scay0 = c.scay0;
    p.context.scax1 = c.scax1;
    p.context.scay1 = c.scay1;
    // The context keeps offsets in sixteenths of a pixel: 2040 becomes 32640. With that offset a
    // vertex at x 2048 lands on frame column 8.
    p.context.ofx = uint16_t(c.ofx * 16);
    p.context.ofy = uint16_t(c.ofy * 16);
    // Colour and depth differ from the second vertex's, so a fill that took its words from this
    // vertex would show up in the comparison.
    p.vertices[0] = vektest::colouredVertex(c.x0, c.y0, 0x80FFFFFFu, 7);
    // A double holds every 32-bit depth exactly; a float would round 0xFFFFFFFF up.
    p.vertices[1] = vektest::colouredVertex(c.x1, c.y1, colour, double(z));
    return p;
}

class GSSpriteFillTest : public vektest::GSBandDrawTest {
protected:
    std::vector<uint8_t> start;
    void SetUp() override {
        backend.attachVram(vram.data(), kGSVramBytes);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 fill(31);
        for (auto& byte : vram) byte = uint8_t(fill());  // PSMZ24 top bytes are not zero
        start = vram;
    }
    // VRAM after the band path draws p over the case's band, and the pixels it counted.
    std::vector<uint8_t> drawn(const GSPrimitive& p, const FillCase& c, bool plain, uint64_t* pixels = nullptr) {
        // Copying into the existing buffer keeps the pointer given to attachVram valid and removes
        // whatever an earlier draw left.
        std::memcpy(vram.data(), start.data(), vram.size());
        auto scratch = GSCpuBackend::createThreadScratch();
        scratch->verification = plain ? 1 : 0;
        vektest::drawBandRows(backend, p, *scratch, clut, c.firstRow, c.lastRow);
        if (pixels != nullptr) *pixels = scratch->pixelCounter;
        return vram;
    }
};

TEST_F(GSSpriteFillTest, FillEqualsThePixelPipelineAndTheReference) {
    // A colour and depth of one repeated byte are stored by memset.
    const uint32_t words[][2] = {{0x12345678u, 0xA1B2C3D4u}, {0, 0}, {0x80808080u, 0xFFFFFFFFu}};
    for (const FillCase& c : kCases) {
        for (const auto& word : words) {
            SCOPED_TRACE(std::string(c.name) + " colour " + std::to_string(word[0]));
            const GSPrimitive p = flatSprite(c, word[0], word[1]);
            auto compiled = GSCpuBackend::createThreadScratch();
            GSCpuBackend::compileDrawContext(*compiled, p.context, p, clut, 1);
            // The direct call below gets the live VRAM. Anything it stores is gone before the
            // comparison, because drawn() restores the snapshot first.
            compiled->localMemory = vram.data();
            // Without this check, a case that fell back to the pipeline would compare the pipeline
            // with itself and pass.
            EXPECT_TRUE(GSCpuBackend::fillFlatSprite(*compiled, 0, 0, 0, 0, 0, 0)) << "the case takes the fill";
            uint64_t fastPixels = 0, plainPixels = 0;
            const std::vector<uint8_t> plain = drawn(p, c, true, &plainPixels);
            const std::vector<uint8_t> fast = drawn(p, c, false, &fastPixels);
            // Two draws that both did nothing would also match, so the sprite has to change some
            // byte.
            EXPECT_NE(plain, start) << "the sprite draws";
            EXPECT_EQ(vektest::firstDifferingByte(fast, plain, {0}, kGSVramBytes / kGSPageBytes), -1);
            EXPECT_EQ(fastPixels, plainPixels);
            // The reference draw takes no row limits, so it can only be compared when the case
            // covers all rows.
            if (c.firstRow == 0 && c.lastRow == 0x100000) {
                std::vector<uint8_t> reference = start;
                vektest::drawReferenceInto(reference, p, clut);
                EXPECT_EQ(vektest::firstDifferingByte(fast, reference, {0}, kGSVramBytes / kGSPageBytes), -1);
            }
        }
    }
}

// Every state in which a stored word would depend on memory or differ from
// pixel to pixel keeps the pixel pipeline, and draws as it does.
TEST_F(GSSpriteFillTest, SpritesThatReadMemoryKeepThePipeline) {
    struct Change {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so each change must carry
        // its own constants.
        void (*apply)(GSPrimitive&);
    };
    const Change changes[] = {
        {"Fog", [](GSPrimitive& p) { p.prim.fge = 1; }},
        {"AlphaTest", [](GSPrimitive& p) { p.context.test |= 1 | uint64_t(6) << 1; }},
        {"DestinationAlphaTest", [](GSPrimitive& p) { p.context.test |= uint64_t(1) << 14; }},
        {"Blend", [](GSPrimitive& p) { p.prim.abe = 1; }},
        {"FrameMask", [](GSPrimitive& p) { p.context.fbmsk = 0xFF000000u; }},
        {"FrameCT24", [](GSPrimitive& p) { p.context.framePsm = kPSMCT24; }},
        {"FrameCT16", [](GSPrimitive& p) { p.context.framePsm = kPSMCT16; }},
        {"DepthTestGequal", [](GSPrimitive& p) { p.context.test = uint64_t(2) << 17; }},
        {"DepthTestGequalMasked", [](GSPrimitive& p) {
             // Masking stops depth writes, but this test still reads the stored depth, so the
             // outcome can vary from pixel to pixel.
             p.context.test = uint64_t(3) << 17;
             p.context.zmsk = 1;
         }},
        {"DepthTestNever", [](GSPrimitive& p) { p.context.test = 0; }},
        {"SixteenBitDepthWritten", [](GSPrimitive& p) { p.context.zPsm = kPSMZ16; }},
    };
    // This is the rectangle of the UnalignedEdges row, which the fill accepts, so a refusal here
    // comes from the change.
    const FillCase c{"Unaligned", 3, 5, 203, 77};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        GSPrimitive p = flatSprite(c, 0x40345678u, 0x00B2C3D4u);
        // The change has to come before compileDrawContext, which builds the draw state from p.
        change.apply(p);
        auto compiled = GSCpuBackend::createThreadScratch();
        GSCpuBackend::compileDrawContext(*compiled, p.context, p, clut, 1);
        compiled->localMemory = vram.data();
        EXPECT_FALSE(GSCpuBackend::fillFlatSprite(*compiled, 0, 0, 0, 0, 0, 0));
        // The two calls may run in either order; each restores VRAM first and returns its own
        // copy.
        EXPECT_EQ(drawn(p, c, false), drawn(p, c, true));
    }
}

}  // namespace
