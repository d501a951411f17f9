// The compare mode (VEK_GSCONFRONTO): every primitive but a line is drawn by
// the band rasterizer into VRAM and by the old path into the compare copy, and
// the two are compared inside the primitive's bounding box, by class of
// primitive. The copy then takes the fast values, so that later primitives
// start from the same pixels. Mode '3' compares the band rasterizer with its
// own plain paths on a sample of the primitives; the other modes compare it
// with the reference rasterizer.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "renderer/cpu_backend.h"
#include "renderer/float_to_int.h"
#include "platform/env_switch.h"

namespace {

struct ClassCounters {
    uint64_t primitives = 0;
    uint64_t touched = 0;    // pixels that differ at all
    uint64_t different = 0;  // pixels that differ by more than 3 in some channel
    uint64_t depth = 0;      // depth values that differ by more than 2
    bool hasFirst = false;
    int32_t firstX = 0, firstY = 0;
    uint32_t firstFast = 0, firstOld = 0;
};

// The mode's process-wide state; only one back end runs in compare mode, under its lock.
struct CompareModeState {
    std::unique_ptr<GSDrawState> fast = GSCpuBackend::createThreadScratch();
    std::unique_ptr<GSDrawState> plain = [] {
        auto state = GSCpuBackend::createThreadScratch();
        state->verification = 1;
        return state;
    }();
    std::map<uint32_t, ClassCounters> classes;
    GSTexturePageCache pageCache;
    uint64_t contextId = 0;
    uint64_t calls = 0;
    uint64_t compared = 0;
    char mode = 0;
};

CompareModeState& compareState() {
    static CompareModeState state = [] {
        CompareModeState s;
        const char* value = platform::envValue("VEK_GSCONFRONTO");
        s.mode = value != nullptr ? value[0] : 0;
        return s;
    }();
    return state;
}

uint32_t largestByteDifference(uint32_t a, uint32_t b) {
    uint32_t largest = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t d = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
        largest = std::max<uint32_t>(largest, uint32_t(d < 0 ? -d : d));
    }
    return largest;
}

uint32_t classKey(const GSPrimitive& p) {
    return uint32_t(p.prim.type & 7) | uint32_t(p.prim.tme & 1) << 4 | uint32_t(p.prim.abe & 1) << 5 |
           uint32_t(p.linearFilter & 1) << 6 | uint32_t(p.prim.fst & 1) << 7 | uint32_t(p.context.tex0.psm) << 8 |
           uint32_t(p.context.framePsm) << 16 | uint32_t(p.context.tex0.tfx) << 24;
}

void printClasses(const CompareModeState& state) {
    std::printf("[vek] GS confronto dopo %llu primitive (tipo|tme10|abe20|lin40|fst80, tpsm, fpsm, tfx):\n",
                static_cast<unsigned long long>(state.compared));
    for (const auto& [key, c] : state.classes) {
        std::printf("[vek]   %02x t%02x f%02x x%u: prim %llu, ritocchi %llu, diversi %llu, Z %llu, primo (%d,%d) veloce "
                    "%08x vecchio %08x\n",
                    key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF, key >> 24,
                    static_cast<unsigned long long>(c.primitives), static_cast<unsigned long long>(c.touched),
                    static_cast<unsigned long long>(c.different), static_cast<unsigned long long>(c.depth), c.firstX,
                    c.firstY, c.firstFast, c.firstOld);
    }
    std::fflush(stdout);
}

}  // namespace

bool GSCpuBackend::compareModeOn() {
    static const bool on = platform::envExists("VEK_GSCONFRONTO");
    return on;
}

void GSCpuBackend::drawLineCompared(const GSPrimitive& primitive) {
    drawReference(primitive);
    if (compareCopy_.size() != vramLength_) return;
    uint8_t* const vram = vram_;
    // The page cache holds pages of the memory it was filled from: emptied on
    // each switch so neither memory reads the other's texels.
    pageCache_.invalidate();
    vram_ = compareCopy_.data();
    drawReference(primitive);
    vram_ = vram;
    pageCache_.invalidate();
}

