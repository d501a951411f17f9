// The VU memory windows of the slow path and the EE thread's wait for VU1.

#include <chrono>
#include <thread>

#include "runtime/guest_memory.h"
#include "runtime/timing_counters.h"

namespace {

// Starts false on every thread, so a thread that has not called markEeThread passes straight
// through waitVu1Idle.
thread_local bool tlsIsEeThread = false;

constexpr int kSpinsBeforeYield = 1999;

struct VuWindowLayout {
    uint32_t base;
    uint32_t size;
    VuMemoryKind kind;
};

constexpr VuWindowLayout kWindows[] = {
    {0x11000000, GuestMemory::kVu0MemorySize, VuMemoryKind::Vu0Micro},
    {0x11004000, GuestMemory::kVu0MemorySize, VuMemoryKind::Vu0Data},
    {0x11008000, GuestMemory::kVu1MemorySize, VuMemoryKind::Vu1Micro},
    {0x1100C000, GuestMemory::kVu1MemorySize, VuMemoryKind::Vu1Data},
};

}  // namespace

void GuestMemory::markEeThread() { tlsIsEeThread = true; }

bool GuestMemory::isEeThread() { return tlsIsEeThread; }

// Other threads, and an EE thread that finds VU1 idle, return before the clock is read, so nothing
// is added to the stall counter.
void GuestMemory::waitVu1Idle() {
    if (!tlsIsEeThread || vu1Busy.load(std::memory_order_acquire) == 0) return;
    const auto started = std::chrono::steady_clock::now();
    int spins = 0;
    while (vu1Busy.load(std::memory_order_acquire) != 0) {
        // The first 1999 passes only pause the core, which suits short waits; after that every
        // pass gives the time slice away. The count stops at the limit, so it cannot overflow in a
        // long wait.
        if (spins < kSpinsBeforeYield) {
            __builtin_ia32_pause();
            ++spins;
        } else {
            std::this_thread::yield();
        }
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    // The cast drops fractions: a wait of 900 ns adds 0.
    timingCounters().stallMicros.fetch_add(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()),
        std::memory_order_relaxed);
}

VuWindow GuestMemory::vuWindow(uint32_t physical, uint32_t size) {
    for (const VuWindowLayout& layout : kWindows) {
        if (physical < layout.base || physical >= layout.base + layout.size) continue;
        // The sums are 64-bit because 0x11000000 plus a size near 4 GB would wrap in 32 bits and
        // seem to fit. A range that starts in a window but runs past its end gives an empty
        // result.
        if (static_cast<uint64_t>(physical) + size > static_cast<uint64_t>(layout.base) + layout.size) return {};
        uint8_t* block = nullptr;
        switch (layout.kind) {
            case VuMemoryKind::Vu0Micro: block = vu0CodeMemory; break;
            case VuMemoryKind::Vu0Data: block = vu0DataMemory; break;
            case VuMemoryKind::Vu1Micro: block = vu1CodeMemory; break;
            case VuMemoryKind::Vu1Data: block = vu1DataMemory; break;
        }
        if (block == nullptr) return {};
        if (layout.kind == VuMemoryKind::Vu1Micro || layout.kind == VuMemoryKind::Vu1Data) waitVu1Idle();
        // The size handed back is that of the whole window, not the size asked for.
        return VuWindow{block, physical - layout.base, layout.size, layout.kind};
    }
    return {};
}
