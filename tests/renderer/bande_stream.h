/*
 * Builds a repeatable random list of renderer operations and plays it onto a back end, so that two
 * back ends given the same list can be compared byte for byte. StreamMaker::make draws each choice
 * from one seeded generator and appends Operation values. replay walks that list in order, calls
 * the matching back end method for each, and collects what the back end returns. The maker tracks
 * whether texture memory may have changed since the last flush and puts a flush before a textured
 * primitive when it has. VRAM must be attached and seeded by the caller before replay.
 */
#pragma once
// A recorded stream of renderer operations (primitives, CLUT loads, image
// transfers, fills, pixel writes, texture flushes, read-backs) that can be
// replayed onto any GSRasterBackend, and a seeded maker of such streams.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "renderer/colour_word.h"
#include "renderer/memory_layout.h"
#include "renderer/raster_backend.h"
#include "tests/renderer/band_draw.h"

namespace bande_stream {

// The layout of VRAM the streams draw into.
inline constexpr uint32_t kFramePage = 0;     // 256 x 256, FBW 4
// Buffer widths are counted in units of 64 pixels, so this stays a multiple of 64: 256 / 64 gives
// FBW 4.
inline constexpr uint32_t kFrameWidth = 256;
inline constexpr uint32_t kFrameHeight = 256;
// These are page numbers, as fbp and zbp take them. Texture, CLUT and transfer addresses count
// blocks, 32 to a page, hence the * 32 below: page 64 is block 2048. A 256 x 256 PSMCT32 frame
// covers 4 x 8 pages, 0 to 31, and so ends before the depth buffer.
inline constexpr uint32_t kDepthPage = 64;    // FBW 4
inline constexpr uint32_t kTexturePage = 128;  // 128 x 128 PSMCT32, TBW 2; also a render target
inline constexpr uint32_t kT8Page = 160;       // 128 x 128 PSMT8, TBW 2
inline constexpr uint32_t kT4Page = 168;       // 128 x 128 PSMT4, TBW 2
inline constexpr uint32_t kClutPage = 176;     // CLUTs, PSMCT32 and PSMCT16, FBW 1
inline constexpr uint32_t kTallPage = 256;     // 64 x 1,200 PSMCT32, FBW 1: rows past 1,024

// One record for every kind; kind decides which members replay reads, and the others keep their
// defaults. Fill borrows only the context of primitive.
struct Operation {
    enum Kind { Draw, Clut, Transfer, Data, Flush, Fill, Pixel, ReadBack, Frame, Reset } kind = Draw;
    GSPrimitive primitive;
    GSTex0Fields tex0;
    GSTexClut texclut;
    GSTransferSetup setup;
    std::vector<uint8_t> bytes;
    // Fill keeps its colour in a, and ReadBack its byte limit. Pixel uses all six: format, buffer
    // block, buffer width, x, y and value.
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

// What a replay leaves besides VRAM: the bytes read back and the pixels read.
struct ReplayResult {
    std::vector<uint8_t> readBack;
    std::vector<uint32_t> pixels;
};

// Appends to result without clearing it, so a result used for two replays holds both.
inline void replay(GSRasterBackend& backend, const std::vector<Operation>& stream, ReplayResult& result) {
    for (const Operation& op : stream) {
        switch (op.kind) {
            case Operation::Draw: backend.drawPrimitive(op.primitive); break;
            case Operation::Clut: backend.loadClut(op.tex0, op.texclut); break;
            case Operation::Transfer: backend.beginTransfer(op.setup); break;
            case Operation::Data: backend.writeTransferData(op.bytes.data(), uint32_t(op.bytes.size())); break;
            case Operation::Flush: backend.textureFlush(); break;
            case Operation::Fill: backend.fillRect(op.primitive.context, op.a); break;
            case Operation::Pixel:
                backend.writePixel(op.a, op.b, op.c, op.d, op.e, op.f);
                // Reads the pixel to the right of the one just written, so the value comes from
                // earlier operations in the stream and shows whether those had landed in order.
                result.pixels.push_back(backend.readPixel(op.a, op.b, op.c, op.d + 1, op.e));
                break;
            case Operation::ReadBack: {
                std::vector<uint8_t> bytes(op.a);
                const uint32_t got = backend.readTransferData(bytes.data(), op.a);
                // Only the bytes the back end says it delivered are kept, so a differing count
                // also shows up as a difference in readBack.
                result.readBack.insert(result.readBack.end(), bytes.begin(), bytes.begin() + got);
                break;
            }
            case Operation::Frame: backend.endFrame(); break;
            case Operation::Reset: backend.reset(); break;
        }
    }
}

// All choices come from one generator, so adding or removing a single next() call changes
// everything made after it. A second make() on the same maker continues from where the first
// stopped.
struct StreamMaker {
    std::mt19937 random;
    // Only the kinds of primitive on which the band rasterizer and the
    // reference give the same bytes: points, lines and sprites, flat or
    // textured (the sprite drawers and the reference share their sampling).
    bool exactOnly = false;
    // True when texture memory may differ from what a page cache holds. It starts true, so the
    // first textured primitive gets a flush before it. Without these flushes a cached renderer
    // could show old texels where band workers, which read memory directly, show new ones.
    bool dirtySinceFlush = true;
    // The frame and depth formats change every few hundred primitives, as a
    // game's passes do.
    uint8_t framePsm = kPSMCT32;
    uint8_t depthPsm = kPSMZ24;

