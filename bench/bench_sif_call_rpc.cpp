// One SIF RPC round trip to a high-level IOP service (dbcman's version
// query: layout choice, record updates, the send copy, the IOP runtime's
// routing, the reply written into the receive buffer and the history
// record), beside a plain function call that does the same copies.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "iop/types.h"
#include "sif/handlers.h"
#include "sif/rpc_tables.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kClient = 0x00100000;
constexpr uint32_t kSend = 0x00140000;
constexpr uint32_t kReceive = 0x00150000;
constexpr uint32_t kStack = 0x00080000;

void BM_SifCallRpcToHighLevelService(benchmark::State& state) {
    resetSifRpcTables();
    auto runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize(0x2000000);
    uint8_t* rdram = runtime->memory.getRDRAM();
    R5900Context ctx = R5900Context::fresh();
    ctx.setReg32(kRegSp, kStack);
    runtime->iopLoadModule("rom0:DBCMAN", nullptr, 0);
    ctx.setReg32(kRegA0, kClient);
    ctx.setReg32(kRegA1, int32_t(0x80001300));
    ctx.setReg32(kRegA2, 0);
    ps2_syscalls::SifBindRpc(rdram, &ctx, runtime.get());
    for (auto _ : state) {
        ctx.setReg32(kRegA0, kClient);
        ctx.setReg32(kRegA1, int32_t(0x80001363));
        ctx.setReg32(kRegA2, 0);
        ctx.setReg32(kRegA3, kSend);
        ctx.setReg32(kRegT0, 16);
        ctx.setReg32(kRegT1, kReceive);
        ctx.setReg32(kRegT2, 16);
        ctx.setReg32(kRegT3, 0);
        ps2_syscalls::SifCallRpc(rdram, &ctx, runtime.get());
        benchmark::DoNotOptimize(rdram[kReceive]);
    }
    state.SetItemsProcessed(state.iterations());
    resetSifRpcTables();
}
BENCHMARK(BM_SifCallRpcToHighLevelService);

// The reference: the send copy into a server buffer and the four reply words,
// as one plain call.
__attribute__((noinline)) void plainReply(uint8_t* rdram, uint32_t send, uint32_t buffer, uint32_t receive) {
    std::memcpy(rdram + buffer, rdram + send, 16);
    const uint32_t reply[4] = {0x310, 0x310, 0x310, 0x310};
    std::memcpy(rdram + receive, reply, sizeof(reply));
}

void BM_PlainReplyCopy(benchmark::State& state) {
    std::unique_ptr<uint8_t[]> rdram(new uint8_t[0x200000]());
    for (auto _ : state) {
        plainReply(rdram.get(), 0x140000, 0x160000, 0x150000);
        benchmark::DoNotOptimize(rdram[0x150000]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainReplyCopy);

}  // namespace
