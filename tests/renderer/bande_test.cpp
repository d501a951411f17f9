#include "renderer/bande.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "renderer/counters.h"
#include "bande_stream.h"
#include "tests/renderer/band_draw.h"

namespace {

using bande_stream::Operation;
using bande_stream::ReplayResult;

// Makes GSBande engines with a given worker count.
std::unique_ptr<GSBande> bandeWith(uint32_t workers) {
    const std::string count = std::to_string(workers);
    setenv("VEK_GSTHREAD", count.c_str(), 1);
    auto bande = std::make_unique<GSBande>();
    unsetenv("VEK_GSTHREAD");
    return bande;
}

// A host-to-local image transfer of a width x height rectangle at (0, 0) of
// the buffer at dbp, all of its bytes at once.
void uploadImage(GSRasterBackend& b, uint32_t dbp, uint8_t dbw, uint8_t dpsm, uint16_t width, uint16_t height,
                 const void* bytes, uint32_t size) {
    GSTransferSetup t;
    t.dbp = dbp;
    t.dbw = dbw;
    t.dpsm = dpsm;
    t.rrw = width;
    t.rrh = height;
    t.xdir = kGSTransferHostToLocal;
    b.beginTransfer(t);
    b.writeTransferData(static_cast<const uint8_t*>(bytes), size);
}

// The synchronous renderer with its primitives drawn whole by the band
// rasterizer (lines by the reference), its texel page dropped before each:
// what the band workers draw, in order, on one thread.
struct SerialBandBackend : GSCpuBackend {
    void drawPrimitive(const GSPrimitive& primitive) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (vram_ == nullptr || primitive.vertexCount == 0) return;
        if (primitive.prim.type == 1 || primitive.prim.type == 2)
            drawReference(primitive);
        else
            drawPrimitiveSerial(primitive, true);
    }
};

std::vector<uint8_t> seededVram() {
    static const std::vector<uint8_t> seeded = [] {
        std::vector<uint8_t> vram(kGSVramBytes);
        std::mt19937 fill(99);
        for (size_t i = 0; i < vram.size(); i += 4) {
            const uint32_t word = uint32_t(fill());
            std::memcpy(&vram[i], &word, 4);
        }
        return vram;
    }();
    return seeded;
}

struct Drawn {
    std::vector<uint8_t> vram;
    ReplayResult result;
};

Drawn drawWith(GSRasterBackend& backend, const std::vector<Operation>& stream) {
    Drawn drawn;
    drawn.vram = seededVram();
    backend.attachVram(drawn.vram.data(), kGSVramBytes);
    bande_stream::replay(backend, stream, drawn.result);
    std::vector<uint8_t> copy;
    backend.copyVram(copy);  // drains
    EXPECT_TRUE(copy == drawn.vram);
    return drawn;
}