    explicit StreamMaker(uint32_t seed) : random(seed) {}
    // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
    uint32_t next(uint32_t n) { return uint32_t(random() % n); }
    float coordinate(float centre, float extent) { return vektest::gridCoordinate(random, centre, extent); }

    // Picks one of three targets: the tall buffer, the texture area (one in six of the rest) or
    // the main frame. Only the main frame follows framePsm and may write depth; the other two set
    // zmsk.
    GSContextRegisters frameContext(bool tall) {
        GSContextRegisters c;
        if (tall) {
            c.fbp = kTallPage;
            c.fbw = 1;
            // Scissor ends are inclusive, so 63 is the last column of a 64-pixel buffer.
            c.scax1 = 63;
            c.scay1 = 1199;
            c.zmsk = 1;
        } else if (next(6) == 0) {
            // Render to texture: the texture area is the frame.
            c.fbp = kTexturePage;
            c.fbw = 2;
            c.scax1 = 127;
            c.scay1 = 127;
            c.zmsk = 1;
        } else {
            c.fbp = kFramePage;
            c.fbw = kFrameWidth / 64;
            c.scax1 = kFrameWidth - 1;
            c.scay1 = kFrameHeight - 1;
            c.framePsm = framePsm;
            c.zmsk = uint8_t(next(3) == 0);
        }
        c.zbp = kDepthPage;
        c.zPsm = depthPsm;
        c.fbmsk = next(8) == 0 ? 0x00FF00F0u : 0;
        c.fba = next(8) == 0;
        // Gives 1 to 3, leaving out 0, the NEVER test.
        const uint64_t ztst = 1 + next(3);
        const uint64_t ate = next(3) == 0, atst = next(8), aref = next(256), afail = next(4);
        const uint64_t date = next(8) == 0, datm = next(2);
        // Packs the fields at their bit positions in TEST; a ztst of 2, for example, adds 2 << 17,
        // or 0x40000.
        c.test = ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | ztst << 17;
        c.alpha = uint64_t(next(4)) | uint64_t(next(4)) << 2 | uint64_t(next(4)) << 4 | uint64_t(next(4)) << 6 |
                  uint64_t(next(256)) << 32;
        // One context in eight gets a smaller scissor. The start is at most 39 and the smallest
        // full end is 63, so the end is never before the start. The min keeps the end inside the
        // buffer.
        if (next(8) == 0) {
            c.scax0 = uint16_t(next(40));
            c.scay0 = uint16_t(next(40));
            c.scax1 = uint16_t(std::min<uint32_t>(c.scax1, c.scax0 + next(200)));
            c.scay1 = uint16_t(std::min<uint32_t>(c.scay1, c.scay0 + next(200)));
        }
        // Offsets have four fraction bits, so these are 0 to 3 whole pixels. primitive() adds ofx
        // >> 4 back to each vertex, which keeps the position on screen independent of the offset.
        c.ofx = uint16_t(next(4) * 16);
        c.ofy = uint16_t(next(4) * 16);
        return c;
    }

