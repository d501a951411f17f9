// The delayed writes of a vector unit: the slot groups, their enqueue rules
// and the one-cycle landing step.

#include <cstring>

#include "vu/vu_core.h"

namespace {

// A flag result queued at cycle 10 gets readyCycle 14 and lands in the first landing step that
// runs at cycle 14 or later.
constexpr uint32_t kFlagLatency = 4;
constexpr uint32_t kStoreLatency = 1;

// Returns the first inactive slot of a group, or null when all are in use. The slot is not claimed
// by this call: the caller has to fill it and set active before the next search, or the same slot
// comes back.
template <typename Slot, size_t N>
Slot* freeSlot(Slot (&slots)[N]) {
    for (Slot& slot : slots) {
        if (!slot.active) return &slot;
    }
    return nullptr;
}

// MAC bit of one lane's flag: lane x is the highest bit of each group.
uint32_t macBit(int lane, int flagIndex) { return 1u << (flagIndex * 4 + (3 - lane)); }

}  // namespace

// Moves every queued result whose readyCycle has been reached into the visible registers. The test
// is "reached", not "equal", so a result also lands when the clock has jumped past its cycle. It
// has to run before a pair reads its operands, as the interpreter does at the top of its loop.
void VuCore::advancePipelines() {
    for (VuFlagSlot& slot : flagSlots) {
        if (!slot.active || slot.readyCycle > cycle) continue;
        if (slot.writesMac) macFlag = slot.mac;
        if (slot.writesStatus) {
            // Bits 0-3 are replaced by the new status, while bits 6-9 only gain bits. With
            // statusFlag 0x041, status 0x2 and extraSticky 0x8, the kept part is 0x040, the sticky
            // part is 0xA << 6 = 0x280, and the result is 0x2C2.
            statusFlag = (statusFlag & 0xFF0) | (slot.status & 0xF) | ((slot.extraSticky | (slot.status & 0xF)) << 6);
        }
        // Here the sticky bits 6-11 are replaced rather than gathered, so this can clear them;
        // bits 0-5 stay.
        if (slot.setsSticky) statusFlag = (statusFlag & 0x3F) | (slot.status & 0xFC0);
        if (slot.writesClip) clipFlag = slot.clip;
        // Resetting the slot clears active together with the write markers, so a later user of the
        // slot inherits none of them.
        slot = VuFlagSlot{};
    }
    if (fdivSlot.active && fdivSlot.readyCycle <= cycle) {
        q = fdivSlot.q;
        // The mask clears bits 4 and 5 for the new division's outcome, and the shifted copy sets
        // the matching sticky bits 10 and 11. A statusBits of 0x10 sets 0x10 and 0x400.
        statusFlag = (statusFlag & 0xFCF) | fdivSlot.statusBits | (fdivSlot.statusBits << 6);
        fdivSlot = VuFdivSlot{};
    }
    for (VuEfuSlot& slot : efuSlots) {
        if (!slot.active || slot.readyCycle > cycle) continue;
        p = slot.p;
        slot = VuEfuSlot{};
    }
    for (VuStoreSlot& slot : storeSlots) {
        if (!slot.active || slot.readyCycle > cycle) continue;
        // The sum is made in 64 bits so that an offset near the top of the 32-bit range cannot
        // wrap past the check. A store that doesn't fit with all 16 bytes is dropped whole,
        // whatever its mask, and its slot is still freed.
        if (dataMemory != nullptr && uint64_t(slot.offset) + 16 <= dataSize) {
            for (int lane = 0; lane < 4; ++lane) {
                if (slot.mask & vuLaneBit(lane)) std::memcpy(dataMemory + slot.offset + 4 * lane, &slot.lanes[lane], 4);
            }
        }
        slot = VuStoreSlot{};
    }
    for (VuVfWriteSlot& slot : vfWriteSlots) {
        if (!slot.active || slot.readyCycle > cycle) continue;
        for (int lane = 0; lane < 4; ++lane) {
            // A lane lands only if no newer write has claimed it. If tag 7 covers xyzw and tag 8
            // then claims x with a shorter latency, x takes the value of tag 8 and the later
            // landing of tag 7 changes y, z and w alone.
            if ((slot.mask & vuLaneBit(lane)) && vfWriter[slot.reg][lane] == slot.tag) {
                vf[slot.reg].u[lane] = slot.value.u[lane];
            }
        }
        slot = VuVfWriteSlot{};
    }
    for (VuViWriteSlot& slot : viWriteSlots) {
        if (!slot.active || slot.readyCycle > cycle) continue;
        // An integer register holds 16 bits sign-extended to 32: a queued 0x18000 is cut to 0x8000
        // and lands as 0xFFFF8000.
        if (viWriter[slot.reg] == slot.tag) vi[slot.reg] = uint32_t(int32_t(int16_t(slot.value & 0xFFFF)));
        slot = VuViWriteSlot{};
    }
    for (VuAccWriteSlot& slot : accWriteSlots) {
        if (!slot.active || slot.readyCycle > cycle) continue;
        for (int lane = 0; lane < 4; ++lane) {
            if ((slot.mask & vuLaneBit(lane)) && accWriter[lane] == slot.tag) acc.u[lane] = slot.value.u[lane];
        }
        slot = VuAccWriteSlot{};
    }
}

