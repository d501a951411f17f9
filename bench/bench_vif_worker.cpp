// GIF transfers handed to the VIF1 worker and waited for: packets per second
// for a small and a 64 KB packet, beside a plain memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"
#include "dma/path.h"

namespace {

constexpr uint32_t kPacketAddress = 0x100000;

struct WorkerBench {
    GuestMemory memory;
    GifPacketQueue queue;
    uint64_t delivered = 0;
    WorkerBench() {
        memory.initialize(GuestMemory::kRdramSize);
        queue.sink = [this](const uint8_t*, uint32_t size) { delivered += size; };
        memory.gifPacketQueue = &queue;
    }
};

WorkerBench& workerBench() {
    static std::unique_ptr<WorkerBench> bench = std::make_unique<WorkerBench>();
    return *bench;
}

}  // namespace

static void BM_VifWorkerGifHandOffAndBack(benchmark::State& state) {
    GuestMemory::markEeThread();  // only the game thread hands work to the worker
    WorkerBench& b = workerBench();
    const uint32_t bytes = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        DmaPath(b.memory).queueDmaTransfer(io_reg::kDmaGif, kPacketAddress, bytes / 16);
        DmaPath(b.memory).runPendingTransfers();
        b.memory.waitVu1Idle();
        benchmark::DoNotOptimize(b.memory.takePendingInterrupts());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_VifWorkerGifHandOffAndBack)->Arg(16)->Arg(65536);

static void BM_VifWorkerMemcpyReference(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_VifWorkerMemcpyReference)->Arg(16)->Arg(65536);
