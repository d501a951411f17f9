// A source chain of one NEXT tag that points at itself, walked until the
// chain byte cap ends it, beside a plain copy of as many bytes: the walk's
// cost per byte gathered should stay near the copy's whatever the tag's
// quadword count.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dma/chain_walk.h"
#include "runtime/guest_memory.h"
#include "runtime/io_registers.h"

namespace {

GuestMemory& chainMemory() {
    static std::unique_ptr<GuestMemory> memory = [] {
        auto m = std::make_unique<GuestMemory>();
        m->initialize(GuestMemory::kRdramSize);
        return m;
    }();
    return *memory;
}

constexpr uint32_t kTag = 0x1000;

}  // namespace

static void BM_SelfLoopingChainToTheByteCap(benchmark::State& state) {
    GuestMemory& memory = chainMemory();
    const uint64_t qwc = uint64_t(state.range(0));
    memory.write64(kTag, qwc | uint64_t{2} << 28 | uint64_t{kTag} << 32);  // NEXT to itself
    memory.write64(kTag + 8, 0);
    DmaChainStart start;
    start.channelBase = io_reg::kDmaGif;
    start.control = 0x104;
    start.tagAddress = kTag;
    size_t bytes = 0;
    for (auto _ : state) {
        const DmaChainResult walk = walkSourceChain(memory, start);
        bytes = walk.bytes.size();
        benchmark::DoNotOptimize(walk.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SelfLoopingChainToTheByteCap)->Arg(0x1000)->Arg(0x100)->Arg(1)->Unit(benchmark::kMillisecond);

// Reference: the same bytes gathered by one copy.
static void BM_ReferenceCopyOfTheCappedBytes(benchmark::State& state) {
    GuestMemory& memory = chainMemory();
    for (auto _ : state) {
        std::vector<uint8_t> bytes(GuestMemory::kMaxChainBytes);
        for (size_t at = 0; at < bytes.size(); at += 16 * 4096) std::memcpy(bytes.data() + at, memory.getRDRAM(), 16 * 4096);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GuestMemory::kMaxChainBytes));
}
BENCHMARK(BM_ReferenceCopyOfTheCappedBytes)->Unit(benchmark::kMillisecond);
