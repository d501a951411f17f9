/*
 * Times the per-pixel swizzled write and read functions of each pixel format over a whole frame,
 * with a plain memcpy as the upper bound. Every benchmark works on one shared memory buffer,
 * created on first use together with the swizzle tables that the pixel functions need. Each
 * reports bytes per second from the frame size of its format, so a format's figures can be set
 * against the linear copy of the same size.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderer/pixel_access.h"

// One 640 x 448 frame written and read pixel by pixel through each format's
// swizzled functions, beside a linear memcpy of the same number of bytes.

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 448;
constexpr uint32_t kBw = kWidth / 64;

// The static initialiser runs once, on the first call, and builds the swizzle tables before any
// caller can fetch a pixel function. Later calls return the same buffer with whatever the previous
// benchmark left in it.
std::vector<uint8_t>& benchVram() {
    static std::vector<uint8_t> vram = [] {
        buildSwizzleTables();
        return std::vector<uint8_t>(kGSVramBytes, 0);
    }();
    return vram;
}

// Multiplies in 64 bits and divides by 8 last, so 4-bit formats stay exact: 640 * 448 * 4 / 8 =
// 143360 bytes.
uint64_t frameBytes(uint32_t psm) { return uint64_t(kWidth) * kHeight * gsBitsPerPixel(psm) / 8; }

void writeFrame(benchmark::State& state, uint32_t psm) {
    uint8_t* vram = benchVram().data();
    const GSPixelWrite write = GSPixelAccess::writer(psm);
    uint32_t seed = 0;
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) write(vram, 0, kBw, x, y, x ^ y ^ seed);
        // A new seed changes the values stored by the next pass, and the clobber below makes the
        // compiler treat the stores as observed, so they cannot be dropped.
        ++seed;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frameBytes(psm)));
}

void readFrame(benchmark::State& state, uint32_t psm) {
    const uint8_t* vram = benchVram().data();
    const GSPixelRead read = GSPixelAccess::reader(psm);
    for (auto _ : state) {
        // The sum may wrap, which is well defined for unsigned values; it exists only to keep the
        // reads alive.
        uint32_t sum = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) sum += read(vram, 0, kBw, x, y);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frameBytes(psm)));
}

// The format only sets the byte count here; no pixel function is involved.
void linearCopy(benchmark::State& state, uint32_t psm) {
    std::vector<uint8_t>& vram = benchVram();
    static std::vector<uint8_t> host(kGSVramBytes, 1);
    const size_t bytes = frameBytes(psm);
    for (auto _ : state) {
        std::memcpy(vram.data(), host.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

}  // namespace

// The last registration has no semicolon, so each use must supply it.
#define VEK_GS_FRAME_BENCH(NAME, PSM)                                  \
    BENCHMARK_CAPTURE(writeFrame, NAME, PSM)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(readFrame, NAME, PSM)->Unit(benchmark::kMicrosecond)

VEK_GS_FRAME_BENCH(CT32, kPSMCT32);
VEK_GS_FRAME_BENCH(CT24, kPSMCT24);
VEK_GS_FRAME_BENCH(CT16, kPSMCT16);
VEK_GS_FRAME_BENCH(CT16S, kPSMCT16S);
VEK_GS_FRAME_BENCH(T8, kPSMT8);
VEK_GS_FRAME_BENCH(T4, kPSMT4);
VEK_GS_FRAME_BENCH(T8H, kPSMT8H);
VEK_GS_FRAME_BENCH(T4HL, kPSMT4HL);
VEK_GS_FRAME_BENCH(T4HH, kPSMT4HH);
VEK_GS_FRAME_BENCH(Z32, kPSMZ32);
VEK_GS_FRAME_BENCH(Z24, kPSMZ24);
VEK_GS_FRAME_BENCH(Z16, kPSMZ16);
VEK_GS_FRAME_BENCH(Z16S, kPSMZ16S);
// The ceiling: the same bytes as a 32-, 16-, 8- and 4-bit frame, copied linearly.
BENCHMARK_CAPTURE(linearCopy, bytes32, kPSMCT32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(linearCopy, bytes16, kPSMCT16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(linearCopy, bytes8, kPSMT8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(linearCopy, bytes4, kPSMT4)->Unit(benchmark::kMicrosecond);
