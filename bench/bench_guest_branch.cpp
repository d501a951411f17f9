#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kCallSite = 0x100040;
constexpr uint32_t kCallee = 0x100500;

// A leaf in the generated form: JR ra.
void leaf(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->u32(kRegRa); }

struct BranchBench {
    BranchBench() : runtime(std::make_unique<PS2Runtime>()) {
        runtime->memory.initialize(0x2000000);
        guestFunctionTable().set(kCallee, &leaf);
        ctx.resetToFresh();
    }
    ~BranchBench() { guestFunctionTable().set(kCallee, nullptr); }
    std::unique_ptr<PS2Runtime> runtime;
    R5900Context ctx;
};

// A JAL as a generated function makes it, kept out of line like the
// reference's call below so that each side is one call of the loop.
[[gnu::noinline]] bool guestCallReturn(PS2Runtime& runtime, uint8_t* rdram, R5900Context* ctx, uint32_t target,
                                       uint32_t source, uint32_t returnAddress) {
    return runtime.guestBranch(rdram, ctx, target, source, returnAddress, GuestBranchKind::DirectCall, "jal");
}

// One JAL to a leaf and its return.
void BM_GuestBranchCallReturn(benchmark::State& state) {
    BranchBench bench;
    R5900Context& ctx = bench.ctx;
    for (auto _ : state) {
        ctx.pc = kCallSite;
        ctx.gpr[kRegRa].u64[0] = kCallSite + 8;
        bool ok = guestCallReturn(*bench.runtime, bench.runtime->memory.getRDRAM(), &ctx, kCallee, kCallSite,
                                  kCallSite + 8);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_GuestBranchCallReturn);

// Reference for the case above: the same leaf through a flat array of
// functions, with a cycle charge and the return test.
struct FlatTable {
    GuestFunction slots[0x1000] = {};
};

[[gnu::noinline]] bool flatCallReturn(FlatTable& table, uint64_t& cycles, uint8_t* rdram, R5900Context* ctx,
                                      PS2Runtime* runtime, uint32_t target, uint32_t returnAddress) {
    ctx->pc = target;
    cycles += 8;
    const GuestFunction callee = table.slots[(target >> 2) & 0xFFF];
    if (callee == nullptr) return false;
    callee(rdram, ctx, runtime);
    return ctx->pc == returnAddress;
}

void BM_ReferenceFlatArrayCallReturn(benchmark::State& state) {
    BranchBench bench;
    auto table = std::make_unique<FlatTable>();
    table->slots[(kCallee >> 2) & 0xFFF] = &leaf;
    uint64_t cycles = 0;
    R5900Context& ctx = bench.ctx;
    for (auto _ : state) {
        ctx.pc = kCallSite;
        ctx.gpr[kRegRa].u64[0] = kCallSite + 8;
        bool ok = flatCallReturn(*table, cycles, bench.runtime->memory.getRDRAM(), &ctx, bench.runtime.get(), kCallee,
                                 kCallSite + 8);
        benchmark::DoNotOptimize(ok);
    }
    benchmark::DoNotOptimize(cycles);
}
BENCHMARK(BM_ReferenceFlatArrayCallReturn);

void BM_GuestFunctionLookup(benchmark::State& state) {
    BranchBench bench;
    uint32_t pc = kCallee;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pc);
        GuestFunction fn = bench.runtime->lookupGuestFunction(pc);
        benchmark::DoNotOptimize(fn);
    }
}
BENCHMARK(BM_GuestFunctionLookup);

// The loop back-edge charge of the generated code.
void BM_ChargeCycles(benchmark::State& state) {
    BranchBench bench;
    for (auto _ : state) {
        bool unwind = bench.runtime->chargeCycles(32);
        benchmark::DoNotOptimize(unwind);
    }
}
BENCHMARK(BM_ChargeCycles);

}  // namespace