size_t differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (a.size() != b.size()) return n;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST(GSBandeEngine, WorkerCountFollowsTheProcessorsAndTheSwitch) {
    struct Case {
        uint32_t processors;
        const char* gsthread;
        uint32_t workers;
    };
    const Case cases[] = {{1, nullptr, 1}, {2, nullptr, 1}, {3, nullptr, 2}, {4, nullptr, 3}, {16, nullptr, 6},
                          {16, "0", 1},    {16, "1", 1},    {2, "3", 3},     {4, "12", 8},    {4, "-5", 1},
                          {4, "x", 3},     {16, "abc", 6},  {4, "2x", 3},    {4, " 2 ", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(GSBandeEngine::workerCountFor(c.processors, c.gsthread), c.workers)
            << c.processors << " " << (c.gsthread ? c.gsthread : "unset");
    // A value not taken as it stands is named at start-up.
    EXPECT_EQ(GSBandeEngine::workerCountRefusal(nullptr), nullptr);
    EXPECT_EQ(GSBandeEngine::workerCountRefusal("8"), nullptr);
    EXPECT_STREQ(GSBandeEngine::workerCountRefusal("abc"), "not a whole number");
    EXPECT_STREQ(GSBandeEngine::workerCountRefusal("0"), "outside 1 to 8");
    EXPECT_STREQ(GSBandeEngine::workerCountRefusal("12"), "outside 1 to 8");
}

// The band workers carry names of their own (else each showed its starter's,
// the VIF1 worker's "vek-vif1").
TEST(GSBandeEngine, EachWorkerIsNamedAfterItsBand) {
    setenv("VEK_GSTHREAD", "2", 1);
    auto engine = std::make_unique<GSBandeEngine>();
    unsetenv("VEK_GSTHREAD");
    engine->startWorkers();
    const auto names = [] {
        std::set<std::string> found;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name)) found.insert(name);
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::set<std::string> found = names();
    while ((!found.count("vek-gs-band0") || !found.count("vek-gs-band1")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        found = names();
    }
    EXPECT_EQ(found.count("vek-gs-band0"), 1u);
    EXPECT_EQ(found.count("vek-gs-band1"), 1u);
}

// Everything the band path draws, with CLUT loads, uploads, copies,
// read-backs, fills and pixel writes between: every worker count gives the
// same bytes as drawing it all in order on one thread.
TEST(GSBandeStream, AnyWorkerCountDrawsTheBytesOfTheSerialBandPath) {
    bande_stream::StreamMaker maker(20261219);
    const std::vector<Operation> stream = maker.make(10000);
    SerialBandBackend serial;
    const Drawn expected = drawWith(serial, stream);
    for (const uint32_t workers : {1u, 3u, 8u}) {
        auto bande = bandeWith(workers);
        ASSERT_EQ(bande->engine().workerCount(), workers);
        const Drawn drawn = drawWith(*bande, stream);
        EXPECT_EQ(differingBytes(drawn.vram, expected.vram), 0u) << workers << " workers";
        EXPECT_TRUE(drawn.result.readBack == expected.result.readBack) << workers << " workers";
        EXPECT_TRUE(drawn.result.pixels == expected.result.pixels) << workers << " workers";
    }
}

// The kinds of primitive on which the band rasterizer and the reference agree
// byte for byte: the banded renderer equals the synchronous one.
TEST(GSBandeStream, AnyWorkerCountDrawsTheBytesOfTheSynchronousRenderer) {
    bande_stream::StreamMaker maker(7);
    maker.exactOnly = true;
    const std::vector<Operation> stream = maker.make(10000);
    GSCpuBackend synchronous;
    const Drawn expected = drawWith(synchronous, stream);
    for (const uint32_t workers : {1u, 3u, 8u}) {
        auto bande = bandeWith(workers);
        const Drawn drawn = drawWith(*bande, stream);
        EXPECT_EQ(differingBytes(drawn.vram, expected.vram), 0u) << workers << " workers";
        EXPECT_TRUE(drawn.result.readBack == expected.result.readBack) << workers << " workers";
        EXPECT_TRUE(drawn.result.pixels == expected.result.pixels) << workers << " workers";
    }
}

// --- hazard streams ------------------------------------------------------

constexpr uint32_t kMain = 0;     // 256 x 256 PSMCT32, FBW 4
constexpr uint32_t kTarget = 128;  // a 128 x 128 render target and texture, FBW 2

GSContextRegisters frameAt(uint32_t fbp, uint32_t fbw, uint8_t psm = kPSMCT32) {
    GSContextRegisters c;
    c.fbp = fbp;
    c.fbw = fbw;
    c.framePsm = psm;
    c.scax1 = uint16_t(fbw * 64 - 1);
    c.scay1 = 1199;
    c.zmsk = 1;
    c.test = uint64_t(1) << 17;  // depth test ALWAYS
    return c;
}

GSVertex at(float x, float y, uint32_t colour = 0, uint16_t u = 0, uint16_t v = 0) {
    GSVertex vertex = vektest::colouredVertex(x, y, colour);
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

GSPrimitive flatSprite(const GSContextRegisters& c, float x0, float y0, float x1, float y1, uint32_t colour) {
    GSPrimitive p;
    p.prim.type = 6;
    p.vertexCount = 2;
    p.context = c;
    p.vertices[0] = at(x0, y0);
    p.vertices[1] = at(x1, y1, colour);
    return p;
}

GSPrimitive point(const GSContextRegisters& c, float x, float y, uint32_t colour) {
    GSPrimitive p;
    p.prim.type = 0;
    p.vertexCount = 1;
    p.context = c;
    p.vertices[0] = at(x, y, colour);
    return p;
}

// A sprite over pixels x0-x1, y0-y1 (exclusive ends) that samples texels
// u0-u1, v0-v1 of a PSMCT32 texture (or a CLUT format) at tbp, texture
// function DECAL.
GSPrimitive texturedSprite(const GSContextRegisters& c, float x0, float y0, float x1, float y1, float u0, float v0,
                           float u1, float v1, uint32_t tbp, uint8_t tbw, uint8_t psm = kPSMCT32) {
    GSPrimitive p;
    p.prim.type = 6;
    p.prim.tme = 1;
    p.prim.fst = 1;
    p.vertexCount = 2;
    p.context = c;
    p.context.tex0.tbp0 = tbp;
    p.context.tex0.tbw = tbw;
    p.context.tex0.psm = psm;
    p.context.tex0.tw = 8;
    p.context.tex0.th = 8;
    p.context.tex0.tfx = 1;
    p.context.tex0.tcc = 1;
    p.textureWidth = 256;
    p.textureHeight = 256;
    p.context.clamp = 1 | 1 << 2;  // CLAMP
    p.vertices[0] = at(x0, y0, 0, uint16_t(u0 * 16), uint16_t(v0 * 16));
    p.vertices[1] = at(x1, y1, 0, uint16_t(u1 * 16), uint16_t(v1 * 16));
    return p;
}

using Script = void (*)(GSRasterBackend& backend);

// The script drawn by the synchronous renderer and by 1, 3 and 8 workers:
// the same bytes everywhere.
void expectSameAsSynchronous(Script script, const char* name) {
    std::vector<uint8_t> expected = seededVram();
    GSCpuBackend synchronous;
    synchronous.attachVram(expected.data(), kGSVramBytes);
    script(synchronous);
    for (const uint32_t workers : {1u, 3u, 8u}) {
        std::vector<uint8_t> vram = seededVram();
        auto bande = bandeWith(workers);
        bande->attachVram(vram.data(), kGSVramBytes);
        script(*bande);
        bande->drain();
        EXPECT_EQ(differingBytes(vram, expected), 0u) << name << ", " << workers << " workers";
    }
}

TEST(GSBandeHazards, RenderToTextureThenSample) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            const GSContextRegisters main = frameAt(kMain, 4), target = frameAt(kTarget, 2);
            b.drawPrimitive(point(main, 3, 3, 0x80112233));
            b.drawPrimitive(flatSprite(target, 0, 0, 64, 64, 0x80445566));
            b.textureFlush();
            // Rows 0-7 read texture rows 56-63, which the target's band 7 wrote.
            b.drawPrimitive(texturedSprite(main, 0, 0, 64, 8, 0, 56, 64, 64, kTarget * 32, 2));
        },
        "render to texture");
}

