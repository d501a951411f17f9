#pragma once
// The state of the stand-in outside VU1 engine library, reached by the tests
// through its fakevu_state entry. The library holds memories and registers;
// a runner the test installs executes the programs on them.

#include <cstdint>
#include <vector>

#include "vu/vekvu_entries.h"

struct FakeVuState {
    uint8_t code[16384];
    uint8_t data[16384];
    uint32_t vi[24];  // 1-15 VI, 16 status (VU layout), 17 MAC, 18 clip, 20 R, 21 I, 22 Q, 23 P
    uint32_t vf[32][4];
    uint32_t acc[4];
    uint32_t top, itop, fbrst;
    uint32_t pc;
    uint32_t vpuStat;
    int running;
    int interrupt;
    uint64_t cycles, xgkicks, cacheResets;
    VekvuGifCallback gif;
    void* gifContext;
    // Calls seen.
    uint32_t initClamp, bindCalls, resetCalls, executeCalls, continueCalls, writeMicroCalls;
    uint32_t microWrittenCalls, microWrittenOffset, microWrittenLength;
    // Runs the program from start (0xFFFFFFFF: from pc); returns cycles and
    // appends the XGKICK packets.
    uint32_t (*runner)(FakeVuState* state, uint32_t start, uint32_t budget, std::vector<std::vector<uint8_t>>* packets);
    // Knobs: budgets the program keeps running for, XOR into VF1.x and into
    // the first word of every packet after a run.
    uint32_t extraBudgets;
    uint32_t vfFlip;
    uint32_t packetFlip;
    uint32_t macFlip;  // XOR into the MAC flag after a run
};

extern "C" typedef FakeVuState* (*FakeVuStateEntry)();
