/*
 * Checks how the front end turns register writes into primitives, by writing registers and then
 * looking at what the recording backend received. A PRIM write picks the type and starts a new run
 * of vertices, attribute writes stay in force until replaced, and an XYZ write queues a vertex and
 * may complete a draw. The backend keeps earlier draws, so tests that compare several runs call
 * forget() between them. The second fixture uses the same path to check which full-screen copies
 * are remembered as the display source.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gs/front_end.h"
#include "tests/gs/front_end_test_support.h"

namespace {

class VertexKickTest : public RecordingFrontEndTest {
protected:
    VertexKickTest() : RecordingFrontEndTest(Attached::No) {}
    // The x positions of each drawn primitive's vertices.
    std::vector<std::vector<float>> drawnX() const {
        std::vector<std::vector<float>> result;
        for (const GSPrimitive& primitive : backend->primitives) {
            std::vector<float> xs;
            // Only the first vertexCount slots belong to the primitive; a sprite fills two and
            // leaves the third at its defaults.
            for (uint32_t i = 0; i < primitive.vertexCount; ++i) xs.push_back(primitive.vertices[i].x);
            result.push_back(xs);
        }
        return result;
    }
};

TEST_F(VertexKickTest, TriangleStripOfFiveDrawsThreeAndAnXyz3VertexOnlyJoinsLaterTriangles) {
    write(kGsRegPrim, 4);
    for (uint32_t i = 0; i < 5; ++i) write(kGsRegXyz2, xyz(i, i));
    EXPECT_EQ(drawnX(), (std::vector<std::vector<float>>{{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}));

    backend->forget();
    // Writing PRIM again, even with the same type, starts an empty run; otherwise the old vertices
    // 3 and 4 would form a triangle with the new vertex 0.
    write(kGsRegPrim, 4);
    // Vertex 2 goes through XYZ3, which queues it without drawing, so {0, 1, 2} is missing while
    // vertices 3 and 4 still draw with it.
    for (uint32_t i = 0; i < 5; ++i) write(i == 2 ? kGsRegXyz3 : kGsRegXyz2, xyz(i, i));
    EXPECT_EQ(drawnX(), (std::vector<std::vector<float>>{{1, 2, 3}, {2, 3, 4}}));
}

TEST_F(VertexKickTest, FanKeepsItsCentreAndLineStripItsLastVertex) {
    write(kGsRegPrim, 5);
    for (uint32_t i = 0; i < 5; ++i) write(kGsRegXyz2, xyz(10 + i, 0));
    EXPECT_EQ(drawnX(), (std::vector<std::vector<float>>{{10, 11, 12}, {10, 12, 13}, {10, 13, 14}}));

    backend->forget();
    write(kGsRegPrim, 2);
    for (uint32_t i = 0; i < 4; ++i) write(kGsRegXyz2, xyz(20 + i, 0));
    EXPECT_EQ(drawnX(), (std::vector<std::vector<float>>{{20, 21}, {21, 22}, {22, 23}}));
}

TEST_F(VertexKickTest, EachTypeDrawsEveryNthVertexAndTypeSevenNever) {
    struct Case {
        uint8_t type;
        size_t drawsOfSix;
        uint8_t vertexCount;
    };
    for (const Case& c : {Case{0, 6, 1}, Case{1, 3, 2}, Case{3, 2, 3}, Case{6, 3, 2}, Case{7, 0, 0}}) {
        backend->forget();
        write(kGsRegPrim, c.type);
        for (uint32_t i = 0; i < 6; ++i) write(kGsRegXyz2, xyz(i, 0));
        ASSERT_EQ(backend->primitives.size(), c.drawsOfSix) << "type " << int(c.type);
        for (const GSPrimitive& primitive : backend->primitives) EXPECT_EQ(primitive.vertexCount, c.vertexCount);
    }
    // Type 7 keeps counting while its vertices wrap around the six slots.
    write(kGsRegXyz2, xyz(6, 0));
    // The seventh vertex goes to slot 6 % 6 = 0, where its x of 6 replaces the first vertex's 0.
    EXPECT_EQ(gs->vertexCount(), 7);
    EXPECT_EQ(gs->vertexQueue()[0].x, 6.0f);
}

TEST_F(VertexKickTest, VertexTakesTheAttributesInForceAndThePrimitiveItsContext) {
    write(kGsRegFrame2, 0x30 | (uint64_t(5) << 16));
    write(kGsRegTex0_2, uint64_t(9) << 26 | uint64_t(12) << 30);  // TW 9, TH 12 (clamped to 10)
    write(kGsRegTex1_2, 1u << 6);                                    // MMIN 1: linear
    write(kGsRegPrim, 6 | (1 << 9));                                 // sprite, context 2
    write(kGsRegRgbaq, 0x44332211ull | (floatWord(0.5f) << 32));
    write(kGsRegSt, floatWord(0.25f) | (floatWord(0.75f) << 32));
    write(kGsRegUv, 0x3FFF | (uint64_t(0x1234) << 16));
    write(kGsRegXyzf2, xyz(1, 2) | (uint64_t(0xABCDEF) << 32) | (uint64_t(0x7F) << 56));
    // XYZF2 carried its own fog, 0x7F, but XYZ2 has none, so the second vertex takes the value
    // this register holds.
    write(kGsRegFog, uint64_t(0x22) << 56);
    write(kGsRegXyz2, xyz(3, 4) | (uint64_t(0xFFFFFFFF) << 32));

    ASSERT_EQ(backend->primitives.size(), 1u);
    const GSPrimitive& p = backend->primitives[0];
    const GSVertex& v0 = p.vertices[0];
    EXPECT_EQ((std::vector<uint32_t>{v0.r, v0.g, v0.b, v0.a, v0.u, v0.v, v0.fog}),
              (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44, 0x3FFF, 0x1234, 0x7F}));
    EXPECT_EQ(v0.q, 0.5f);
    EXPECT_EQ(v0.s, 0.25f);
    EXPECT_EQ(v0.t, 0.75f);
    EXPECT_EQ(v0.z, double(0xABCDEF));
    EXPECT_EQ(p.vertices[1].z, 4294967295.0);  // the A+D XYZ2 keeps all 32 bits
    EXPECT_EQ(p.vertices[1].fog, 0x22);
    EXPECT_EQ(p.vertices[2].q, 1.0f);  // the unused slot
    EXPECT_EQ(p.vertices[2].x, 0.0f);
    EXPECT_EQ(p.context.fbp, 0x30u);
    EXPECT_EQ(p.context.fbw, 5u);
    EXPECT_EQ(p.prim.ctxt, 1);
    EXPECT_EQ(p.textureWidth, 512);
    EXPECT_EQ(p.textureHeight, 1024);
    EXPECT_EQ(p.linearFilter, 1);
}

TEST_F(VertexKickTest, LinearFilterFollowsMmagAndMmin) {
    struct Case {
        uint64_t tex1;
        uint8_t linear;
    };
    // MMAG is bit 5 and MMIN starts at bit 6. Either being linear is enough; MMIN 2 and 3 sample
    // nearest within a mipmap level and so don't count.
    for (const Case& c : {Case{0, 0}, Case{1u << 5, 1}, Case{1u << 6, 1}, Case{2u << 6, 0}, Case{3u << 6, 0},
                          Case{4u << 6, 1}, Case{7u << 6, 1}}) {
        backend->forget();
        write(kGsRegTex1_1, c.tex1);
        write(kGsRegPrim, 0);
        write(kGsRegXyz2, xyz(0, 0));
        ASSERT_EQ(backend->primitives.size(), 1u);
        EXPECT_EQ(backend->primitives[0].linearFilter, c.linear) << std::hex << c.tex1;
    }
}

// A context-2 textured, blended sprite in ST mode with ALPHA (Cs - Cd) x FIX + Cd
// covering the whole screen.
class PreferredSourceTest : public VertexKickTest {
protected:
    void copySprite(uint32_t fbp, uint32_t tbp, uint64_t fix, uint32_t right = 640) {
        write(kGsRegFrame2, fbp);
        write(kGsRegTex0_2, tbp | (uint64_t(10) << 14) | (uint64_t(0x13) << 20));
        // 0x64 is A = 0 (Cs), B = 1 (Cd), C = 2 (FIX) and D = 1 (Cd), two bits each from the
        // lowest up; FIX itself starts at bit 32.
        write(kGsRegAlpha2, 0x64 | (fix << 32));
        write(kGsRegPrim, 6 | (1 << 4) | (1 << 6) | (1 << 8) | (1 << 9));
        write(kGsRegXyz2, xyz(0, 0));
        write(kGsRegXyz2, xyz(right, 448));
    }
};

TEST_F(PreferredSourceTest, FullScreenCopyIsLearntAndADrawIntoItsTargetClearsIt) {
    copySprite(0x20, 0x1000, 0x80);
    GSDisplaySource source = gs->preferredSource();
    EXPECT_EQ(source.valid, 1);
    EXPECT_EQ(source.tbp0, 0x1000u);
    EXPECT_EQ(source.tbw, 10u);
    EXPECT_EQ(source.psm, 0x13);
    EXPECT_EQ(source.fbp, 0x20u);

    // PRIM 0 leaves the context bit clear, so the point draws through FRAME_1. That has the same
    // base, 0x20, as the copy's FRAME_2, which is enough to drop the source.
    write(kGsRegFrame1, 0x20);
    write(kGsRegPrim, 0);
    write(kGsRegXyz2, xyz(5, 5));
    EXPECT_EQ(gs->preferredSource().valid, 0);
}

TEST_F(PreferredSourceTest, PartialOrDifferentlyBlendedCopiesAreNotLearnt) {
    copySprite(0x20, 0x1000, 0x40);  // FIX neither 0x60 nor 0x80
    EXPECT_EQ(gs->preferredSource().valid, 0);
    copySprite(0x20, 0x1000, 0x60, 639);  // right edge not past 639
    EXPECT_EQ(gs->preferredSource().valid, 0);
    copySprite(0x20, 0x20, 0x60);  // reads its own frame
    EXPECT_EQ(gs->preferredSource().valid, 0);
    // With nothing out of place the copy is learnt, which shows that each refusal above came from
    // its one changed argument.
    copySprite(0x20, 0x1000, 0x60);
    EXPECT_EQ(gs->preferredSource().valid, 1);
}

}  // namespace
