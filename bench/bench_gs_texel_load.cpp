/*
 * Measures how fast single texels are loaded and turned into a summed 32-bit value, for several
 * texture formats, with and without a page cache. The source is one shared buffer of scattered
 * bytes, built on first use along with the swizzle tables. A flat array read of equally many
 * 32-bit words gives the baseline.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "renderer/cpu_backend.h"
#include "renderer/texel_load.h"

// A 256 x 256 texture read texel by texel through each format's load, through
// a page cache and straight from memory, beside a flat 32-bit array read of
// the same number of texels.

namespace {

constexpr uint32_t kSize = 256;

std::vector<uint8_t>& textureMemory() {
    static std::vector<uint8_t> memory = [] {
        buildSwizzleTables();
        std::vector<uint8_t> bytes(kGSVramBytes);
        // Keeps bits 24 to 31 of the product, so neighbouring bytes differ: i = 1 gives 0x9E and i
        // = 2 gives 0x3C.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 2654435761u >> 24);
        return bytes;
    }();
    return memory;
}

// The format is a template argument, so the load is chosen at compile time; the draw state must
// carry the same format.
template <uint32_t kPsm>
void loadTexels(benchmark::State& state) {
    GSDrawState draw;
    draw.textureSource = textureMemory().data();
    draw.texturePsm = kPsm;
    draw.textureBase = 37;
    draw.textureBufferWidth = kSize / 64;
    // Declared outside the timed loop, so the cache is not recreated between iterations.
    GSTexturePageCache slot;
    draw.pageCache = state.range(0) != 0 ? &slot : nullptr;
    const GSTexelSampler sampler = GSCpuBackend::texelSamplerFor(draw);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t v = 0; v < kSize; ++v)
            for (uint32_t u = 0; u < kSize; ++u) sum += gs_detail::loadTexelColor<kPsm>(sampler, u, v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kSize * kSize));
}

void flatArrayRead(benchmark::State& state) {
    const std::vector<uint8_t>& memory = textureMemory();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            uint32_t word;
            // Copying four bytes reads a word without breaking alignment or aliasing rules.
            std::memcpy(&word, memory.data() + 4 * i, 4);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kSize * kSize));
}

}  // namespace

// Argument: 1 through a page cache, 0 direct.
BENCHMARK(loadTexels<kPSMCT32>)->Arg(0)->Arg(1);
BENCHMARK(loadTexels<kPSMCT24>)->Arg(0)->Arg(1);
BENCHMARK(loadTexels<kPSMCT16>)->Arg(0)->Arg(1);
BENCHMARK(loadTexels<kPSMT8>)->Arg(0)->Arg(1);
BENCHMARK(loadTexels<kPSMT4>)->Arg(0)->Arg(1);
BENCHMARK(loadTexels<kPSMT8H>)->Arg(0)->Arg(1);
BENCHMARK(loadTexels<kPSMT4HH>)->Arg(0)->Arg(1);
BENCHMARK(flatArrayRead);
