#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/cpu_backend.h"
#include "renderer/sprite_drawer.h"

// Textured sprites through the band rasterizer, in pixels per second: every
// drawer instance on the plain 32-bit path with its column tables, nearest and
// bilinear, at 64 x 64 and 512 x 448; and for PSMCT32 and PSMT4 every path
// with its shade family (through the page cache, as serial drawing runs it)
// and its column-table family. Beside them a memcpy of the same frame bytes:
// the ceiling of any drawer. And the clear: a flat untextured sprite over
// the 512 x 448 frame with depth written (PSMZ24 or PSMZ32, ZTST ALWAYS) or
// masked, by the block fill and by the pixel pipeline (the compare mode's
// plain path), beside a memset of the same frame and depth bytes.

namespace {

using gs_detail::SpritePath;

constexpr uint32_t kFramePage = 0;    // up to 512 x 448, FBW 8
constexpr uint32_t kDepthPage = 128;  // PSMZ24, FBW 8
constexpr uint32_t kTextureBlock = 256 * 32;

std::vector<uint8_t>& benchVram() {
    static std::vector<uint8_t> memory = [] {
        buildSwizzleTables();
        std::vector<uint8_t> bytes(kGSVramBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 2654435761u >> 24);
        // An empty depth buffer: every GEQUAL test of the full path passes.
        std::memset(bytes.data() + size_t(kDepthPage) * kGSPageBytes, 0, 112 * kGSPageBytes);
        return bytes;
    }();
    return memory;
}

const char* pathName(SpritePath path) {
    switch (path) {
        case SpritePath::full: return "full";
        case SpritePath::plain32Blend: return "plain32Blend";
        case SpritePath::plain32: return "plain32";
        case SpritePath::plain16Blend: return "plain16Blend";
        default: return "plain16";
    }
}

// A sprite of width x height pixels over a 256 x 256 texture, with the
// registers that select the path.
GSPrimitive spriteFor(uint8_t psm, SpritePath path, bool bilinear, int width, int height) {
    GSPrimitive p;
    p.prim.type = 6;
    p.vertexCount = 2;
    p.prim.tme = 1;
    p.prim.fst = 1;
    p.linearFilter = bilinear;
    GSContextRegisters& c = p.context;
    c.fbp = kFramePage;
    c.fbw = 8;
    c.zbp = kDepthPage;
    c.zPsm = kPSMZ24;
    c.scax1 = 511;
    c.scay1 = 447;
    const bool sixteen = path == SpritePath::plain16 || path == SpritePath::plain16Blend;
    c.framePsm = sixteen ? kPSMCT16 : kPSMCT32;
    c.zmsk = path == SpritePath::full ? 0 : 1;
    c.test = uint64_t(path == SpritePath::full ? 2 : 1) << 17;
    p.prim.abe = path == SpritePath::plain32Blend || path == SpritePath::plain16Blend || path == SpritePath::full;
    c.alpha = 0 | 1 << 2 | 0 << 4 | 1 << 6;  // Cs over Cd by As
    c.tex0.psm = psm;
    c.tex0.tbp0 = kTextureBlock;
    c.tex0.tbw = 4;
    c.tex0.tfx = 0;
    c.tex0.tcc = 1;
    c.tex0.cpsm = kPSMCT32;
    p.textureWidth = 256;
    p.textureHeight = 256;
    p.vertices[0].x = 0;
    p.vertices[0].y = 0;
    p.vertices[1].x = float(width);
    p.vertices[1].y = float(height);
    p.vertices[1].u = 256 * 16;  // the texture stretched over the sprite: bilinear weights vary
    p.vertices[1].v = 256 * 16;
    p.vertices[1].r = p.vertices[1].g = p.vertices[1].b = p.vertices[1].a = 0x80;
    p.vertices[1].z = 1000;
    return p;
}

void drawSprites(benchmark::State& state, uint8_t psm, SpritePath path, bool columns, bool bilinear, int width,
                 int height) {
    std::vector<uint8_t>& vram = benchVram();
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    uint16_t clut[512];
    for (uint32_t i = 0; i < 512; ++i) clut[i] = uint16_t(i * 40503u);
    const GSPrimitive p = spriteFor(psm, path, bilinear, width, height);
    auto draw = GSCpuBackend::createThreadScratch();
    GSTexturePageCache cache;
    draw->pageCache = columns ? nullptr : &cache;
    for (auto _ : state) {
        backend.drawPrimitiveBand(p.context, p, 1, *draw, 0, 447, clut, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

// The frame bytes of one sprite copied row by row: the ceiling.
void copyFrame(benchmark::State& state, int bytesPerPixel, int width, int height) {
    std::vector<uint8_t>& vram = benchVram();
    std::vector<uint8_t> source(size_t(width) * height * bytesPerPixel, 0x5A);
    for (auto _ : state) {
        std::memcpy(vram.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

// A clear of the 512 x 448 frame: colour 0, depth 0 written in zPsm unless
// masked, ZTST ALWAYS; through the pixel pipeline when plain.
void clearFrame(benchmark::State& state, uint8_t zPsm, bool depthMasked, bool plain) {
    std::vector<uint8_t>& vram = benchVram();
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    GSPrimitive p;
    p.prim.type = 6;
    p.vertexCount = 2;
    p.context.fbp = kFramePage;
    p.context.fbw = 8;
    p.context.framePsm = kPSMCT32;
    p.context.zbp = kDepthPage;
    p.context.zPsm = zPsm;
    p.context.zmsk = depthMasked;
    p.context.test = uint64_t(1) << 17;
    p.context.scax1 = 511;
    p.context.scay1 = 447;
    p.vertices[1].x = 512;
    p.vertices[1].y = 448;
    auto draw = GSCpuBackend::createThreadScratch();
    draw->verification = plain;
    for (auto _ : state) {
        backend.drawPrimitiveBand(p.context, p, 1, *draw, 0, 447, nullptr, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 448);
}

// The same frame and depth bytes set by memset: the yardstick of the clear.
void memsetFrame(benchmark::State& state, bool depth) {
    std::vector<uint8_t>& vram = benchVram();
    const size_t bytes = size_t(512) * 448 * 4;
    for (auto _ : state) {
        std::memset(vram.data() + size_t(kFramePage) * kGSPageBytes, 0, bytes);
        if (depth) std::memset(vram.data() + size_t(kDepthPage) * kGSPageBytes, 0, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 448);
}

struct Format {
    uint8_t psm;
    const char* name;
};
constexpr Format kFormats[] = {{kPSMCT32, "CT32"}, {kPSMCT24, "CT24"}, {kPSMCT16, "CT16"},     {kPSMT8, "T8"},
                               {kPSMT4, "T4"},     {kPSMT8H, "T8H"},   {kPSMT4HL, "T4HL"},     {kPSMT4HH, "T4HH"},
                               {kPSMCT16S, "generic-CT16S"}};
constexpr SpritePath kPaths[] = {SpritePath::full, SpritePath::plain32Blend, SpritePath::plain32,
                                 SpritePath::plain16Blend, SpritePath::plain16};
struct Size {
    int width, height;
    const char* name;
};
constexpr Size kSizes[] = {{64, 64, "64x64"}, {512, 448, "512x448"}};

[[maybe_unused]] const bool registered = [] {
    auto add = [](const Format& f, SpritePath path, bool columns, bool bilinear, const Size& size) {
        const std::string name = std::string("sprite/") + f.name + "/" + pathName(path) + "/" +
                                 (columns ? "columns" : "shade") + "/" + (bilinear ? "bilinear" : "nearest") + "/" +
                                 size.name;
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
            drawSprites(s, f.psm, path, columns, bilinear, size.width, size.height);
        });
    };
    for (const Format& f : kFormats)
        for (const Size& size : kSizes)
            for (const bool bilinear : {false, true}) add(f, SpritePath::plain32, true, bilinear, size);
    for (const Format& f : {kFormats[0], kFormats[4]})
        for (const SpritePath path : kPaths)
            for (const bool columns : {false, true})
                for (const bool bilinear : {false, true})
                    if (path != SpritePath::plain32 || !columns) add(f, path, columns, bilinear, kSizes[1]);
    for (const Size& size : kSizes) {
        for (const int bytes : {4, 2}) {
            const std::string name = std::string("sprite/memcpy/") + (bytes == 4 ? "32bit/" : "16bit/") + size.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [=](benchmark::State& s) { copyFrame(s, bytes, size.width, size.height); });
        }
    }
    for (const bool plain : {false, true}) {
        const char* how = plain ? "pipeline" : "fill";
        benchmark::RegisterBenchmark((std::string("sprite/clear/") + how + "/Z24/512x448").c_str(),
                                     [=](benchmark::State& s) { clearFrame(s, kPSMZ24, false, plain); });
        benchmark::RegisterBenchmark((std::string("sprite/clear/") + how + "/Z32/512x448").c_str(),
                                     [=](benchmark::State& s) { clearFrame(s, kPSMZ32, false, plain); });
        benchmark::RegisterBenchmark((std::string("sprite/clear/") + how + "/depthMasked/512x448").c_str(),
                                     [=](benchmark::State& s) { clearFrame(s, kPSMZ24, true, plain); });
    }
    benchmark::RegisterBenchmark("sprite/clear/memset/colourAndDepth/512x448",
                                 [](benchmark::State& s) { memsetFrame(s, true); });
    benchmark::RegisterBenchmark("sprite/clear/memset/colour/512x448",
                                 [](benchmark::State& s) { memsetFrame(s, false); });
    return true;
}();

}  // namespace