TEST(GSBandeHazards, FeedbackSpriteReadsThePageAsItWasBefore) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            const GSContextRegisters main = frameAt(kMain, 1);
            b.drawPrimitive(flatSprite(main, 0, 0, 64, 8, 0x80FF0000));
            b.textureFlush();
            // Rows 0-23 copied one band down, inside page 0.
            b.drawPrimitive(texturedSprite(main, 0, 8, 64, 32, 0, 0, 64, 24, kMain * 32, 1));
            b.drawPrimitive(point(main, 5, 40, 0x80123456));
            b.textureFlush();
            b.drawPrimitive(texturedSprite(main, 8, 9, 40, 30, 0, 2, 32, 23, kMain * 32, 1));
        },
        "feedback sprite");
}

TEST(GSBandeHazards, InPlaceCopyIsDrawnDirectly) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            GSContextRegisters main = frameAt(kMain, 4);
            b.drawPrimitive(flatSprite(main, 0, 0, 200, 100, 0x80806040));
            b.textureFlush();
            GSPrimitive copy = texturedSprite(main, 0, 0, 200, 100, 0, 0, 200, 100, kMain * 32, 4);
            copy.context.tex0.tfx = 0;  // MODULATE: each pixel becomes a function of itself
            copy.vertices[1].r = copy.vertices[1].g = copy.vertices[1].b = 0x40;
            copy.vertices[1].a = 0x80;
            b.drawPrimitive(copy);
        },
        "in-place copy");
    GSPrimitiveFootprint f;
    GSPrimitive copy = texturedSprite(frameAt(kMain, 4), 0, 0, 200, 100, 0, 0, 200, 100, kMain * 32, 4);
    GSBandeFootprint::computeFootprint(copy, f);
    EXPECT_TRUE(f.inPlace);
    copy = texturedSprite(frameAt(kMain, 4), 0, 0, 200, 100, 0, 1, 200, 101, kMain * 32, 4);
    GSBandeFootprint::computeFootprint(copy, f);
    EXPECT_FALSE(f.inPlace);  // one row off: the snapshot path
}

TEST(GSBandeHazards, Ct32ThenCt16OnOnePage) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            b.drawPrimitive(flatSprite(frameAt(kMain, 1), 0, 0, 64, 32, 0x80A0B0C0));
            b.drawPrimitive(flatSprite(frameAt(kMain, 1, kPSMCT16), 0, 0, 64, 64, 0x80102030));
            b.drawPrimitive(flatSprite(frameAt(kMain, 1), 10, 3, 50, 30, 0x80405060));
        },
        "CT32 then CT16");
}

// The CLUT image: entry n of a 16-entry PSMCT32 CLUT (CSM1) at page 200 and,
// after a rewrite, at page 201.
void writeClut(GSRasterBackend& b, uint32_t page, uint32_t seed) {
    std::vector<uint8_t> bytes(8 * 2 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + seed);
    uploadImage(b, page * 32, 1, kPSMCT32, 8, 2, bytes.data(), uint32_t(bytes.size()));
}

