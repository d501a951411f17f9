#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/r5900_context.h"
#include "stubs/guest_printf.h"
#include "stubs/guest_string.h"

namespace {

constexpr uint32_t kRdramSize = 0x2000000;

struct GuestBench {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(kRdramSize);
    R5900Context ctx = R5900Context::fresh();

    void args(uint32_t a0, uint32_t a1, uint32_t a2) {
        ctx.gpr[kRegA0].u64[0] = a0;
        ctx.gpr[kRegA1].u64[0] = a1;
        ctx.gpr[kRegA2].u64[0] = a2;
    }
};

// memcpy inside RDRAM (one host copy) and across the end of RDRAM (two pieces).
void BM_GuestMemcpy(benchmark::State& state) {
    GuestBench guest;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const uint32_t source = state.range(1) ? kRdramSize - count / 2 : 0x100000;
    for (auto _ : state) {
        guest.args(0x800000, source, count);
        ps2_stubs::memcpy(guest.rdram.data(), &guest.ctx, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_GuestMemcpy)->Args({256, 0})->Args({64 << 10, 0})->Args({64 << 10, 1});

// strlen of a string in the middle of RDRAM and of one cut by the region's end.
void BM_GuestStrlen(benchmark::State& state) {
    GuestBench guest;
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    const uint32_t address = state.range(1) ? kRdramSize - length : 0x100000;
    std::memset(guest.rdram.data() + address, 'a', length);
    for (auto _ : state) {
        guest.args(address, 0, 0);
        ps2_stubs::strlen(guest.rdram.data(), &guest.ctx, nullptr);
        benchmark::DoNotOptimize(guest.ctx.gpr[kRegV0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_GuestStrlen)->Args({64, 0})->Args({4096, 0})->Args({4096, 1});

// The formatter over register slots with a guest string argument.
void BM_GuestFormat(benchmark::State& state) {
    GuestBench guest;
    std::memcpy(guest.rdram.data() + 0x200000, "texture.bin", 12);
    guest.ctx.gpr[kRegA1].u64[0] = 42;
    guest.ctx.gpr[kRegA2].u64[0] = 0x200000;
    guest.ctx.gpr[kRegA3].u64[0] = 0xBEEF;
    const std::string format = "frame %05d file %s at 0x%08x done\n";
    for (auto _ : state) {
        ps2_stubs::GuestFormattedText text = ps2_stubs::formatGuestString(guest.rdram.data(), &guest.ctx, nullptr, format, 1);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_GuestFormat);

}  // namespace
