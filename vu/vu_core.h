#pragma once
// VuCore: the state of one vector unit in micro mode; PS2Runtime holds VU0
// and VU1. Until the vector units land, a started microprogram ends at once
// without running.

#include <cstdint>

class GSFrontEnd;
class GuestMemory;

struct VuCore {
    // Sets the unit's index (0 or 1) and clears its registers and pipelines.
    void init(int unitIndex);
    // Clears the registers and the program state.
    void reset();
    // Starts a microprogram at startAddress (masked to the micro memory) and
    // runs it until it ends, stops or has used the step budget.
    void startProgram(uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
                      GSFrontEnd& gs, GuestMemory& memory, uint32_t startAddress, uint32_t top,
                      uint32_t itop, uint32_t stepBudget);
    // Continues a stopped microprogram with new TOP and ITOP.
    void continueProgram(uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
                         GSFrontEnd& gs, GuestMemory& memory, uint32_t top, uint32_t itop,
                         uint32_t stepBudget);

    // The F6 action: switches the exact check of the VU1 fast path.
    static void toggleExactCheck();

    int index = 0;
    uint8_t dBitEnable = 0;  // D bits stop the program (set before a run)
    uint8_t tBitEnable = 0;  // T bits stop the program (set before a run)
    uint8_t stoppedByD = 0;  // the last run stopped on a D bit
    uint8_t stoppedByT = 0;  // the last run stopped on a T bit
};
