/*
 * Times single guest memory accesses and address translations on one shared GuestMemory, one
 * operation per loop pass. The RDRAM cases walk a 64 KB window through the uncached mirror, while
 * the register cases hit one fixed address. Because the memory object is shared, what one case
 * writes, including a TLB entry, is still there for the cases that run after it.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "runtime/guest_memory.h"
#include "dma/path.h"

namespace {

// One initialized guest memory shared by the cases (32 MB of RDRAM).
GuestMemory& benchMemory() {
    // Built on the first call and then reused, so the setup cost is paid once; a case calls this
    // before its timed loop to keep that cost out of the result.
    static std::unique_ptr<GuestMemory> memory = [] {
        auto m = std::make_unique<GuestMemory>();
        m->initialize(GuestMemory::kRdramSize);
        installGraphicsPath(*m);
        return m;
    }();
    return *memory;
}

constexpr uint32_t kMirror = 0x20100000;    // RDRAM through its uncached mirror
constexpr uint32_t kRegister = 0x10003000;  // GIF_CTRL: plain register storage

}  // namespace

static void BM_SlowRead32RdramMirror(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    uint32_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(memory.read32(kMirror + offset));
        // The mask wraps the walk: 0xFFFC + 4 = 0x10000 becomes 0, so 16384 aligned words are
        // visited in turn.
        offset = (offset + 4) & 0xFFFF;
    }
}
BENCHMARK(BM_SlowRead32RdramMirror);

static void BM_SlowWrite32RdramMirror(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    uint32_t offset = 0;
    for (auto _ : state) {
        memory.write32(kMirror + offset, offset);
        offset = (offset + 4) & 0xFFFF;
    }
}
BENCHMARK(BM_SlowWrite32RdramMirror);

// Reference for the case above: an out-of-line store that checks the
// segment, the alignment and the bounds before it writes.
[[gnu::noinline]] bool checkedStore32(uint8_t* base, size_t size, uint32_t address, uint32_t value) {
    // Only the top three address bits are tested: 0x20100000 gives 0x20000000 and passes, while
    // 0xA0100000 gives 0xA0000000 and is refused.
    if ((address & 0xE0000000u) != 0 && (address & 0xE0000000u) != 0x20000000u) return false;
    const uint32_t offset = address & 0x1FFFFFFFu;
    // All four bytes must fit: with 0x2000000 bytes the last offset accepted is 0x1FFFFFC.
    if ((offset & 3) != 0 || uint64_t{offset} + 4 > size) return false;
    std::memcpy(base + offset, &value, 4);
    return true;
}

static void BM_ReferenceCheckedStore32(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    uint32_t offset = 0;
    for (auto _ : state) {
        // kMirror + offset passes each check, so the timed path includes the store.
        benchmark::DoNotOptimize(checkedStore32(memory.getRDRAM(), memory.rdramSize(), kMirror + offset, offset));
        offset = (offset + 4) & 0xFFFF;
    }
}
BENCHMARK(BM_ReferenceCheckedStore32);

static void BM_SlowRead128RdramMirror(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    uint32_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(memory.read128(kMirror + offset));
        // Steps by the access width, keeping each address 16-byte aligned; 0xFFF0 + 16 wraps to 0
        // after 4096 reads.
        offset = (offset + 16) & 0xFFFF;
    }
}
BENCHMARK(BM_SlowRead128RdramMirror);

static void BM_SlowWrite128RdramMirror(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    GuestReg128 value{};
    uint32_t offset = 0;
    for (auto _ : state) {
        // Only the lowest word changes between passes; the upper three stay zero.
        value.u32[0] = offset;
        memory.write128(kMirror + offset, value);
        offset = (offset + 16) & 0xFFFF;
    }
}
BENCHMARK(BM_SlowWrite128RdramMirror);

static void BM_SlowRead32Register(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    memory.write32(kRegister, 1);
    for (auto _ : state) benchmark::DoNotOptimize(memory.read32(kRegister));
}
BENCHMARK(BM_SlowRead32Register);

static void BM_SlowWrite32Register(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    uint32_t value = 0;
    for (auto _ : state) memory.write32(kRegister, ++value);
}
BENCHMARK(BM_SlowWrite32Register);

static void BM_SlowRead128Register(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    for (auto _ : state) benchmark::DoNotOptimize(memory.read128(kRegister));
}
BENCHMARK(BM_SlowRead128Register);

static void BM_SlowWrite128Register(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    GuestReg128 value{};
    for (auto _ : state) {
        ++value.u32[0];
        memory.write128(kRegister, value);
    }
}
BENCHMARK(BM_SlowWrite128Register);

// Translation of each address class: scratchpad, mirror, KSEG1, plain and a TLB-mapped page.
static void BM_TranslateAddress(benchmark::State& state) {
    GuestMemory& memory = benchMemory();
    // Must precede the loop, which translates 0xC0000ABC through this entry.
    memory.tlbWrite(0, 0xC0000000, 0x100, 0, true);
    const uint32_t addresses[] = {0x70001000, 0x20100000, 0xA0002000, 0x10003000, 0xC0000ABC};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(memory.translateAddress(addresses[i]));
        // The 5 must match the length of addresses. Each pass translates one address, so the
        // reported time is an average over the classes.
        i = (i + 1) % 5;
    }
}
BENCHMARK(BM_TranslateAddress);