GSTex0Fields clutLoad(uint32_t page) {
    GSTex0Fields tex0;
    tex0.psm = kPSMT4;
    tex0.cpsm = kPSMCT32;
    tex0.cbp = page * 32;
    tex0.cld = 1;
    return tex0;
}

TEST(GSBandeHazards, ClutLoadMidSegment) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            // A 4-bit texture at page 300 with every index.
            std::vector<uint8_t> texels(128 * 16 / 2);
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37);
            uploadImage(b, 300 * 32, 2, kPSMT4, 128, 16, texels.data(), uint32_t(texels.size()));
            writeClut(b, 200, 1);
            writeClut(b, 201, 90);
            const GSContextRegisters main = frameAt(kMain, 4);
            b.loadClut(clutLoad(200), GSTexClut{});
            b.drawPrimitive(texturedSprite(main, 0, 0, 128, 16, 0, 0, 128, 16, 300 * 32, 2, kPSMT4));
            b.loadClut(clutLoad(201), GSTexClut{});
            b.drawPrimitive(texturedSprite(main, 0, 8, 128, 40, 0, 0, 128, 16, 300 * 32, 2, kPSMT4));
            // The CLUT drawn in this segment, then loaded: the segment closes first.
            b.drawPrimitive(flatSprite(frameAt(200, 1), 0, 0, 8, 2, 0x80FFEEDD));
            b.loadClut(clutLoad(200), GSTexClut{});
            b.drawPrimitive(texturedSprite(main, 0, 40, 128, 56, 0, 0, 128, 16, 300 * 32, 2, kPSMT4));
        },
        "CLUT load mid-segment");
}

}  // namespace

namespace {

// Depth written into the frame's own pages (ZBP = FBP): each pixel's colour
// and depth bytes meet in other rows' bands.
// Texels 0-15 of rows 0 and 1 of the texture at kTarget all set to one colour
// by an image transfer.
void writeTexelStrip(GSRasterBackend& b, uint32_t colour) {
    const std::vector<uint32_t> texels(16 * 2, colour);
    uploadImage(b, kTarget * 32, 2, kPSMCT32, 16, 2, texels.data(), uint32_t(texels.size() * 4));
}

// A 16 x 2 sprite at row y of the main frame that shows that strip (DECAL).
GSPrimitive stripSprite(const GSContextRegisters& c, float y) {
    GSPrimitive p = texturedSprite(c, 0, y, 16, y + 2, 0, 0, 16, 2, kTarget * 32, 2);
    p.context.tex0.tw = 4;
    p.context.tex0.th = 1;
    p.textureWidth = 16;
    p.textureHeight = 2;
    return p;
}

// The main frame with its depth buffer on the same pages: the banded renderer
// draws such a primitive alone, through its own texel page cache.
GSContextRegisters frameOverDepth() {
    GSContextRegisters c = frameAt(kMain, 4);
    c.zbp = kMain;
    c.zPsm = kPSMZ32;
    c.zmsk = 0;
    return c;
}

// The band rasterizer drawing whole primitives through the back end's page
// cache, which only a TEXFLUSH (or another page) empties.
struct CachedSerialBackend : GSCpuBackend {
    void drawPrimitive(const GSPrimitive& primitive) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (vram_ != nullptr && primitive.vertexCount != 0) drawPrimitiveSerial(primitive, false);
    }
};

// A page read through a page cache keeps its old texels after an image
// transfer into it until a TEXFLUSH: in the synchronous renderer and in the
// band rasterizer drawing whole primitives. The banded renderer, whose band
// workers read memory directly, draws the flushed cases alike, also when the
// flush is taken by a sprite that reads the pages it writes.
TEST(GSBandeHazards, CachedTexelsStayOldUntilATextureFlush) {
    constexpr uint32_t kOld = 0x80102030u, kNew = 0x80A0B0C0u;
    struct Case {
        bool flush;
        bool feedbackSprite;  // a band-drawn sprite that takes the pending flush
    };
    const Case cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        auto script = [&](GSRasterBackend& b) {
            writeTexelStrip(b, kOld);
            b.textureFlush();
            b.drawPrimitive(stripSprite(frameAt(kMain, 4), 10));
            writeTexelStrip(b, kNew);
            if (c.flush) b.textureFlush();
            if (c.feedbackSprite) {
                const GSContextRegisters feedback = frameAt(400, 1);
                b.drawPrimitive(flatSprite(feedback, 0, 0, 64, 8, 0x80FF0000));
                b.drawPrimitive(texturedSprite(feedback, 0, 8, 64, 32, 0, 0, 64, 24, 400 * 32, 1));
            }
            b.drawPrimitive(stripSprite(frameAt(kMain, 4), 20));
        };
        const char* name = c.feedbackSprite ? "flush, feedback sprite" : c.flush ? "flush" : "no flush";
        const uint32_t expected = c.flush ? kNew : kOld;
        std::vector<uint8_t> synchronousVram = seededVram();
        {
            GSCpuBackend synchronous;
            synchronous.attachVram(synchronousVram.data(), kGSVramBytes);
            script(synchronous);
        }
        EXPECT_EQ(GSPixelAccess::readCT32(synchronousVram.data(), kMain * 32, 4, 5, 10), kOld) << name;
        EXPECT_EQ(GSPixelAccess::readCT32(synchronousVram.data(), kMain * 32, 4, 5, 21), expected) << name;
        std::vector<uint8_t> serialVram = seededVram();
        {
            CachedSerialBackend serial;
            serial.attachVram(serialVram.data(), kGSVramBytes);
            script(serial);
        }
        EXPECT_EQ(GSPixelAccess::readCT32(serialVram.data(), kMain * 32, 4, 5, 21), expected) << name << ", serial";
        if (!c.flush) continue;  // the band workers read memory directly: no stale page
        for (const uint32_t workers : {1u, 3u}) {
            std::vector<uint8_t> vram = seededVram();
            auto bande = bandeWith(workers);
            bande->attachVram(vram.data(), kGSVramBytes);
            script(*bande);
            bande->drain();
            EXPECT_EQ(differingBytes(vram, synchronousVram), 0u) << name << ", " << workers << " workers";
        }
    }
}