void GSCpuBackend::drawAndCompare(const GSPrimitive& primitive) {
    CompareModeState& state = compareState();
    if (compareCopy_.size() != vramLength_) compareCopy_.assign(vram_, vram_ + vramLength_);
    uint8_t* const vram = vram_;
    const bool plainMode = state.mode == '3';

    if (plainMode) {
        const uint64_t n = state.calls++;
        if (n % 40000 >= 4000) {
            drawPrimitiveBand(primitive.context, primitive, ++state.contextId, *state.fast, 0, 0x100000, clut_,
                              clutLoadCount(), nullptr);
            return;
        }
        if (n % 40000 == 0) compareCopy_.assign(vram_, vram_ + vramLength_);
        vram_ = compareCopy_.data();
        state.plain->pageCache = nullptr;
        drawPrimitiveBand(primitive.context, primitive, ++state.contextId, *state.plain, 0, 0x100000, clut_,
                          clutLoadCount(), nullptr);
    } else {
        pageCache_.tag = GSTexturePageCache::kEmpty;
        vram_ = compareCopy_.data();
        drawReference(primitive);
    }
    vram_ = vram;
    pageCache_.invalidate();  // it may hold a page of the compare copy
    state.pageCache.tag = GSTexturePageCache::kEmpty;
    state.fast->pageCache = (state.mode == '2' || plainMode) ? nullptr : &state.pageCache;
    drawPrimitiveBand(primitive.context, primitive, ++state.contextId, *state.fast, 0, 0x100000, clut_, clutLoadCount(),
                      nullptr);

    ClassCounters& counters = state.classes[classKey(primitive)];
    ++counters.primitives;

    const GSContextRegisters& context = primitive.context;
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (uint32_t k = 0; k < std::min<uint32_t>(primitive.vertexCount, 3); ++k) {
        const int64_t x = truncSaturate<int32_t>(std::trunc(double(primitive.vertices[k].x))) - (context.ofx >> 4);
        const int64_t y = truncSaturate<int32_t>(std::trunc(double(primitive.vertices[k].y))) - (context.ofy >> 4);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    const int64_t firstX = std::max<int64_t>(minX - 2, context.scax0), lastX = std::min<int64_t>(maxX + 2, context.scax1);
    const int64_t firstY = std::max<int64_t>(minY - 2, context.scay0), lastY = std::min<int64_t>(maxY + 2, context.scay1);
    const uint32_t frameBase = context.fbp * 32, width = context.fbw != 0 ? context.fbw : 1;
    const uint32_t depthBase = context.zbp * 32;
    const GSPixelRead readFrame = reader(context.framePsm), readDepth = reader(context.zPsm);
    const GSPixelWrite writeFrame = writer(context.framePsm), writeDepth = writer(context.zPsm);
    uint8_t* copy = compareCopy_.data();
    for (int64_t y = firstY; y <= lastY; ++y) {
        for (int64_t x = firstX; x <= lastX; ++x) {
            const uint32_t ux = uint32_t(x), uy = uint32_t(y);
            const uint32_t fast = readFrame(vram_, frameBase, width, ux, uy);
            const uint32_t old = readFrame(copy, frameBase, width, ux, uy);
            if (fast != old) {
                ++counters.touched;
                if (largestByteDifference(fast, old) > 3) {
                    ++counters.different;
                    if (!counters.hasFirst) {
                        counters.hasFirst = true;
                        counters.firstX = int32_t(x);
                        counters.firstY = int32_t(y);
                        counters.firstFast = fast;
                        counters.firstOld = old;
                    }
                }
                writeFrame(copy, frameBase, width, ux, uy, fast);
            }
            if (context.zbp != context.fbp) {
                const uint32_t fastDepth = readDepth(vram_, depthBase, width, ux, uy);
                const uint32_t oldDepth = readDepth(copy, depthBase, width, ux, uy);
                if (fastDepth != oldDepth) {
                    const uint32_t difference = fastDepth > oldDepth ? fastDepth - oldDepth : oldDepth - fastDepth;
                    if (difference > 2) ++counters.depth;
                    writeDepth(copy, depthBase, width, ux, uy, fastDepth);
                }
            }
        }
    }
    if (++state.compared % 4000 == 0) printClasses(state);
}
