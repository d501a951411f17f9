#pragma once
// VuCore: the complete state of one vector unit in micro mode. PS2Runtime
// holds VU0 and VU1. The exact interpreter, the run loop and the timing model
// work on it; results, flags, divider and EFU values and data-memory stores
// become visible through delayed-write slots a fixed number of cycles after
// the instruction that produced them.

#include <cstdint>
#include <vector>

#include "vu/vu_float_rules.h"
#include "vu/vu_timing.h"

class GSFrontEnd;
class GuestMemory;

// Slot records; a slot whose active byte is clear is free.
struct VuFlagSlot {
    uint64_t readyCycle = 0;
    uint64_t issueCycle = 0;
    uint32_t mac = 0;
    uint32_t status = 0;
    uint32_t extraSticky = 0;
    uint32_t clip = 0;
    uint8_t active = 0;
    uint8_t writesMac = 0;
    uint8_t writesStatus = 0;
    uint8_t setsSticky = 0;
    uint8_t writesClip = 0;
};

struct VuFdivSlot {
    uint64_t readyCycle = 0;
    uint32_t q = 0;
    uint32_t statusBits = 0;  // only I 0x10 and D 0x20
    uint8_t active = 0;
};

struct VuEfuSlot {
    uint64_t readyCycle = 0;
    uint32_t p = 0;
    uint8_t active = 0;
};

struct VuStoreSlot {
    uint64_t readyCycle = 0;
    uint32_t offset = 0;
    uint32_t lanes[4] = {};  // x, y, z, w
    uint8_t mask = 0;
    uint8_t active = 0;
};

struct VuVfWriteSlot {
    uint64_t readyCycle = 0;
    uint64_t tag = 0;
    VuVector value{};
    uint8_t reg = 0;
    uint8_t mask = 0;
    uint8_t active = 0;
};

struct VuViWriteSlot {
    uint64_t readyCycle = 0;
    uint64_t tag = 0;
    uint32_t value = 0;  // its low 16 bits are used
    uint8_t reg = 0;
    uint8_t active = 0;
};

struct VuAccWriteSlot {
    uint64_t readyCycle = 0;
    uint64_t tag = 0;
    VuVector value{};
    uint8_t mask = 0;
    uint8_t active = 0;
};

// Which micro-memory contents decodedPairs describes.
struct VuDecodeKey {
    const uint8_t* microMemory = nullptr;
    const GuestMemory* memory = nullptr;
    uint32_t microSize = 0;
    uint64_t changeCount = 0;
    uint8_t valid = 0;
};

// The previous value of the VI register written by the pair just run.
struct VuViHold {
    uint32_t value = 0;
    uint8_t reg = 0;
    uint8_t active = 0;
};

// Codes of reportReservedInstruction for a full slot group or a failed XGKICK.
enum VuSlotFailure : int32_t {
    kVuFullFlagsUpper = -1,
    kVuFullFsset = -2,
    kVuFullClip = -3,
    kVuFullStores = -4,
    kVuXgkickFailed = -5,
    kVuFullFcset = -6,
    kVuFullEfu = -7,
    kVuFullVfWrites = -9,
    kVuFullViWrites = -10,
    kVuFullAccWrites = -11,
};

struct VuCore {
    static constexpr uint32_t kFlagSlots = 8;
    static constexpr uint32_t kEfuSlots = 2;
    static constexpr uint32_t kStoreSlots = 8;
    static constexpr uint32_t kVfWriteSlots = 16;
    static constexpr uint32_t kViWriteSlots = 8;
    static constexpr uint32_t kAccWriteSlots = 8;
    static constexpr uint32_t kDecodedPairs = 2048;
    static constexpr uint32_t kKickStagingBytes = 65536;
    static constexpr uint32_t kOne = 0x3F800000;  // 1.0f

