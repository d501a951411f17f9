// VuCore's life cycle, its cycle steps and the report that halts a program.

#include "vu/vu_core.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "runtime/runtime_log.h"

// Brings a vector unit to its start state and moves its clock. The state is split between two
// private clears, one for registers and run control and one for slots, XGKICK and ready cycles;
// init, reset and resetPipelines combine them, and init alone here also drops the bindings and
// decoded pairs. Time advances through tick, which runUntilCycle and drainPipelines repeat. The VI
// and VF helpers at the end keep register 0 constant for their callers.
void VuCore::clearRegistersAndRunControl() {
    for (VuVector& reg : vf) reg = VuVector{};
    for (uint32_t& reg : vi) reg = 0;
    acc = VuVector{};
    q = p = i = r = 0;
    pc = 0;
    macFlag = clipFlag = statusFlag = 0;
    cycleCopy = 0;
    endAfterNext = stopAfterDelaySlot = 0;
    dBitEnable = tBitEnable = 0;
    stoppedByD = stoppedByT = 0;
    top = itop = 0;
    branchPending = 0;
    branchTarget = branchDelay = 0;
    // VF0 reads as (0, 0, 0, 1.0). writeVfLanes skips register 0, so W has to be set here, after
    // the loop above has zeroed it.
    vf[0].u[3] = kOne;
    q = kOne;
    r = kOne;
}

void VuCore::clearPipelineState() {
    for (VuFlagSlot& slot : flagSlots) slot = VuFlagSlot{};
    fdivSlot = VuFdivSlot{};
    for (VuEfuSlot& slot : efuSlots) slot = VuEfuSlot{};
    for (VuStoreSlot& slot : storeSlots) slot = VuStoreSlot{};
    for (VuVfWriteSlot& slot : vfWriteSlots) slot = VuVfWriteSlot{};
    for (VuViWriteSlot& slot : viWriteSlots) slot = VuViWriteSlot{};
    for (VuAccWriteSlot& slot : accWriteSlots) slot = VuAccWriteSlot{};
    for (uint8_t& byte : kickStaging) byte = 0;
    kickAddress = kickPacketLength = kickStaged = kickTagEnd = kickBudget = 0;
    kickStartCycle = 0;
    kickActive = kickTagEop = 0;
    // Ready cycles are absolute values of cycle. reset puts cycle back to 0, so entries left from
    // before would make issueCycle wait for cycles of the earlier run.
    for (auto& lanes : vfReady) for (uint64_t& ready : lanes) ready = 0;
    for (uint64_t& ready : viReady) ready = 0;
    for (uint64_t& ready : accReady) ready = 0;
    for (auto& lanes : vfWriter) for (uint64_t& tag : lanes) tag = 0;
    for (uint64_t& tag : viWriter) tag = 0;
    for (uint64_t& tag : accWriter) tag = 0;
    lastWriteTag = 0;
    efuBusyUntil = 0;
    viHold = VuViHold{};
    halted = 0;
    deferredD = deferredT = 0;
}

void VuCore::init(int unitIndex) {
    clearRegistersAndRunControl();
    clearPipelineState();
    for (VuDecodedPair& pair : decodedPairs) pair = VuDecodedPair{};
    // With valid clear, the next cached lookup in decodedPairAt predecodes the micro memory again.
    decodeKey = VuDecodeKey{};
    cycle = 0;
    clipChain = 0;
    currentUpper = 0;
    dataMemory = nullptr;
    dataSize = 0;
    gsFrontEnd = nullptr;
    guestMemory = nullptr;
    packetCapture = nullptr;
    verifying = 0;
    unit = static_cast<uint8_t>(unitIndex);
}

void VuCore::reset() {
    clearRegistersAndRunControl();
    clearPipelineState();
    cycle = 0;
    clipChain = 0;
}

void VuCore::resetPipelines() {
    clearPipelineState();
    // The clip slots have just been emptied, so the chain restarts from the visible flag. reset
    // can use 0 because it clears clipFlag as well.
    clipChain = clipFlag;
}

void VuCore::tick() {
    cycle += 1;
    cycleCopy = cycle;
    advancePipelines();
    stepXgkick();
}

uint64_t VuCore::runUntilCycle(uint64_t target) {
    while (cycle < target) tick();
    return cycle;
}

bool VuCore::hasPendingWork() const {
    if (kickActive || fdivSlot.active) return true;
    for (const VuFlagSlot& slot : flagSlots) if (slot.active) return true;
    for (const VuEfuSlot& slot : efuSlots) if (slot.active) return true;
    for (const VuStoreSlot& slot : storeSlots) if (slot.active) return true;
    for (const VuVfWriteSlot& slot : vfWriteSlots) if (slot.active) return true;
    for (const VuViWriteSlot& slot : viWriteSlots) if (slot.active) return true;
    for (const VuAccWriteSlot& slot : accWriteSlots) if (slot.active) return true;
    return false;
}

// Moves cycle on by as many ticks as the slots and XGKICK need, none if nothing is pending. There
// is no upper bound, so an active slot must have a ready cycle that comes.
void VuCore::drainPipelines() {
    while (hasPendingWork()) tick();
}

void VuCore::reportReservedInstruction(bool upperSide, uint32_t word) {
    char line[128];
    // The longest line, with a 20-digit cycle and two 8-digit hex values, has 85 characters.
    // snprintf returns the length it wanted, so a longer format must still fit the buffer.
    const int length = std::snprintf(line, sizeof(line), "[VU%c reserved %s] cycle=%" PRIu64 " pc=0x%x instruction=0x%x\n",
                                     unit == 1 ? '1' : '0', upperSide ? "upper" : "lower", cycle, pc, word);
    const std::string text(line, length > 0 ? static_cast<size_t>(length) : 0);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    RuntimeLog::instance().append(text);
    halted = 1;
}

uint32_t VuCore::readVi(uint32_t n) const {
    n &= 15;
    if (n == 0) return 0;
    // The hold wins over vi, so a branch right after a write still sees the old value.
    if (viHold.active && viHold.reg == n) return viHold.value;
    return vi[n];
}

void VuCore::setViHold(uint32_t n, uint32_t value) {
    n &= 15;
    if (n == 0) return;
    viHold = VuViHold{value, static_cast<uint8_t>(n), 1};
}

void VuCore::writeVfLanes(uint32_t reg, const VuVector& value, uint8_t mask) {
    if ((reg & 31) == 0) return;  // VF0 is constant
    VuVector& target = vf[reg & 31];
    for (int lane = 0; lane < 4; ++lane) {
        if (mask & vuLaneBit(lane)) target.u[lane] = value.u[lane];
    }
}
