// The timing model on a VuCore: the predecoded pairs of micro memory, kept
// per contents by the micro-memory change count, the issue cycle of a pair
// and the ready cycles it leaves behind.

#include <algorithm>

#include "runtime/guest_memory.h"
#include "vu/vu_core.h"

namespace {

// Answers two questions for a pair: what it decodes to, and when it may issue. decodedPairAt
// serves the unit's own micro memory from a table that predecodeProgram refills whenever the key
// no longer matches. issueCycle takes the latest of the ready cycles the pair depends on, and
// recordReadyCycles, called with cycle at the pair's issue, writes the ones later pairs will wait
// for.
constexpr uint32_t kLastCachedPc = 16377;

const uint8_t* unitMicroMemory(const GuestMemory& memory, uint32_t unit) {
    return unit == 1 ? memory.vu1CodeMemory : memory.vu0CodeMemory;
}

uint64_t unitChangeCount(const GuestMemory& memory, uint32_t unit) {
    // Acquire order keeps the reads of micro memory that follow from moving ahead of this load.
    return (unit == 1 ? memory.vu1MicroGeneration : memory.vu0MicroGeneration).load(std::memory_order_acquire);
}

}  // namespace

void VuCore::predecodeProgram(const uint8_t* microMemory, uint32_t microSize, const GuestMemory* memory,
                              uint64_t changeCount) {
    const uint32_t pairs = std::min<uint32_t>(microSize / 8, kDecodedPairs);
    for (uint32_t k = 0; k < pairs; ++k) decodedPairs[k] = decodePair(unit, microMemory, k * 8);
    // For 4096 bytes, pairs is 512; entries 512 to 2047 are reset so that none keeps a pair of an
    // earlier, larger memory.
    for (uint32_t k = pairs; k < kDecodedPairs; ++k) decodedPairs[k] = VuDecodedPair{};
    decodeKey = VuDecodeKey{microMemory, memory, microSize, changeCount, 1};
}

VuDecodedPair VuCore::decodedPairAt(const uint8_t* microMemory, uint32_t microSize, const GuestMemory* memory,
                                    uint32_t pairPc) {
    // Outside the micro memory there is no pair; the run loop never asks for one.
    if (microMemory == nullptr || uint64_t(pairPc) + 8 > microSize) return VuDecodedPair{};
    // The change count covers just the guest's own micro memory, so another buffer, or a pc
    // between two pairs, is decoded afresh.
    const bool cached = pairPc % 8 == 0 && memory != nullptr && unit <= 1 &&
                        microMemory == unitMicroMemory(*memory, unit);
    if (!cached) return decodePair(unit, microMemory, pairPc);
    // Read before decoding and kept in the key: a change counted while the table is being filled
    // makes the next lookup decode again.
    const uint64_t count = unitChangeCount(*memory, unit);
    if (!decodeKey.valid || decodeKey.microMemory != microMemory || decodeKey.memory != memory ||
        decodeKey.microSize != microSize || decodeKey.changeCount != count) {
        predecodeProgram(microMemory, microSize, memory, count);
    }
    // The highest aligned pc below the limit is 16376, which is entry 2047, the last of the table.
    if (pairPc < kLastCachedPc) return decodedPairs[pairPc / 8];
    return decodePair(unit, microMemory, pairPc);
}

uint64_t VuCore::issueCycle(const VuDecodedPair& pair) const {
    uint64_t t = cycle;
    for (const VuUsage* usage : {&pair.upperUsage, &pair.lowerUsage}) {
        for (uint8_t k = 0; k < usage->readCount; ++k) {
            const VuUsage::Read& read = usage->reads[k];
            for (int lane = 0; lane < 4; ++lane) {
                if (read.mask & vuLaneBit(lane)) t = std::max(t, vfReady[read.reg & 31][lane]);
            }
        }
        // VI0 is constant, so bit 0 causes no wait.
        for (uint32_t n = 1; n < 16; ++n) {
            if (usage->viReads & (1u << n)) t = std::max(t, viReady[n]);
        }
        for (int lane = 0; lane < 4; ++lane) {
            if (usage->accReads & vuLaneBit(lane)) t = std::max(t, accReady[lane]);
        }
    }
    const VuUsage& lower = pair.lowerUsage;
    // There is one divider slot, so a second division waits until the first has landed.
    if (lower.unitClass == kVuClassDivider && fdivSlot.active) t = std::max(t, fdivSlot.readyCycle);
    if (lower.unitClass == kVuClassEfu) t = std::max(t, efuBusyUntil);
    if (lower.waitsQ && fdivSlot.active) t = std::max(t, fdivSlot.readyCycle);
    if (lower.waitsP) {
        for (const VuEfuSlot& slot : efuSlots) {
            if (slot.active) t = std::max(t, slot.readyCycle);
        }
    }
    // The end of the transfer is not known here, so the answer is just one cycle later; to wait
    // for the end, the caller has to ask again after that cycle.
    if (lower.unitClass == kVuClassXgkick && kickActive) t = std::max(t, cycle + 1);
    return t;
}

void VuCore::recordReadyCycles(const VuDecodedPair& pair) {
    const uint64_t c = cycle;
    const VuUsage& lower = pair.lowerUsage;
    const VuUsage& upper = pair.upperUsage;
    // A lower write to the register in pair.bothWrite records nothing, which leaves its lanes to
    // the upper half.
    if (lower.writeReg != 0 && lower.writeReg != pair.bothWrite) {
        for (int lane = 0; lane < 4; ++lane) {
            if (lower.writeMask & vuLaneBit(lane)) vfReady[lower.writeReg & 31][lane] = c + lower.latency;
        }
    }
    if (upper.writeReg != 0) {
        for (int lane = 0; lane < 4; ++lane) {
            if (upper.writeMask & vuLaneBit(lane)) vfReady[upper.writeReg & 31][lane] = c + 4;
        }
    }
    // A viLatency of 0 means the VI result shares the latency of the lower instruction.
    const uint32_t viLatency = lower.viLatency != 0 ? lower.viLatency : lower.latency;
    for (uint32_t n = 1; n < 16; ++n) {
        if (lower.viWrites & (1u << n)) viReady[n] = c + viLatency;
    }
    for (int lane = 0; lane < 4; ++lane) {
        // A pair issued at cycle 50 makes ACC ready at 51, so the next pair does not wait for it,
        // while its upper VF result is ready at 54.
        if (upper.accWrites & vuLaneBit(lane)) accReady[lane] = c + 1;
    }
}
