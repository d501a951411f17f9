// Library mode of the outside VU1 engine: a VU1 program runs in the library,
// its micro memory is kept in step with VIF1's uploads, its XGKICK packets
// reach the GIF in the caller's floating-point environment, and a statistics
// line comes at most every five seconds.

#include "vu/vu1_dll_adapter.h"

#include <xmmintrin.h>

#include <chrono>
#include <cstdio>

#include "runtime/guest_memory.h"
#include "vu/vu_stats.h"
#include "vif/path.h"

namespace Vu1DllAdapter {

namespace {

// Bits 9 and 10 of the library's vpuStat: the program stopped at a D or a T bit.
constexpr uint32_t kStopBits = 0x600;
// Bounds a program that never ends: one execute and 16 continues, each with kCycleBudget, ask for
// 285212672 cycles at most, which still fits the 32-bit sum.
constexpr uint32_t kMaxContinues = 16;
constexpr uint64_t kStatisticsPeriodNs = 5000000000ull;

uint64_t steadyNanoseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Rates come from the growth of the counters since the previous line: 3000 more programs in 6 s
// print as 500 a second. The last* fields are plain integers, so runProgram lets in just the
// thread that won the exchange of periodStart.
void printStatistics(Vu1DllAdapterState& s, uint64_t elapsedNs) {
    const VekvuEntries& e = s.entries;
    const uint64_t programs = s.programCount.load();
    const uint64_t packets = e.xgkickCount();
    const uint64_t cycles = e.cycles();
    const double seconds = double(elapsedNs) / 1e9;
    std::printf(
        "[vek-vu] esterno: last %.1f s: %.0f VU1 programs a second, %.0f XGKICK packets a second, %.1f M VU1 "
        "cycles a second, outside VU1 cache resets %llu (since start)\n",
        seconds, double(programs - s.lastPrograms) / seconds, double(packets - s.lastPackets) / seconds,
        double(cycles - s.lastCycles) / 1e6 / seconds, static_cast<unsigned long long>(e.cacheResets()));
    std::fflush(stdout);
    s.lastPrograms = programs;
    s.lastPackets = packets;
    s.lastCycles = cycles;
}

}  // namespace

Vu1DllAdapterState& state() {
    // One instance shared by all threads, built on the first call.
    static Vu1DllAdapterState s;
    return s;
}

void resetState(uint32_t libraryNumber) {
    Vu1DllAdapterState& s = state();
    s.entries = VekvuEntries{};
    s.libraryNumber = libraryNumber;
    s.packetTarget = nullptr;
    // All ones stands for no known upload count, so the first runProgram announces the whole micro
    // memory.
    s.libraryMicroKey.store(~uint64_t(0));
    s.samplingPeriod = 10;
    s.samplingState = 0x9E3779B97F4A7C15ull;
    s.programCount.store(0);
    // s.clock is not reset, so a test's clock stays in use and the period starts on that clock.
    s.periodStart.store(now());
    s.lastPrograms = s.lastPackets = s.lastCycles = 0;
    s.interruptCount.store(0);
    s.snapshot = Vu1CompareSnapshot{};
    s.dataSnapshot.assign(kMemoryBytes, 0);
    s.period = Vu1ComparePeriod{};
    s.totalCompared = s.totalIdentical = s.totalDifferent = 0;
    s.differenceLines = 0;
    s.stillRunningNoted = false;
}

uint64_t now() {
    const Vu1DllAdapterState& s = state();
    return s.clock != nullptr ? s.clock() : steadyNanoseconds();
}

void bindThread() {
    Vu1DllAdapterState& s = state();
    Vu1EngineThreadContext& thread = vu1EngineThreadContext();
    // A new library number makes each thread bind again on its next call. Number 0 equals a fresh
    // thread's value, so nothing is bound then.
    if (thread.libraryBound == s.libraryNumber) return;
    s.entries.bindVu1Thread();
    thread.libraryBound = s.libraryNumber;
}

uint32_t runUntilStop(uint32_t startAddress) {
    const VekvuEntries& e = state().entries;
    // Must be taken before the library is entered, since onXgkick puts this value back while a
    // packet is handed to the GIF.
    vu1EngineThreadContext().savedSseControl = _mm_getcsr();
    uint32_t cycles = e.execute(startAddress, kCycleBudget);
    // Goes on while the program merely ran out of budget; a D/T stop ends the loop although the
    // program counts as running.
    for (uint32_t n = 0; n < kMaxContinues && e.running() != 0 && (e.vpuStat() & kStopBits) == 0; ++n) {
        cycles += e.continueRun(kCycleBudget);
    }
    return cycles;
}

uint16_t runProgram(uint32_t startAddress, uint32_t top, uint32_t itop, uint32_t fbrst, uint64_t microCount) {
    Vu1DllAdapterState& s = state();
    const VekvuEntries& e = s.entries;
    bindThread();
    // The keys differ after a missed upload or a reset. The library has to hear of the change
    // before it executes, or it could run code built from the old contents.
    if (s.libraryMicroKey.load() != microCount) {
        e.microWritten(0, kMemoryBytes);
        s.libraryMicroKey.store(microCount);
    }
    e.setFbrst(fbrst);
    e.setTop(top, itop);
    const uint32_t cycles = runUntilStop(startAddress);
    // The interrupt is taken after each run, so it cannot linger into the next. fetch_add returns
    // the old count, so only the first one prints while later ones are still counted.
    if (e.takeInterrupt() != 0 && s.interruptCount.fetch_add(1) == 0) {
        std::printf(
            "[vek-vu] VU1 raised its interrupt (D/T bit stop, program started at 0x%x); ignored, as our VU1 does "
            "(written once)\n",
            startAddress);
        std::fflush(stdout);
    }
    vu1StatCycles.fetch_add(cycles, std::memory_order_relaxed);
    vu1StatPrograms.fetch_add(1, std::memory_order_relaxed);

    const uint64_t programs = s.programCount.fetch_add(1) + 1;
    // The clock is read only at every 64th program, which makes the five seconds a minimum, not an
    // exact period.
    if (programs % 64 == 0) {
        uint64_t start = s.periodStart.load();
        const uint64_t moment = now();
        // If several threads find the period over, the exchange succeeds for one of them, and only
        // that one prints.
        if (moment - start >= kStatisticsPeriodNs && s.periodStart.compare_exchange_strong(start, moment)) {
            printStatistics(s, moment - start);
        }
    }
    return uint16_t(e.vpuStat() & kStopBits);
}

void onMicroWritten(uint32_t offset, uint32_t length, uint64_t microCount) {
    Vu1DllAdapterState& s = state();
    bindThread();
    s.entries.microWritten(offset, length);
    // Only a key that was up to date follows; one that missed an upload stays
    // behind, so the next run announces the whole memory.
    uint64_t expected = microCount - 1;
    // With microCount 8, a key of 7 moves to 8, while a key of 6 stays and makes the next
    // runProgram see a mismatch.
    s.libraryMicroKey.compare_exchange_strong(expected, microCount);
}

void onXgkick(void*, const void* packet, uint32_t length) {
    Vu1EngineThreadContext& thread = vu1EngineThreadContext();
    const uint8_t* bytes = static_cast<const uint8_t*>(packet);
    // During a comparison the packets are copied for finishCompare and do not reach the GIF, where
    // the built-in run's packets would otherwise be doubled.
    if (thread.libraryPackets != nullptr) {
        if (bytes != nullptr) thread.libraryPackets->emplace_back(bytes, bytes + length);
        return;
    }
    GuestMemory* target = state().packetTarget;
    if (target == nullptr) return;
    const uint32_t libraryControl = _mm_getcsr();
    // The GIF code runs with the rounding and denormal modes of the library's caller; the
    // library's own are put back afterwards, because its program goes on after the kick.
    _mm_setcsr(thread.savedSseControl);
    VifPath(*target).submitGifPacket(1, bytes, length, true, false);
    _mm_setcsr(libraryControl);
}

}  // namespace Vu1DllAdapter

Vu1EngineThreadContext& vu1EngineThreadContext() {
    thread_local Vu1EngineThreadContext context;
    return context;
}