// Claims a flag slot with no effect chosen yet; the caller sets the writes and sets markers. When
// the group is full it reports the given side and code and returns null, and the caller must then
// give up.
VuFlagSlot* VuCore::takeFlagSlot(bool upperSide, int32_t code) {
    VuFlagSlot* slot = freeSlot(flagSlots);
    if (slot == nullptr) {
        reportReservedInstruction(upperSide, static_cast<uint32_t>(code));
        return nullptr;
    }
    *slot = VuFlagSlot{};
    slot->active = 1;
    slot->readyCycle = cycle + kFlagLatency;
    // Kept apart from readyCycle so that enqueueFsset and enqueueFcset can find the slots queued
    // in their own cycle.
    slot->issueCycle = cycle;
    return slot;
}

// Spreads the four flags of each lane over the MAC word, one group of four bits per flag, and ORs
// them together for the status. Lane x with nibble 0x3 gives MAC bits 3 and 7, that is 0x88, and
// status 0x3.
void VuCore::enqueueFmacFlags(const uint8_t laneNibbles[4], uint8_t laneMask, uint32_t extraSticky) {
    VuFlagSlot* slot = takeFlagSlot(true, kVuFullFlagsUpper);
    if (slot == nullptr) return;
    uint32_t mac = 0;
    uint32_t summary = 0;
    for (int lane = 0; lane < 4; ++lane) {
        // A lane outside the mask leaves zeros in the new MAC word; its former bits are not
        // carried over.
        if (!(laneMask & vuLaneBit(lane))) continue;
        const uint8_t nibble = laneNibbles[lane] & 0xF;
        summary |= nibble;
        for (int flag = 0; flag < 4; ++flag) {
            if (nibble & (1u << flag)) mac |= macBit(lane, flag);
        }
    }
    slot->mac = mac;
    slot->status = summary;
    slot->extraSticky = extraSticky;
    slot->writesMac = 1;
    slot->writesStatus = 1;
}

void VuCore::enqueueFsset(uint32_t value) {
    // FSSET beats a status update issued in the same cycle.
    for (VuFlagSlot& slot : flagSlots) {
        // Just the status part is cancelled; the slot stays active so that its MAC value still
        // lands. The search sees only slots already queued, so the upper's flags must be enqueued
        // before this call.
        if (slot.active && slot.issueCycle == cycle) slot.writesStatus = 0;
    }
    VuFlagSlot* slot = takeFlagSlot(false, kVuFullFsset);
    if (slot == nullptr) return;
    slot->status = value & 0xFC0;
    slot->setsSticky = 1;
}

void VuCore::enqueueClip(uint32_t judgementBits) {
    // The chain moves on at issue, ahead of the visible clipFlag, so a second CLIP issued before
    // the first has landed still shifts the first one's bits. It keeps the last four judgements in
    // 24 bits: 0x000001 followed by 0x02 becomes 0x000042.
    clipChain = ((clipChain << 6) & 0xFFFFC0) | (judgementBits & 0x3F);
    VuFlagSlot* slot = takeFlagSlot(true, kVuFullClip);
    if (slot == nullptr) return;
    slot->clip = clipChain;
    slot->writesClip = 1;
}

void VuCore::enqueueFcset(uint32_t value) {
    // The chain itself is replaced, so a following CLIP shifts from this value and not from the
    // earlier judgements.
    clipChain = value & 0xFFFFFF;
    for (VuFlagSlot& slot : flagSlots) {
        if (slot.active && slot.issueCycle == cycle) slot.writesClip = 0;
    }
    VuFlagSlot* slot = takeFlagSlot(false, kVuFullFcset);
    if (slot == nullptr) return;
    slot->clip = clipChain;
    slot->writesClip = 1;
}