    void texture(GSPrimitive& p) {
        GSTex0Fields& t = p.context.tex0;
        // 0 and 1 choose the PSMCT32 texture, 2 the 8-bit and 3 the 4-bit one, so half the
        // textures can show what was rendered into the texture area.
        const uint32_t which = next(4);
        t.tbw = 2;
        // Sizes are powers of two: 7 stands for 128 and must agree with textureWidth and
        // textureHeight below.
        t.tw = 7;
        t.th = 7;
        p.textureWidth = 128;
        p.textureHeight = 128;
        t.tfx = uint8_t(next(4));
        t.tcc = uint8_t(next(2));
        if (which < 2) {
            t.tbp0 = kTexturePage * 32;
            t.psm = kPSMCT32;
        } else {
            t.tbp0 = (which == 2 ? kT8Page : kT4Page) * 32;
            t.psm = which == 2 ? kPSMT8 : kPSMT4;
            t.cpsm = next(2) ? kPSMCT32 : kPSMCT16;
            t.csa = uint8_t(next(16));
            t.cbp = kClutPage * 32;
        }
        p.context.clamp = next(2);  // REPEAT or CLAMP on both axes
        // Copies the horizontal mode into the vertical field two bits up: 1 becomes 5, CLAMP on
        // both axes.
        p.context.clamp |= p.context.clamp << 2;
        p.prim.tme = 1;
        p.prim.fst = uint8_t(next(2));
        p.linearFilter = uint8_t(next(2));
        p.texa.ta0 = uint8_t(next(256));
        p.texa.ta1 = uint8_t(next(256));
        p.texa.aem = uint8_t(next(2));
    }

    GSPrimitive primitive() {
        const bool tall = next(30) == 0;
        GSPrimitive p;
        p.context = frameContext(tall);
        const uint32_t kind = next(20);
        if (exactOnly) {
            // Out of 20: 3 points, 2 lines and 15 sprites. The other mode gives 10 triangles of
            // types 3 to 5, 6 sprites, 2 points and 2 lines.
            p.prim.type = kind < 3 ? 0 : kind < 5 ? uint8_t(1 + next(2)) : 6;
        } else {
            p.prim.type = kind < 10 ? uint8_t(3 + next(3)) : kind < 16 ? 6 : kind < 18 ? 0 : uint8_t(1 + next(2));
        }
        // Strips and fans also carry three vertices, as each primitive stands alone here and
        // shares none with the one before.
        p.vertexCount = p.prim.type == 0 ? 1 : (p.prim.type <= 2 || p.prim.type == 6) ? 2 : 3;
        const GSContextRegisters& c = p.context;
        // With exactOnly no random number is drawn here or for fge, so one seed gives unrelated
        // streams in the two modes.
        p.prim.iip = exactOnly ? 0 : uint8_t(next(4) != 0);
        p.prim.abe = uint8_t(next(2));
        p.pabe = next(4) == 0;
        p.prim.fge = exactOnly ? 0 : uint8_t(next(4) == 0);
        p.fogR = uint8_t(next(256));
        p.fogG = uint8_t(next(256));
        p.fogB = uint8_t(next(256));
        const float width = float(c.scax1) + 1, height = float(c.scay1) + 1;
        // The centre is picked from 0 to the scissor's end, not from its start, so with a smaller
        // scissor some primitives are partly or wholly clipped.
        const float cx = float(next(uint32_t(width))), cy = float(next(uint32_t(height)));
        const float extent = 16.0f;
        for (GSVertex& v : p.vertices) {
            v.x = coordinate(cx, extent) + float(c.ofx >> 4);
            v.y = coordinate(cy, tall ? 64.0f : extent) + float(c.ofy >> 4);
            if (exactOnly) {
                // Puts vertices on whole pixels; floor rounds down, so 12.75 becomes 12 and -0.25
                // becomes -1.
                v.x = std::floor(v.x);
                v.y = std::floor(v.y);
            }
            const uint32_t colour = uint32_t(random());
            v.r = uint8_t(gsRed(colour));
            v.g = uint8_t(gsGreen(colour));
            v.b = uint8_t(gsBlue(colour));
            v.a = uint8_t(gsAlpha(colour));
            // Stays below 65,536, so the value also fits the 16-bit depth format.
            v.z = double(next(60000));
            v.fog = uint8_t(next(256));
            // Texel coordinates have four fraction bits: the largest, 2047, is texel 127.9375,
            // still inside the 128-texel texture.
            v.u = uint16_t(next(128 * 16));
            v.v = uint16_t(next(128 * 16));
            v.s = float(next(1000)) / 1000.0f;
            v.t = float(next(1000)) / 1000.0f;
            v.q = 1.0f;
        }
        // Points and lines are never textured, nor is anything drawn into the texture area, so no
        // primitive samples the PSMCT32 texture while writing it.
        if (p.prim.type == 6 && next(3) == 0 && c.fbp != kTexturePage) {
            texture(p);
        } else if (!exactOnly && p.prim.type >= 3 && p.prim.type <= 5 && next(3) == 0 && c.fbp != kTexturePage) {
            texture(p);
        }
        return p;
    }

