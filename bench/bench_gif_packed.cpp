/*
 * Measures how fast the GS front end parses one prebuilt PACKED packet, with a copy of the same
 * bytes as the yardstick. The packet is built before timing starts and parsed again in each
 * iteration. A backend that does no drawing sums the vertices it is handed, and that running total
 * is checked at the end, so a parser that dropped triangles would report an error instead of a
 * good time.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gs/front_end.h"

// GIF PACKED parsing throughput: a packet of textured triangles (ST, RGBAQ,
// XYZ2 per vertex, the primitive set by the tag's PRE bit) parsed by the GS
// front end into a renderer that only counts what it receives, beside a
// memcpy of the same bytes.

namespace {

constexpr uint32_t kTriangles = 1000;

// Accepts everything and draws nothing, so only the front end is measured.
class CountingBackend : public GSRasterBackend {
public:
    void attachVram(uint8_t*, uint32_t) override {}
    void reset() override {}
    void drawPrimitive(const GSPrimitive& primitive) override { vertices += primitive.vertexCount; }
    void loadClut(const GSTex0Fields&, const GSTexClut&) override {}
    void beginTransfer(const GSTransferSetup&) override {}
    void writeTransferData(const uint8_t*, uint32_t) override {}
    void flushDrawing() override {}
    void textureFlush() override {}
    void syncPoint(uint32_t) override {}
    void captureDisplay(const GSDisplaySnapshot&, GSDisplayImage& image) override { image.clear(); }
    void endFrame() override {}
    uint32_t fillRect(const GSContextRegisters&, uint32_t) override { return 0; }
    uint32_t readTransferData(uint8_t*, uint32_t) override { return 0; }
    uint32_t readPixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    void writePixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void copyVram(std::vector<uint8_t>& out) override { out.clear(); }
    GSTransferStatus transferStatus() override { return {}; }

    // Never reset, so it adds up over all iterations, as the final check expects.
    uint64_t vertices = 0;
};

void put64(std::vector<uint8_t>& bytes, uint64_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 8);
    std::memcpy(bytes.data() + at, &value, 8);
}

// Widens the float's 32 bits into a 64-bit word with a zero upper half, so a second float can be
// shifted in above it.
uint64_t floatBits(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

std::vector<uint8_t> texturedTriangles() {
    std::vector<uint8_t> bytes;
    const uint64_t prim = 3 | (1 << 3) | (1 << 4);  // Gouraud-shaded textured triangle
    // The tag's loop count has 15 bits, at most 32,767. The 3,000 vertices here fit; beyond 10,922
    // triangles the count would spill into other tag fields.
    const uint64_t nloop = kTriangles * 3;
    // One tag and 3,000 vertices of three 16-byte registers make 144,016 bytes.
    put64(bytes, nloop | (uint64_t(1) << 46) | (prim << 47) | (uint64_t(3) << 60));
    put64(bytes, 0x2 | (0x1 << 4) | (0x5 << 8));  // ST, RGBAQ, XYZ2
    for (uint32_t i = 0; i < nloop; ++i) {
        // Vertex 16 gets S 0.25 and T 0.75; the next quadword half carries Q as 1.
        const float s = float(i % 64) / 64.0f;
        put64(bytes, floatBits(s) | (floatBits(1.0f - s) << 32));
        put64(bytes, floatBits(1.0f));
        put64(bytes, (i & 0xFF) | (uint64_t(0x80) << 32));
        put64(bytes, 0x40 | (uint64_t(0x80) << 32));
        // Coordinates count sixteenths of a pixel, so a step of 16 is one pixel. The largest x,
        // 0x8000 + 639 * 16 = 42,992, still fits the 16-bit field.
        const uint64_t x = (0x8000 + (i % 640) * 16) & 0xFFFF;
        const uint64_t y = (0x8000 + (i % 448) * 16) & 0xFFFF;
        put64(bytes, x | (y << 32));
        // Z fills the low part of the upper half and the bits above stay 0, so the flag that would
        // suppress drawing is clear and each third vertex completes a triangle.
        put64(bytes, 0x1000 + i);
    }
    return bytes;
}

void gifPackedTexturedTriangles(benchmark::State& state) {
    const std::vector<uint8_t> packet = texturedTriangles();
    auto owned = std::make_unique<CountingBackend>();
    // The pointer is taken before ownership moves to the front end, so it is valid only while gs
    // lives.
    CountingBackend* backend = owned.get();
    GSFrontEnd gs(std::move(owned));
    for (auto _ : state) {
        gs.parseGifPacket(packet.data(), uint32_t(packet.size()));
        benchmark::DoNotOptimize(backend->vertices);
    }
    if (backend->vertices != uint64_t(state.iterations()) * kTriangles * 3) state.SkipWithError("triangles lost");
    state.SetBytesProcessed(int64_t(state.iterations() * packet.size()));
}

void gifPackedMemcpyReference(benchmark::State& state) {
    const std::vector<uint8_t> packet = texturedTriangles();
    std::vector<uint8_t> copy(packet.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), packet.data(), packet.size());
        // Makes the compiler treat the copy as observed, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * packet.size()));
}

}  // namespace

BENCHMARK(gifPackedTexturedTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(gifPackedMemcpyReference)->Unit(benchmark::kMicrosecond);