// The banded renderer's own page cache serves the primitives it draws alone.
// A TEXFLUSH that a band-drawn sprite reading its own pages takes first is
// still owed to that cache: the next serial command that could read through
// it (here a line) empties it, so no later draw reads a page copied before
// the write. Without the TEXFLUSH the cache keeps its page.
TEST(GSBandeHazards, AFlushTakenByTheTextureSnapshotStillEmptiesTheEnginesPageCache) {
    for (const bool flush : {false, true}) {
        std::vector<uint8_t> vram = seededVram();
        auto bande = bandeWith(3);
        bande->attachVram(vram.data(), kGSVramBytes);
        writeTexelStrip(*bande, 0x80102030u);
        bande->textureFlush();
        GSPrimitive alone = stripSprite(frameOverDepth(), 10);
        alone.vertices[1].z = 0x1234;
        bande->drawPrimitive(alone);
        bande->drain();
        ASSERT_EQ(bande->engine().texturePageCache().tag, kTarget * kGSPageBytes);

        writeTexelStrip(*bande, 0x80A0B0C0u);
        if (flush) bande->textureFlush();
        const GSContextRegisters feedback = frameAt(400, 1);
        bande->drawPrimitive(flatSprite(feedback, 0, 0, 64, 8, 0x80FF0000));
        bande->drawPrimitive(texturedSprite(feedback, 0, 8, 64, 32, 0, 0, 64, 24, 400 * 32, 1));
        GSPrimitive line = flatSprite(frameAt(kMain, 4), 0, 40, 30, 40, 0x80FFFFFF);
        line.prim.type = 1;
        bande->drawPrimitive(line);
        bande->drain();
        EXPECT_EQ(bande->engine().texturePageCache().tag, flush ? GSTexturePageCache::kEmpty : kTarget * kGSPageBytes)
            << "flush " << flush;
    }
}

TEST(GSBandeHazards, FrameAndDepthOnOnePage) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            GSContextRegisters c = frameAt(kMain, 4);
            c.zbp = kMain;
            c.zPsm = kPSMZ32;
            c.zmsk = 0;
            GSPrimitive p = flatSprite(c, 0, 0, 200, 120, 0x80102030);
            p.vertices[1].z = 0x44332211;
            b.drawPrimitive(p);
            b.drawPrimitive(flatSprite(frameAt(kMain, 4), 5, 5, 100, 60, 0x80405060));
        },
        "frame and depth on one page");
}

// A masked depth test (ZMSK 1, GEQUAL) reads the depth pages without writing
// them: an upload into those pages after it waits for it. The sprite at z 5
// fails against 10 and must not see the 0 uploaded after it.
TEST(GSBandeHazards, UploadIntoPagesAMaskedDepthTestReadsWaitsForIt) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            constexpr uint32_t kDepth = 64;
            const std::vector<uint32_t> ten(64 * 64, 10), zero(64 * 64, 0);
            uploadImage(b, kDepth * 32, 1, kPSMZ32, 64, 64, ten.data(), uint32_t(ten.size() * 4));
            GSContextRegisters c = frameAt(kMain, 1);
            c.zbp = kDepth;
            c.zPsm = kPSMZ32;
            c.zmsk = 1;
            c.test = uint64_t(1) << 16 | uint64_t(2) << 17;  // ZTE, GEQUAL
            GSPrimitive p = flatSprite(c, 0, 0, 64, 64, 0xFF0000FF);
            p.vertices[1].z = 5;
            b.drawPrimitive(p);
            uploadImage(b, kDepth * 32, 1, kPSMZ32, 64, 64, zero.data(), uint32_t(zero.size() * 4));
        },
        "upload into masked depth pages");
}

