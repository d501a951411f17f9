#include <benchmark/benchmark.h>

#include <cstdio>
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
BENCHMARK(BM_GuestMemcpy)->Args({64, 0})->Args({256, 0})->Args({64 << 10, 0})->Args({64 << 10, 1});

// Reference for the cases above: glibc's memcpy of the same bytes.
void BM_ReferenceHostMemcpy(benchmark::State& state) {
    GuestBench guest;
    const size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::memcpy(guest.rdram.data() + 0x800000, guest.rdram.data() + 0x100000, count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(BM_ReferenceHostMemcpy)->Arg(64)->Arg(256);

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

// Reference for the cases above: glibc's strlen of the same string.
void BM_ReferenceHostStrlen(benchmark::State& state) {
    GuestBench guest;
    const size_t length = static_cast<size_t>(state.range(0));
    char* text = reinterpret_cast<char*>(guest.rdram.data() + 0x100000);
    std::memset(text, 'a', length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(std::strlen(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_ReferenceHostStrlen)->Arg(64)->Arg(4096);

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

// The guest printf of one line: the format read from guest memory, the
// arguments from the registers, the text formatted and its length answered.
void BM_GuestPrintfOneLine(benchmark::State& state) {
    GuestBench guest;
    constexpr uint32_t kFormat = 0x210000;
    const char format[] = "frame %05d file %s at 0x%08x done\n";
    std::memcpy(guest.rdram.data() + kFormat, format, sizeof(format));
    std::memcpy(guest.rdram.data() + 0x200000, "texture.bin", 12);
    for (auto _ : state) {
        guest.ctx.gpr[kRegA0].u64[0] = kFormat;
        guest.ctx.gpr[kRegA1].u64[0] = 42;
        guest.ctx.gpr[kRegA2].u64[0] = 0x200000;
        guest.ctx.gpr[kRegA3].u64[0] = 0xBEEF;
        ps2_stubs::printf(guest.rdram.data(), &guest.ctx, nullptr);
        benchmark::DoNotOptimize(guest.ctx.gpr[kRegV0]);
    }
}
BENCHMARK(BM_GuestPrintfOneLine);

// Reference for the two cases above: the host's snprintf of the same line.
void BM_ReferenceHostSnprintf(benchmark::State& state) {
    char line[128];
    const char* format = "frame %05d file %s at 0x%08x done\n";
    const char* name = "texture.bin";
    for (auto _ : state) {
        benchmark::DoNotOptimize(format);
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(std::snprintf(line, sizeof(line), format, 42, name, 0xBEEFu));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceHostSnprintf);

}  // namespace