    // Only primitives count towards the total; the other operations come on top. The loop stops
    // just after the last primitive is added, so a stream that is not empty ends with a Draw.
    std::vector<Operation> make(uint32_t primitives) {
        std::vector<Operation> stream;
        uint32_t drawn = 0;
        while (drawn < primitives) {
            const uint32_t pick = next(100);
            Operation op;
            if (next(300) == 0) {
                // Repeated entries are weights: PSMCT32 comes up three times in six. VRAM is not
                // cleared on a change, so later draws meet bytes written in the earlier format.
                static const uint8_t kFrames[] = {kPSMCT32, kPSMCT32, kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};
                static const uint8_t kDepths[] = {kPSMZ24, kPSMZ24, kPSMZ32, kPSMZ16};
                framePsm = kFrames[next(6)];
                depthPsm = kDepths[next(4)];
            }
            if (pick < 80) {
                op.primitive = primitive();
                if (op.primitive.prim.tme && dirtySinceFlush) {
                    Operation flush;
                    flush.kind = Operation::Flush;
                    stream.push_back(flush);
                    dirtySinceFlush = false;
                }
                ++drawn;
                // Set after the flush check, so this draw makes the next textured primitive flush,
                // not itself.
                if (op.primitive.context.fbp == kTexturePage) dirtySinceFlush = true;
            } else if (pick < 87) {
                op.kind = Operation::Clut;
                op.tex0.psm = next(2) ? kPSMT8 : kPSMT4;
                op.tex0.cpsm = next(2) ? kPSMCT32 : kPSMCT16;
                op.tex0.csa = uint8_t(next(16));
                op.tex0.cbp = kClutPage * 32 + (next(2) ? 0 : 4);
                // Covers 0 to 5, so some operations ask for no load (0) and some for a load that
                // depends on the CLUT address used before (4 and 5).
                op.tex0.cld = uint8_t(next(6));
            } else if (pick < 93) {
                // A host-to-local upload into a texture, the CLUTs, the frame
                // or the depth buffer, in pieces.
                op.kind = Operation::Transfer;
                GSTransferSetup& t = op.setup;
                const uint32_t where = next(6);
                const bool buffer = where >= 4;
                static const uint32_t kPages[] = {kTexturePage, kT8Page, kT4Page, kClutPage, kFramePage, kDepthPage};
                t.dbp = kPages[where] * 32;
                static const uint8_t kFixedPsms[] = {kPSMCT32, kPSMT8, kPSMT4, kPSMCT32};
                // Uploads into the frame or depth buffer use the format currently drawn with
                // there.
                t.dpsm = where == 4 ? framePsm : where == 5 ? depthPsm : kFixedPsms[where];
                t.dbw = where == 3 ? 1 : buffer ? 4 : 2;
                t.dsax = uint16_t(next(where == 3 ? 48 : buffer ? 200 : 96));
                t.dsay = uint16_t(next(where == 3 ? 16 : buffer ? 200 : 96));
                // Widths of 8 to 32 in steps of 8 keep the byte count whole even at 4 bits a
                // pixel: 8 x 1 x 4 / 8 is 4 bytes.
                t.rrw = uint16_t(8 + 8 * next(4));
                t.rrh = uint16_t(1 + next(24));
                t.xdir = kGSTransferHostToLocal;
                // The setup must come before its data. This branch pushes it itself and ends in
                // continue, which skips the push at the end of the loop and so avoids a second
                // copy.
                stream.push_back(op);
                const uint32_t bits = where == 1   ? 8
                                      : where == 2 ? 4
                                      : !buffer    ? 32
                                                   : gsBitsPerPixel(t.dpsm);
                uint32_t bytes = uint32_t(t.rrw) * t.rrh * bits / 8;
                while (bytes > 0) {
                    Operation data;
                    data.kind = Operation::Data;
                    // Pieces of 1 to 600 bytes ignore pixel boundaries, so a back end has to carry
                    // a partly received pixel over to the next piece. The pieces add up to exactly
                    // the rectangle's size.
                    const uint32_t piece = std::min<uint32_t>(bytes, 1 + next(600));
                    for (uint32_t i = 0; i < piece; ++i) data.bytes.push_back(uint8_t(random()));
                    bytes -= piece;
                    stream.push_back(data);
                }
                dirtySinceFlush = true;
                continue;
            } else if (pick < 95) {
                // A copy inside VRAM, from the frame into the texture area, or
                // a read-back.
                op.kind = Operation::Transfer;
                GSTransferSetup& t = op.setup;
                t.sbp = kFramePage * 32;
                t.sbw = 4;
                t.dbp = kTexturePage * 32;
                t.dbw = 2;
                t.ssax = uint16_t(next(200));
                t.ssay = uint16_t(next(200));
                t.dsax = uint16_t(next(100));
                t.dsay = uint16_t(next(100));
                t.rrw = uint16_t(1 + next(40));
                t.rrh = uint16_t(1 + next(40));
                t.dir = uint8_t(next(4));
                t.xdir = next(2) ? kGSTransferLocalToLocal : kGSTransferLocalToHost;
                stream.push_back(op);
                if (t.xdir == kGSTransferLocalToHost) {
                    Operation read;
                    read.kind = Operation::ReadBack;
                    // Asks for four bytes a pixel, at most 40 x 40 x 4 = 6,400; replay keeps only
                    // what arrives.
                    read.a = uint32_t(t.rrw) * t.rrh * 4;
                    stream.push_back(read);
                }
                // Also set after a read-back, which changes no texture; the cost is at most one
                // extra flush.
                dirtySinceFlush = true;
                continue;
            } else if (pick < 96) {
                op.kind = Operation::Fill;
                op.primitive.context = frameContext(false);
                op.a = uint32_t(random());
            } else if (pick < 97) {
                op.kind = Operation::Pixel;
                op.a = next(2) ? kPSMCT32 : kPSMCT16;
                op.b = kFramePage * 32;
                op.c = 4;
                // At most 249, so the read at x + 1 in replay stays inside the 256-pixel row.
                op.d = next(250);
                op.e = next(250);
                op.f = uint32_t(random());
            } else if (pick < 99) {
                op.kind = Operation::Flush;
                dirtySinceFlush = false;
            } else {
                // Reached by one pick in a hundred; a quarter of those reset the back end and the
                // rest end a frame.
                op.kind = next(4) == 0 ? Operation::Reset : Operation::Frame;
            }
            stream.push_back(op);
        }
        return stream;
    }
};

}  // namespace bande_stream