TEST(GSBandeHazards, RowsFrom1024OnAreDrawn) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            const GSContextRegisters tall = frameAt(300, 1);
            b.drawPrimitive(flatSprite(tall, 0, 1000, 64, 1190, 0x80336699));
            GSPrimitive triangle;
            triangle.prim.type = 3;
            triangle.vertexCount = 3;
            triangle.context = tall;
            triangle.vertices[0] = at(2, 1020, 0x80FF0000);
            triangle.vertices[1] = at(60, 1100, 0x80FF0000);
            triangle.vertices[2] = at(10, 1199, 0x80FF0000);
            b.drawPrimitive(triangle);
            b.drawPrimitive(point(tall, 7, 1150, 0x80010203));
        },
        "rows past 1,024");
}

// More CLUT loads than the CLUT ring holds, each used by the point after it.
TEST(GSBandeHazards, ClutLoadsBeyondTheRingKeepTheirColours) {
    expectSameAsSynchronous(
        [](GSRasterBackend& b) {
            const uint8_t texels[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
            uploadImage(b, 300 * 32, 2, kPSMT4, 16, 1, texels, sizeof(texels));
            writeClut(b, 200, 1);
            writeClut(b, 201, 90);
            const GSContextRegisters main = frameAt(kMain, 4);
            for (uint32_t n = 0; n < 5000; ++n) {
                b.loadClut(clutLoad(200 + (n & 1)), GSTexClut{});
                GSPrimitive p = texturedSprite(main, float(n % 256), float(n / 256), float(n % 256) + 1,
                                               float(n / 256) + 1, float(n % 16), 0, float(n % 16) + 1, 1, 300 * 32,
                                               2, kPSMT4);
                b.drawPrimitive(p);
            }
        },
        "CLUT ring");
}

TEST(GSBandeQueue, The1025thPrimitiveClosesTheSegmentFirst) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);  // outlives the renderer
    auto bande = bandeWith(2);
    bande->attachVram(vram.data(), kGSVramBytes);
    const GSContextRegisters main = frameAt(kMain, 4);
    bande->drawPrimitive(point(main, 0, 0, 0x80FFFFFF));  // starts the workers
    bande->drain();
    const uint64_t closed = gsRendererCounters.segmentsClosed.load();
    for (uint32_t n = 0; n < 1024; ++n) bande->drawPrimitive(point(main, float(n % 256), float(n / 256), 0x80112233));
    EXPECT_EQ(gsRendererCounters.segmentsClosed.load(), closed);
    EXPECT_EQ(bande->engine().openPrimitives_, 1024u);
    bande->drawPrimitive(point(main, 9, 9, 0x80445566));
    EXPECT_EQ(gsRendererCounters.segmentsClosed.load(), closed + 1);
    EXPECT_EQ(bande->engine().openPrimitives_, 1u);
}

// Uploads sent as many small pieces fill the ring's slots with pre-command
// records and image buffers: after the segments end, what the slots keep
// stays under a fixed bound, and the uploads land.
TEST(GSBandeQueue, SlotsKeepABoundedAmountAfterManySmallUploadPieces) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    auto bande = bandeWith(2);
    bande->attachVram(vram.data(), kGSVramBytes);
    constexpr uint32_t kUploads = 400, kPieces = 4096, kPiece = 8;  // 128 x 64 PSMCT32 each
    for (uint32_t n = 0; n < kUploads; ++n) {
        GSTransferSetup t;
        t.dbp = 64 * 32;
        t.dbw = 2;
        t.dpsm = kPSMCT32;
        t.rrw = 128;
        t.rrh = 64;
        t.xdir = kGSTransferHostToLocal;
        bande->beginTransfer(t);
        const uint32_t word[2] = {n, n};
        for (uint32_t i = 0; i < kPieces; ++i) bande->writeTransferData(reinterpret_cast<const uint8_t*>(word), kPiece);
    }
    bande->drain();
    const uint64_t bound = GSBandeEngine::kKeptImageBudget +
                           uint64_t{GSBandeEngine::kSegments} * GSBandeEngine::kKeptPreCommands *
                               sizeof(GSBandePreCommand);
    EXPECT_LE(bande->engine().retainedQueueBytes(), bound);
    EXPECT_GT(bande->engine().retainedQueueBytes(), 0u);
    EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 64 * 32, 2, 127, 63), kUploads - 1);
}