    // --- life cycle ----------------------------------------------------------
    // Sets the unit (0 or 1) and clears everything else, the decoded pairs and
    // the bindings included; VF0.w, Q and R become 1.0.
    void init(int unitIndex);
    // Clears registers, run control, slots, XGKICK and the timing tables;
    // keeps the unit, the decoded pairs, currentUpper, bindings and capture.
    void reset();
    // The reset of every program start: slots, XGKICK, ready cycles and tags;
    // clipChain = clipFlag. Registers, run control and cycle stay.
    void resetPipelines();

    // --- microprogram runs ---------------------------------------------------
    // Starts a microprogram at startAddress (masked to the micro memory) and
    // runs it until it ends, stops, is halted or has used the cycle budget.
    void startProgram(uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
                      GSFrontEnd& gs, GuestMemory& memory, uint32_t startAddress, uint32_t top,
                      uint32_t itop, uint32_t stepBudget);
    // Continues a stopped or cut-off microprogram with new TOP and ITOP.
    void continueProgram(uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
                         GSFrontEnd& gs, GuestMemory& memory, uint32_t top, uint32_t itop,
                         uint32_t stepBudget);
    // Runs from pc; null front end or memory pointers mean none is bound.
    void run(const uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
             GSFrontEnd* gs, GuestMemory* memory, uint32_t cycleBudget);

    // The F6 action: switches the exact check of the VU1 fast path.
    static void toggleExactCheck();
    // Runs the program on the interpreter and on the fast path from the same
    // state, prints what differs, keeps the interpreter's result and then
    // delivers the interpreter's packets.
    void verifyProgram(const uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
                       GSFrontEnd* gs, GuestMemory* memory, uint32_t cycleBudget);

    // --- cycles and slots ----------------------------------------------------
    uint32_t addressMask() const { return unit == 1 ? 0x3FFFu : 0xFFFu; }
    // Lands every slot whose ready cycle has come, group by group.
    void advancePipelines();
    // cycle + 1, then the slots land, then one cycle of XGKICK transfer.
    void tick();
    uint64_t runUntilCycle(uint64_t target);
    bool hasPendingWork() const;
    void drainPipelines();
    // Prints the report line on standard error and into the runtime log and
    // sets halted. A negative code is printed as its 32-bit pattern.
    void reportReservedInstruction(bool upperSide, uint32_t word);

    // Enqueue operations; a full group halts the program with its code.
    void enqueueFmacFlags(const uint8_t laneNibbles[4], uint8_t laneMask, uint32_t extraSticky);
    void enqueueFsset(uint32_t value);
    void enqueueClip(uint32_t judgementBits);
    void enqueueFcset(uint32_t value);
    void enqueueFdiv(uint32_t value, uint32_t latency, uint32_t statusBits);
    void enqueueEfu(uint32_t value, uint32_t latency);
    void enqueueStore(uint32_t offset, const uint32_t lanes[4], uint8_t laneMask);
    void enqueueVfWrite(uint32_t reg, uint8_t laneMask, const VuVector& value, uint32_t latency);
    void enqueueViWrite(uint32_t reg, uint32_t value, uint32_t latency);
    void enqueueAccWrite(uint8_t laneMask, const VuVector& value, uint32_t latency);

    // --- XGKICK --------------------------------------------------------------
    // Starts a PATH1 transfer at a quadword address of VU1 data memory.
    void startXgkick(uint32_t quadwordAddress);
    // One cycle of transfer: 16 bytes every second cycle.
    void stepXgkick();
    // Hands the finished packet on and ends the transfer.
    void finishXgkickPacket();

    // --- timing model --------------------------------------------------------
    void predecodeProgram(const uint8_t* microMemory, uint32_t microSize, const GuestMemory* memory,
                          uint64_t changeCount);
    VuDecodedPair decodedPairAt(const uint8_t* microMemory, uint32_t microSize, const GuestMemory* memory,
                                uint32_t pairPc);
    uint64_t issueCycle(const VuDecodedPair& pair) const;
    void recordReadyCycles(const VuDecodedPair& pair);

