#pragma once
// Vu1DllAdapter: the functions between the runtime and the outside VU1
// engine library. In library mode its run and micro-written hooks stand in
// the VU1 engine table; in comparison mode its begin and finish hooks run a
// sample of the built-in VU1's programs again in the library and compare.
// Every console line begins with "[vek-vu] " and goes to standard output.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vu/vekvu_entries.h"
#include "vu/vu_float_rules.h"

class GuestMemory;
struct VuCore;

// One per host thread.
struct Vu1EngineThreadContext {
    // The number of the library this thread called vekvu_bind_vu1_thread for (0: none).
    uint32_t libraryBound = 0;
    // While a comparison runs the library on this thread, its packets go here.
    std::vector<std::vector<uint8_t>>* libraryPackets = nullptr;
    // MXCSR as it was when the library was last started on this thread.
    uint32_t savedSseControl = 0x1F80;
};
Vu1EngineThreadContext& vu1EngineThreadContext();

// The registers and run control of the sampled built-in run, and its start.
struct Vu1CompareSnapshot {
    VuVector vf[32]{};
    uint32_t vi[16]{};
    VuVector acc{};
    uint32_t q = 0, p = 0, i = 0, r = 0, pc = 0;
    uint32_t macFlag = 0, clipFlag = 0, statusFlag = 0;
    uint32_t startAddress = 0, top = 0, itop = 0, fbrst = 0;
};

// Counters of one comparison statistics period.
struct Vu1ComparePeriod {
    uint64_t programs = 0, compared = 0, identical = 0, different = 0;
    uint64_t gif = 0, gifLastBits = 0, data = 0, dataLastBits = 0, registers = 0, registersLastBits = 0;
    uint64_t flags = 0;
    uint64_t start = 0;
};

struct Vu1DllAdapterState {
    VekvuEntries entries;
    uint32_t libraryNumber = 0;  // which loaded library the entries belong to
    GuestMemory* packetTarget = nullptr;
    std::atomic<uint64_t> libraryMicroKey{~uint64_t(0)};
    uint32_t samplingPeriod = 10;
    uint64_t samplingState = 0x9E3779B97F4A7C15ull;
    // Library statistics.
    std::atomic<uint64_t> programCount{0};
    std::atomic<uint64_t> periodStart{0};
    uint64_t lastPrograms = 0, lastPackets = 0, lastCycles = 0;
    std::atomic<uint64_t> interruptCount{0};
    // Comparison.
    Vu1CompareSnapshot snapshot;
    std::vector<uint8_t> dataSnapshot = std::vector<uint8_t>(16384, 0);
    Vu1ComparePeriod period;
    uint64_t totalCompared = 0, totalIdentical = 0, totalDifferent = 0;
    uint32_t differenceLines = 0;
    bool stillRunningNoted = false;
    // Monotonic nanoseconds; tests may put a clock of their own here.
    uint64_t (*clock)() = nullptr;
};

namespace Vu1DllAdapter {

inline constexpr uint32_t kContinue = 0xFFFFFFFFu;
inline constexpr uint32_t kCycleBudget = 16777216;
inline constexpr uint32_t kMemoryBytes = 16384;
inline constexpr uint32_t kMaxDifferenceLines = 20;

Vu1DllAdapterState& state();
// Puts the state back as at process start, for a new library (number).
void resetState(uint32_t libraryNumber);
uint64_t now();
// Calls vekvu_bind_vu1_thread once per thread and library.
void bindThread();

// The hooks of the VU1 engine table.
uint16_t runProgram(uint32_t startAddress, uint32_t top, uint32_t itop, uint32_t fbrst, uint64_t microCount);
void onMicroWritten(uint32_t offset, uint32_t length, uint64_t microCount);
bool beginCompare(const VuCore& vu1, const uint8_t* microMemory, const uint8_t* dataMemory, uint64_t microCount,
                  uint32_t startAddress, uint32_t top, uint32_t itop, uint32_t fbrst);
void finishCompare(const VuCore& vu1, const uint8_t* dataMemory, const void* builtInPackets);

// The GIF packet callback given to vekvu_init.
void onXgkick(void* context, const void* packet, uint32_t length);
// vekvu_execute, then up to 16 vekvu_continue while the program runs; the cycles run.
uint32_t runUntilStop(uint32_t startAddress);

// The report state of one comparison category.
struct DifferenceReport {
    bool differs = false;
    bool onlyLastBits = true;
    std::string text;  // the first difference
};
// Notes one register lane difference (32-bit patterns, shown as floats too).
void noteDifference(DifferenceReport& report, const char* name, uint32_t ours, uint32_t theirs);
// Whether two 32-bit patterns differ only in their last bits.
bool onlyInLastBits(uint32_t ours, uint32_t theirs);

}  // namespace Vu1DllAdapter