TEST(GSBandeQueue, APrimitiveOutsideTheScissorIsCountedButNotQueued) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    auto bande = bandeWith(1);
    bande->attachVram(vram.data(), kGSVramBytes);
    GSContextRegisters c = frameAt(kMain, 4);
    c.scay0 = 100;
    c.scay1 = 200;
    const uint64_t accepted = gsPrimitivesAccepted.load();
    bande->drawPrimitive(flatSprite(c, 0, 10, 50, 60, 0x80FFFFFF));
    EXPECT_EQ(gsPrimitivesAccepted.load(), accepted + 1);
    EXPECT_EQ(bande->engine().primitiveSequence_, 0u);
    bande->drawPrimitive(flatSprite(c, 0, 150, 50, 160, 0x80FFFFFF));
    EXPECT_EQ(bande->engine().primitiveSequence_, 1u);
}

GSDisplaySnapshot mainFrameShown() {
    GSDisplaySnapshot s;
    s.pmode = 1;                                       // circuit 1
    s.dispfb1 = uint64_t(4) << 9;                      // FBP 0, FBW 4, PSMCT32
    s.display1 = uint64_t(255) << 32 | uint64_t(255) << 44;  // 256 x 256
    return s;
}

GSDisplayImage captured(GSBande& bande) {
    GSDisplayImage image;
    bande.captureDisplay(mainFrameShown(), image);
    return image;
}

uint32_t shownPixel(const GSDisplayImage& image, uint32_t x, uint32_t y) {
    if (image.pixels.empty()) return 0;
    const uint8_t* p = image.pixels.data() + y * GSDisplayImage::kStrideBytes + x * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

TEST(GSBandeQueue, ReadsDrainButTheDisplayShowsTheLastExecutedVsync) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    auto bande = bandeWith(3);
    bande->attachVram(vram.data(), kGSVramBytes);
    bande->endFrame();  // before any work: nothing, the workers stay unstarted
    EXPECT_FALSE(bande->engine().running());
    EXPECT_FALSE(captured(*bande).pixels.empty());  // VRAM as it is

    bande->drawPrimitive(flatSprite(frameAt(kMain, 4), 10, 10, 20, 20, 0x80123456));
    EXPECT_EQ(bande->readPixel(kPSMCT32, 0, 4, 12, 12), 0x80123456u);
    EXPECT_TRUE(captured(*bande).pixels.empty());  // no vsync executed yet

    bande->endFrame();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t shown = 0;
    while (shown != 0x123456 && std::chrono::steady_clock::now() < deadline) {
        shown = shownPixel(captured(*bande), 12, 12);
        if (shown != 0x123456) std::this_thread::yield();
    }
    EXPECT_EQ(shown, 0x123456u);

    // A later drawing shows only after its own vsync.
    bande->drawPrimitive(flatSprite(frameAt(kMain, 4), 10, 10, 20, 20, 0x80ABCDEF));
    bande->drain();
    EXPECT_EQ(shownPixel(captured(*bande), 12, 12), 0x123456u);
}

TEST(GSBandeQueue, DestroyedWithWorkQueuedItDrawsItAllAndStops) {
    std::vector<uint8_t> expected = seededVram();
    std::vector<uint8_t> vram = expected;
    GSCpuBackend synchronous;
    synchronous.attachVram(expected.data(), kGSVramBytes);
    {
        auto bande = bandeWith(8);
        bande->attachVram(vram.data(), kGSVramBytes);
        for (uint32_t n = 0; n < 3000; ++n) {
            const GSPrimitive p = flatSprite(frameAt(kMain, 4), float(n % 200), float(n % 190), float(n % 200) + 30,
                                             float(n % 190) + 40, 0x80000000u | n * 2654435761u >> 8);
            bande->drawPrimitive(p);
            synchronous.drawPrimitive(p);
        }
    }
    EXPECT_EQ(differingBytes(vram, expected), 0u);
}

}  // namespace

namespace {

TEST(GSBandeQueue, AtMostTwoVsyncsStayQueuedWhenEndFrameReturns) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    auto bande = bandeWith(1);
    bande->attachVram(vram.data(), kGSVramBytes);
    const uint64_t waited = gsRendererCounters.frameWaitMicros.load();
    for (uint32_t n = 0; n < 30; ++n) {
        bande->drawPrimitive(flatSprite(frameAt(kMain, 4), 0, 0, 256, 256, 0x80000000u | n));
        bande->endFrame();
        const GSBandeEngine& e = bande->engine();
        EXPECT_LE(e.vsyncsQueued_ - e.vsyncsDone_.load(), 2u) << n;
    }
    EXPECT_GE(gsRendererCounters.frameWaitMicros.load(), waited);
    bande->drain();
    EXPECT_EQ(bande->engine().vsyncsDone_.load(), 30u);
}

}  // namespace