void VuCore::enqueueFdiv(uint32_t value, uint32_t latency, uint32_t statusBits) {
    // There is a single division slot, and a new result overwrites a pending one, so the earlier
    // division has to have landed before this call.
    fdivSlot = VuFdivSlot{cycle + latency, vuClampFloat(value), statusBits & 0x30, 1};
}

void VuCore::enqueueEfu(uint32_t value, uint32_t latency) {
    VuEfuSlot* slot = freeSlot(efuSlots);
    if (slot == nullptr) {
        reportReservedInstruction(false, static_cast<uint32_t>(kVuFullEfu));
        return;
    }
    *slot = VuEfuSlot{cycle + latency, vuClampFloat(value), 1};
    // The unit counts as busy until one cycle before the result is due: latency 12 at cycle 100
    // gives readyCycle 112 and busy until 111. The test for zero keeps the unsigned subtraction
    // from wrapping.
    efuBusyUntil = cycle + (latency != 0 ? latency - 1 : 0);
}

// Copies the lanes now and leaves memory alone until the landing step, which also does the range
// check on offset.
void VuCore::enqueueStore(uint32_t offset, const uint32_t lanes[4], uint8_t laneMask) {
    VuStoreSlot* slot = freeSlot(storeSlots);
    if (slot == nullptr) {
        reportReservedInstruction(false, static_cast<uint32_t>(kVuFullStores));
        return;
    }
    *slot = VuStoreSlot{};
    slot->readyCycle = cycle + kStoreLatency;
    slot->offset = offset;
    for (int lane = 0; lane < 4; ++lane) slot->lanes[lane] = lanes[lane];
    slot->mask = laneMask & 0xF;
    slot->active = 1;
}

void VuCore::enqueueVfWrite(uint32_t reg, uint8_t laneMask, const VuVector& value, uint32_t latency) {
    reg &= 31;
    laneMask &= 0xF;
    // Writes to register 0 or to no lane are dropped before a slot or a tag is used up.
    if (reg == 0 || laneMask == 0) return;
    VuVfWriteSlot* slot = freeSlot(vfWriteSlots);
    if (slot == nullptr) {
        reportReservedInstruction(false, static_cast<uint32_t>(kVuFullVfWrites));
        return;
    }
    // One counter numbers the VF, VI and accumulator writes alike, and it is advanced only once a
    // slot has been found. Claiming a lane without a slot would block older writes to it with
    // nothing to land in their place.
    const uint64_t tag = ++lastWriteTag;
    *slot = VuVfWriteSlot{cycle + latency, tag, value, static_cast<uint8_t>(reg), laneMask, 1};
    for (int lane = 0; lane < 4; ++lane) {
        // The claim is made at issue, so from here on an older pending write can no longer land in
        // these lanes.
        if (laneMask & vuLaneBit(lane)) vfWriter[reg][lane] = tag;
    }
}

void VuCore::enqueueViWrite(uint32_t reg, uint32_t value, uint32_t latency) {
    reg &= 15;
    if (reg == 0) return;
    VuViWriteSlot* slot = freeSlot(viWriteSlots);
    if (slot == nullptr) {
        reportReservedInstruction(false, static_cast<uint32_t>(kVuFullViWrites));
        return;
    }
    const uint64_t tag = ++lastWriteTag;
    *slot = VuViWriteSlot{cycle + latency, tag, value, static_cast<uint8_t>(reg), 1};
    viWriter[reg] = tag;
}

void VuCore::enqueueAccWrite(uint8_t laneMask, const VuVector& value, uint32_t latency) {
    laneMask &= 0xF;
    if (laneMask == 0) return;
    VuAccWriteSlot* slot = freeSlot(accWriteSlots);
    if (slot == nullptr) {
        reportReservedInstruction(true, static_cast<uint32_t>(kVuFullAccWrites));
        return;
    }
    const uint64_t tag = ++lastWriteTag;
    *slot = VuAccWriteSlot{cycle + latency, tag, value, laneMask, 1};
    for (int lane = 0; lane < 4; ++lane) {
        if (laneMask & vuLaneBit(lane)) accWriter[lane] = tag;
    }
}
