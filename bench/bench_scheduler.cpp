// The scheduler's hot paths: the cycle charge that generated code makes at
// every call, jump and loop back-edge; one turn of the dispatch loop through
// the function table; and a guest thread blocking and being resumed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "kernel/ee_scheduler.h"
#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kSpinPc = 0x100800;
constexpr uint32_t kBlockPc = 0x100810;
constexpr uint32_t kWakePc = 0x100820;

int64_t gRemaining = 0;

// A runtime with guest memory and guest functions put in the table for the
// benchmark's length.
class BenchRuntime {
public:
    BenchRuntime() : runtime_(std::make_unique<PS2Runtime>()) { runtime_->memory.initialize(0x2000000); }
    ~BenchRuntime() {
        for (uint32_t pc : pcs_) guestFunctionTable().set(pc, nullptr);
    }
    PS2Runtime& runtime() { return *runtime_; }
    EeScheduler& scheduler() { return runtime_->scheduler(); }
    void put(uint32_t pc, GuestFunction fn) {
        guestFunctionTable().set(pc, fn);
        pcs_.push_back(pc);
    }
    // Starts the scheduler with thread 1 at pc and no vblank, so that only
    // the path under test runs.
    void start(uint32_t pc) {
        R5900Context main = R5900Context::fresh();
        main.pc = pc;
        scheduler().start(runtime_->memory.getRDRAM(), main);
        scheduler().removeTimedEvents(EeEventKind::VblankStart, 0);
    }

private:
    std::unique_ptr<PS2Runtime> runtime_;
    std::vector<uint32_t> pcs_;
};

// Keeps the scheduler's start and stop lines out of the benchmark's output.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void BM_ConsumeCyclesWithoutSwitch(benchmark::State& state) {
    BenchRuntime bench;
    bench.start(0);
    EeScheduler& s = bench.scheduler();
    for (auto _ : state) benchmark::DoNotOptimize(s.consumeCycles(8));
}
BENCHMARK(BM_ConsumeCyclesWithoutSwitch);

// Returns at once with pc unchanged, so the loop dispatches it again.
void returnToLoop(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    if (--gRemaining == 0) runtime->scheduler().requestStop();
}

void BM_DispatchRoundTrip(benchmark::State& state) {
    constexpr int64_t kBatch = 200'000;
    BenchRuntime bench;
    bench.put(kSpinPc, returnToLoop);
    QuietStdout quiet;
    while (state.KeepRunningBatch(kBatch)) {
        state.PauseTiming();
        gRemaining = kBatch;
        bench.start(kSpinPc);
        state.ResumeTiming();
        bench.scheduler().run();
    }
}
BENCHMARK(BM_DispatchRoundTrip);

// Reference for the case above: a bare table-driven loop that reads the pc,
// looks its function up in a flat array, charges the dispatch cycles, tests a
// stop flag and calls the function, which returns with pc unchanged.
struct FlatLoop {
    GuestFunction slots[0x1000] = {};
    uint64_t cycles = 0;
    bool stop = false;
};

FlatLoop* gFlatLoop = nullptr;

void returnToFlatLoop(uint8_t*, R5900Context*, PS2Runtime*) {
    if (--gRemaining == 0) gFlatLoop->stop = true;
}

[[gnu::noinline]] void runFlatLoop(FlatLoop& loop, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    while (!loop.stop) {
        const GuestFunction function = loop.slots[(ctx->pc >> 2) & 0xFFF];
        if (function == nullptr) return;
        loop.cycles += EeScheduler::kDispatchCycles;
        function(rdram, ctx, runtime);
        benchmark::ClobberMemory();
    }
}

void BM_ReferenceTableDrivenLoop(benchmark::State& state) {
    constexpr int64_t kBatch = 200'000;
    BenchRuntime bench;
    auto loop = std::make_unique<FlatLoop>();
    gFlatLoop = loop.get();
    loop->slots[(kSpinPc >> 2) & 0xFFF] = returnToFlatLoop;
    R5900Context ctx = R5900Context::fresh();
    ctx.pc = kSpinPc;
    while (state.KeepRunningBatch(kBatch)) {
        gRemaining = kBatch;
        loop->stop = false;
        runFlatLoop(*loop, bench.runtime().memory.getRDRAM(), &ctx, &bench.runtime());
    }
    benchmark::DoNotOptimize(loop->cycles);
    gFlatLoop = nullptr;
}
BENCHMARK(BM_ReferenceTableDrivenLoop);

// Thread 1 blocks; thread 2 (lower priority) releases it, which switches back.
void blockOnce(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    runtime->scheduler().waitExternal(EeWaitKind::External, 1, 1, [runtime](R5900Context&) {
        if (--gRemaining == 0) runtime->scheduler().requestStop();
    });
}

void wakeBlocked(uint8_t*, R5900Context*, PS2Runtime* runtime) { runtime->scheduler().wakeExternalWaiters(1, 1, 0); }

void BM_BlockResumePair(benchmark::State& state) {
    constexpr int64_t kBatch = 50'000;
    BenchRuntime bench;
    bench.put(kBlockPc, blockOnce);
    bench.put(kWakePc, wakeBlocked);
    QuietStdout quiet;
    while (state.KeepRunningBatch(kBatch)) {
        state.PauseTiming();
        gRemaining = kBatch;
        bench.start(kBlockPc);
        EeThread waker;
        waker.id = 2;
        waker.initialPriority = waker.currentPriority = 10;
        waker.context.pc = kWakePc;
        bench.scheduler().makeReady(bench.scheduler().insertThread(std::move(waker)), false);
        state.ResumeTiming();
        bench.scheduler().run();
    }
}
BENCHMARK(BM_BlockResumePair);

}  // namespace