namespace {

// Waits (at most 10 s) until the display shows colour at (12, 12).
bool showsWithin(GSBande& bande, uint32_t colour) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (shownPixel(captured(bande), 12, 12) == colour) return true;
        std::this_thread::yield();
    }
    return false;
}

// A vsync with nothing written since the last one keeps the snapshot in
// force; every kind of write before a vsync shows after it.
TEST(GSBandeQueue, VsyncsWithoutWritesKeepThePictureAndEachWriteShowsAfterItsVsync) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    auto bande = bandeWith(3);
    bande->attachVram(vram.data(), kGSVramBytes);
    bande->drawPrimitive(flatSprite(frameAt(kMain, 4), 10, 10, 20, 20, 0x80123456));
    bande->endFrame();
    EXPECT_TRUE(showsWithin(*bande, 0x123456));

    for (int n = 0; n < 3; ++n) bande->endFrame();
    bande->drain();
    EXPECT_EQ(bande->engine().vsyncsDone_.load(), 4u);
    EXPECT_EQ(shownPixel(captured(*bande), 12, 12), 0x123456u);

    bande->writePixel(kPSMCT32, 0, 4, 12, 12, 0x80ABCDEF);
    bande->endFrame();
    EXPECT_TRUE(showsWithin(*bande, 0xABCDEF));
    bande->endFrame();
    bande->drawPrimitive(flatSprite(frameAt(kMain, 4), 10, 10, 20, 20, 0x80224466));
    bande->endFrame();
    EXPECT_TRUE(showsWithin(*bande, 0x224466));
}

}  // namespace

namespace {

// Checks pred until it holds, for at most bound.
template <typename Pred>
bool holdsWithin(std::chrono::steady_clock::duration bound, Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A producer wait that outlasts its spin sleeps until a worker finishes a
// segment. The test holds a vsync segment's worker at the snapshot lock until
// the producer's drain sleeps, then lets it go: the drain must end long
// before the sleep slice would, round after round. With one worker no other
// sleeper's wake can stand in for the producer's. The drained VRAM is the
// synchronous renderer's and the stall counter holds the whole wait.
TEST(GSBandeQueue, AProducerAsleepInAWaitIsWokenWhenItsSegmentEnds) {
    constexpr auto kSlice = std::chrono::seconds(30);
    constexpr auto kBound = std::chrono::seconds(10);
    for (const uint32_t workers : {1u, 3u}) {
        std::vector<uint8_t> expected = seededVram();
        std::vector<uint8_t> vram = expected;
        GSCpuBackend synchronous;
        synchronous.attachVram(expected.data(), kGSVramBytes);
        setenv("VEK_GSTHREAD", std::to_string(workers).c_str(), 1);
        GSBande bande(std::make_unique<GSBandeEngine>(kSlice));
        unsetenv("VEK_GSTHREAD");
        bande.attachVram(vram.data(), kGSVramBytes);
        GSBandeEngine& e = bande.engine();
        for (uint32_t round = 0; round < 20; ++round) {
            const GSContextRegisters main = frameAt(kMain, 4);
            const GSPrimitive before = flatSprite(main, float(round), 0, 200, 150, 0x80000000u | round * 0x010305);
            const GSPrimitive after = flatSprite(main, 30, float(round * 5), 90, 250, 0x80FFFFFFu - round);
            synchronous.drawPrimitive(before);
            synchronous.drawPrimitive(after);
            const uint64_t stalled = gsRendererCounters.producerStallMicros.load();

            std::unique_lock<std::mutex> hold(e.snapshotMutex_);
            std::atomic<bool> drained{false};
            std::thread producer([&] {
                bande.drawPrimitive(before);
                bande.endFrame();
                bande.drawPrimitive(after);
                bande.drain();
                drained.store(true);
            });
            const bool asleep = holdsWithin(kBound, [&] { return e.producerAsleep(); });
            // Held a little longer, so that the stall counter has a wait to show.
            const auto seenAsleep = std::chrono::steady_clock::now();
            auto released = seenAsleep;
            while (released - seenAsleep < std::chrono::milliseconds(2)) released = std::chrono::steady_clock::now();
            hold.unlock();
            const bool inTime = holdsWithin(kBound, [&] { return drained.load(); });
            producer.join();
            ASSERT_TRUE(asleep) << workers << " workers, round " << round;
            ASSERT_TRUE(inTime) << workers << " workers, round " << round;
            const auto held = std::chrono::duration_cast<std::chrono::microseconds>(released - seenAsleep);
            EXPECT_GE(gsRendererCounters.producerStallMicros.load() - stalled, uint64_t(held.count()))
                << workers << " workers, round " << round;
        }
        EXPECT_EQ(differingBytes(vram, expected), 0u) << workers << " workers";
    }
}

}  // namespace
