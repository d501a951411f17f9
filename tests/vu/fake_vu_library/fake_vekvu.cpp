// A stand-in for the outside VU1 engine library. Built as libvek-vu.so in
// several folders: complete, without two entries, giving version 2, failing
// its start, or giving no memory.

#include <cstring>

#include "tests/vu/fake_vu_library/fake_vekvu_state.h"

// C linkage keeps the entry names unmangled so they can be looked up by name, and default
// visibility exports them even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Static and zeroed, so until a test installs a runner every execution returns 0 cycles.
FakeVuState fake{};

// The library's own status layout back to the VU's.
uint32_t vuStatusOf(uint32_t v) {
    // Bits 11-12 move to 0-1, 3-4 to 6-7, 16-19 to 2-5 and 22-25 to 8-11. For example, 0x410808
    // becomes 0x145.
    uint32_t s = 0;
    s |= (v >> 11) & 3;           // Z, S
    s |= (v & 0x18) << 3;         // ZS, SS
    s |= (v >> 14) & 0x3C;        // U, O, I, D
    s |= (v >> 14) & 0xF00;       // US, OS, IS, DS
    return s;
}

uint32_t runOnce(uint32_t start, uint32_t budget) {
    if (fake.runner == nullptr) return 0;
    // Simulates a program that outlasts its budget: the runner is not called and the whole budget
    // is reported as used. With extraBudgets 2, an execute and one continue leave running at 1,
    // and the next continue runs the program.
    if (fake.extraBudgets > 0) {
        --fake.extraBudgets;
        fake.running = 1;
        return budget;
    }
    std::vector<std::vector<uint8_t>> packets;
    const uint32_t cycles = fake.runner(&fake, start, budget, &packets);
    fake.running = 0;
    // Applied after the runner, so a test can make the results differ on purpose; a knob left at
    // zero changes nothing.
    fake.vf[1][0] ^= fake.vfFlip;
    fake.vi[17] ^= fake.macFlip;
    fake.cycles += cycles;
    for (std::vector<uint8_t>& packet : packets) {
        // A packet without a full first word is delivered unaltered.
        if (packet.size() >= 4) {
            uint32_t w;
            std::memcpy(&w, packet.data(), 4);
            w ^= fake.packetFlip;
            std::memcpy(packet.data(), &w, 4);
        }
        ++fake.xgkicks;
        if (fake.gif != nullptr) fake.gif(fake.gifContext, packet.data(), uint32_t(packet.size()));
    }
    // Either of bits 9 and 10 raises the interrupt, which stays set until vekvu_take_interrupt
    // reads it.
    if (fake.vpuStat & 0x600) fake.interrupt = 1;
    return cycles;
}
}  // namespace

EXPORT FakeVuState* fakevu_state() { return &fake; }

EXPORT int vekvu_version() {
#ifdef FAKEVU_VERSION_2
    return 2;
#else
    return 1;
#endif
}
EXPORT int vekvu_init(uint32_t, uint32_t clamp, uint32_t, uint32_t, VekvuGifCallback gif, void* context, char* error,
                      uint32_t errorSize) {
    fake.initClamp = clamp;
    fake.gif = gif;
    fake.gifContext = context;
#ifdef FAKEVU_INIT_FAILS
    // Fills the whole buffer without a terminator.
    std::memset(error, 'x', errorSize);
    return 0;
#else
    (void)error;
    (void)errorSize;
    return 1;
#endif
}
EXPORT void vekvu_shutdown() {}
EXPORT void vekvu_bind_vu1_thread() { ++fake.bindCalls; }
EXPORT void vekvu_reset() {
    ++fake.resetCalls;
    // Only the running flag is cleared; registers and memories keep their contents.
    fake.running = 0;
}
EXPORT void vekvu_set_jit(int) {}
EXPORT void vekvu_set_clamp(int) {}
EXPORT void* vekvu_code_mem() {
#ifdef FAKEVU_NO_MEMORY
    return nullptr;
#else
    return fake.code;
#endif
}
EXPORT void* vekvu_data_mem() { return fake.data; }
EXPORT void vekvu_micro_written(uint32_t offset, uint32_t length) {
    ++fake.microWrittenCalls;
    fake.microWrittenOffset = offset;
    fake.microWrittenLength = length;
}
EXPORT void vekvu_write_micro(uint32_t offset, const void* source, uint32_t length) {
    ++fake.writeMicroCalls;
    // Subtracting avoids a sum that could wrap. Offset 16380 with length 8 leaves room for 4, so
    // nothing is copied, though the call is still counted.
    if (offset <= sizeof(fake.code) && length <= sizeof(fake.code) - offset) {
        std::memcpy(fake.code + offset, source, length);
    }
}
EXPORT void vekvu_set_top(uint32_t top, uint32_t itop) {
    fake.top = top;
    fake.itop = itop;
}
EXPORT void vekvu_set_fbrst(uint32_t fbrst) { fake.fbrst = fbrst; }
EXPORT uint32_t vekvu_execute(uint32_t start, uint32_t budget) {
    ++fake.executeCalls;
    return runOnce(start, budget);
}
EXPORT uint32_t vekvu_continue(uint32_t budget) {
    ++fake.continueCalls;
    return runOnce(0xFFFFFFFFu, budget);
}
EXPORT int vekvu_running() { return fake.running; }
EXPORT int vekvu_take_interrupt() {
    // Reading clears the flag, so one interrupt is reported once.
    const int raised = fake.interrupt;
    fake.interrupt = 0;
    return raised;
}
EXPORT uint32_t vekvu_vpu_stat() { return fake.vpuStat; }
EXPORT uint64_t vekvu_cycles() { return fake.cycles; }
EXPORT uint64_t vekvu_xgkick_count() { return fake.xgkicks; }
EXPORT uint64_t vekvu_cache_resets() { return fake.cacheResets; }
#ifndef FAKEVU_WITHOUT_TWO
EXPORT uint32_t vekvu_get_vi(uint32_t reg) { return reg < 24 ? fake.vi[reg] : 0; }
EXPORT void vekvu_set_acc(const void* in) { std::memcpy(fake.acc, in, 16); }
#endif
EXPORT void vekvu_set_vi(uint32_t reg, uint32_t value) {
    // Register 16 arrives in the library's layout but is stored in the VU's, so vekvu_get_vi
    // returns the converted value.
    if (reg == 16) value = vuStatusOf(value);
    if (reg < 24) fake.vi[reg] = value;
}
EXPORT void vekvu_get_vf(uint32_t reg, void* out) {
    // For a register past 31 the caller's buffer is left untouched.
    if (reg < 32) std::memcpy(out, fake.vf[reg], 16);
}
EXPORT void vekvu_set_vf(uint32_t reg, const void* in) {
    if (reg < 32) std::memcpy(fake.vf[reg], in, 16);
}
EXPORT void vekvu_get_acc(void* out) { std::memcpy(out, fake.acc, 16); }