    // --- interpreter helpers -------------------------------------------------
    // VI register n as the branch instructions see it (the VI hold).
    uint32_t readVi(uint32_t n) const;
    void setViHold(uint32_t n, uint32_t value);
    // Copies the masked lanes into VF[reg] without flags; VF0 is never written.
    void writeVfLanes(uint32_t reg, const VuVector& value, uint8_t mask);

    // --- registers -----------------------------------------------------------
    uint8_t unit = 0;
    VuVector vf[32]{};
    uint32_t vi[16]{};
    VuVector acc{};
    uint32_t q = 0;
    uint32_t p = 0;
    uint32_t i = 0;
    uint32_t r = 0;
    uint32_t pc = 0;
    uint32_t macFlag = 0;
    uint32_t clipFlag = 0;
    uint32_t statusFlag = 0;
    uint64_t cycleCopy = 0;

    // --- run control ---------------------------------------------------------
    uint8_t endAfterNext = 0;
    uint8_t stopAfterDelaySlot = 0;
    uint8_t dBitEnable = 0;  // D bits stop the program (set before a run)
    uint8_t tBitEnable = 0;  // T bits stop the program (set before a run)
    uint8_t stoppedByD = 0;  // the last run stopped on a D bit
    uint8_t stoppedByT = 0;  // the last run stopped on a T bit
    uint32_t top = 0;
    uint32_t itop = 0;
    uint8_t branchPending = 0;
    uint32_t branchTarget = 0;
    uint32_t branchDelay = 0;

    // --- timing model cache --------------------------------------------------
    VuDecodedPair decodedPairs[kDecodedPairs]{};
    VuDecodeKey decodeKey{};

    // --- delayed writes ------------------------------------------------------
    VuFlagSlot flagSlots[kFlagSlots]{};
    VuFdivSlot fdivSlot{};
    VuEfuSlot efuSlots[kEfuSlots]{};
    VuStoreSlot storeSlots[kStoreSlots]{};
    VuVfWriteSlot vfWriteSlots[kVfWriteSlots]{};
    VuViWriteSlot viWriteSlots[kViWriteSlots]{};
    VuAccWriteSlot accWriteSlots[kAccWriteSlots]{};

    // --- XGKICK --------------------------------------------------------------
    uint8_t kickStaging[kKickStagingBytes]{};
    uint32_t kickAddress = 0;
    uint32_t kickPacketLength = 0;
    uint32_t kickStaged = 0;
    uint32_t kickTagEnd = 0;
    uint32_t kickBudget = 0;
    uint64_t kickStartCycle = 0;
    uint8_t kickActive = 0;
    uint8_t kickTagEop = 0;

    // --- ready cycles, write tags and counters -------------------------------
    uint64_t vfReady[32][4]{};
    uint64_t viReady[16]{};
    uint64_t accReady[4]{};
    uint64_t vfWriter[32][4]{};
    uint64_t viWriter[16]{};
    uint64_t accWriter[4]{};
    uint64_t cycle = 0;
    uint64_t lastWriteTag = 0;
    uint64_t efuBusyUntil = 0;
    uint32_t clipChain = 0;
    uint32_t currentUpper = 0;
    VuViHold viHold{};

    // --- bindings and run state ----------------------------------------------
    uint8_t* dataMemory = nullptr;
    uint32_t dataSize = 0;
    GSFrontEnd* gsFrontEnd = nullptr;
    GuestMemory* guestMemory = nullptr;
    uint8_t halted = 0;
    uint8_t deferredD = 0;
    uint8_t deferredT = 0;
    std::vector<std::vector<uint8_t>>* packetCapture = nullptr;
    uint8_t verifying = 0;

private:
    // The engine choice of a run: true when the verification or the fast path ran the program.
    bool runOnOtherEngine(const uint8_t* microMemory, uint32_t microSize, uint8_t* dataMemory, uint32_t dataSize,
                          GSFrontEnd* gs, GuestMemory* memory, uint32_t cycleBudget);
    void clearRegistersAndRunControl();
    void clearPipelineState();
    VuFlagSlot* takeFlagSlot(bool upperSide, int32_t code);
};
