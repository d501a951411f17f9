// Microprogram start, continue and the run loop of the exact interpreter:
// pair by pair under the timing model, with the results routed into the
// delayed-write slots, until the program ends, stops on a D or T bit, is
// halted or has used its cycle budget.

#include <optional>

#include "runtime/timing_profiler.h"
#include "vu/vu_core.h"
#include "vu/vu_fp_environment.h"
#include "vu/vu_interpreter.h"
#include "vu/vu_stats.h"

namespace {

// Upper results use this fixed latency; a lower result brings its own from its usage record.
constexpr uint32_t kUpperVfLatency = 4;
constexpr uint32_t kAccLatency = 1;

// Executing a pair may write register 0 in place, so vf0 (0, 0, 0, 1) and vi0 (0) are put back
// after each pair before the next one can read them.
void forceConstantRegisters(VuCore& vu) {
    vu.vf[0] = VuVector{{0, 0, 0, VuCore::kOne}};
    vu.vi[0] = 0;
}

// The lowest VI register among 1-15 that the lower writes; 0 for none.
uint32_t writtenVi(const VuUsage& lower) {
    for (uint32_t n = 1; n < 16; ++n) {
        if (lower.viWrites & (1u << n)) return n;
    }
    return 0;
}

// Values from before the pair, for the routing of its results.
struct PairWrites {
    // A register number of 0 in this record means that there is nothing to route.
    uint32_t upperReg = 0;
    VuVector upperOld{};
    uint32_t lowerReg = 0;
    VuVector lowerOld{};
    bool accWritten = false;
    VuVector accOld{};
    uint32_t viReg = 0;
    uint32_t viOld = 0;
};

// Has to run before executePair, which writes its results straight into the registers and so
// destroys the old values recorded here.
PairWrites noteWrites(const VuCore& vu, const VuDecodedPair& pair) {
    PairWrites writes;
    writes.viReg = writtenVi(pair.lowerUsage);
    writes.viOld = vu.vi[writes.viReg];
    writes.upperReg = pair.upperUsage.writeReg & 31;
    if (writes.upperReg != 0) writes.upperOld = vu.vf[writes.upperReg];
    const uint32_t lower = pair.lowerUsage.writeReg & 31;
    // When both halves write the same register, the lower gets no entry of its own: executePair
    // leaves the upper's value there, and it must be queued once, not twice.
    if (lower != 0 && lower != writes.upperReg && lower != pair.bothWrite) {
        writes.lowerReg = lower;
        writes.lowerOld = vu.vf[lower];
    }
    writes.accWritten = pair.upperUsage.accWrites != 0;
    if (writes.accWritten) writes.accOld = vu.acc;
    return writes;
}

// Runs both halves directly on the registers, upper first. The results are in place only until
// routeResults takes them out again.
void executePair(VuCore& vu, const VuDecodedPair& pair, uint8_t* dataMemory, uint32_t dataSize) {
    if (pair.iBit) {
        executeVuUpper(vu, pair.upper);
        vu.i = vuClampFloat(pair.lower);
    } else if (pair.sharedRegister == 0) {
        executeVuUpper(vu, pair.upper);
        executeVuLower(vu, pair.lower, dataMemory, dataSize);
    } else {
        // The lower reads the shared register's old value, and the upper's result wins.
        const uint32_t shared = pair.sharedRegister & 31;
        // If vf5 holds 1 and the upper computes 2, the 1 is put back while the lower runs and the
        // 2 is restored afterwards. That last step also discards what the lower wrote to vf5.
        const VuVector before = vu.vf[shared];
        executeVuUpper(vu, pair.upper);
        const VuVector upperResult = vu.vf[shared];
        vu.vf[shared] = before;
        executeVuLower(vu, pair.lower, dataMemory, dataSize);
        vu.vf[shared] = upperResult;
    }
    // A hold covers one pair. It is dropped here, before interpret sets a new one for the pair
    // just run.
    vu.viHold.active = 0;
}

// Takes each new value out of the register again and hands it to a write slot.
void routeResults(VuCore& vu, const VuDecodedPair& pair, const PairWrites& writes) {
    if (writes.upperReg != 0) {
        const VuVector value = vu.vf[writes.upperReg];
        // Putting the old value back keeps the result hidden from the pairs issued before it
        // lands. An upper result of cycle 20 becomes visible at cycle 24.
        vu.vf[writes.upperReg] = writes.upperOld;
        vu.enqueueVfWrite(writes.upperReg, pair.upperUsage.writeMask, value, kUpperVfLatency);
    }
    if (writes.lowerReg != 0) {
        const VuVector value = vu.vf[writes.lowerReg];
        vu.vf[writes.lowerReg] = writes.lowerOld;
        vu.enqueueVfWrite(writes.lowerReg, pair.lowerUsage.writeMask, value, pair.lowerUsage.latency);
    }
    if (writes.accWritten) {
        const VuVector value = vu.acc;
        vu.acc = writes.accOld;
        vu.enqueueAccWrite(pair.upperUsage.accWrites, value, kAccLatency);
    }
    if (writes.viReg != 0) {
        const uint32_t value = vu.vi[writes.viReg];
        vu.vi[writes.viReg] = writes.viOld;
        // LQI and LQD have two results with different delays: the loaded vector takes 4 cycles,
        // while the stepped address register takes viLatency, 1 cycle.
        const uint32_t latency = pair.lowerUsage.viLatency != 0 ? pair.lowerUsage.viLatency : pair.lowerUsage.latency;
        vu.enqueueViWrite(writes.viReg, value, latency);
    }
}

// The stop rules after a pair; true when the program stops after it.
bool stopsAfterPair(VuCore& vu, const VuDecodedPair& pair) {
    const uint8_t d = pair.dBit & vu.dBitEnable;
    const uint8_t t = pair.tBit & vu.tBitEnable;
    // This comes first because the stop was decided by the preceding branch pair; the causes saved
    // then are reported now.
    if (vu.stopAfterDelaySlot) {
        vu.stoppedByD = vu.deferredD;
        vu.stoppedByT = vu.deferredT;
        return true;
    }
    // The previous pair carried the E bit, so this is the last one. A D or T bit on it is not
    // reported.
    if (vu.endAfterNext) return true;
    const bool onBranch = pair.lowerUsage.unitClass == kVuClassBranch;
    // A D or T stop away from a branch takes effect at once and comes before the E bit of the same
    // pair.
    if ((d || t) && !onBranch) {
        vu.stoppedByD = d;
        vu.stoppedByT = t;
        return true;
    }
    if (pair.eBit) {
        vu.endAfterNext = 1;  // a D or T on a branch is dropped
    } else if (d || t) {
        // Stopping on the branch itself would lose its delay slot, so one more pair runs first.
        vu.stopAfterDelaySlot = 1;
        vu.deferredD = d;
        vu.deferredT = t;
    }
    return false;
}

// The interpreter's loop over pairs from pc.
void interpret(VuCore& vu, const uint8_t* microMemory, uint32_t microSize, uint32_t cycleBudget) {
    // The budget becomes an absolute end cycle. Leaving the loop on the budget does not drain the
    // slots, so continueProgram can pick up with results still pending.
    const uint64_t end = vu.cycle + cycleBudget;
    while (vu.cycle < end) {
        if (vu.halted) return;
        vu.advancePipelines();
        // A pair is 8 bytes and has to fit whole; decodePair does no range check of its own.
        if (uint64_t(vu.pc) + 8 > microSize) return;
        const VuDecodedPair pair = vu.decodedPairAt(microMemory, microSize, vu.guestMemory, vu.pc);
        if (pair.upperUsage.reserved) return vu.reportReservedInstruction(true, pair.upper);
        if (pair.lowerUsage.reserved) return vu.reportReservedInstruction(false, pair.lower);

        uint64_t issue = vu.issueCycle(pair);
        // Waiting can change what the pair depends on, so its issue cycle is asked for again after
        // each wait. With end at 110 and issue at 112 the clock runs to 110 and the function
        // returns with pc unchanged; the next run tries the same pair again.
        while (vu.cycle < issue) {
            if (issue >= end) {
                vu.runUntilCycle(end);
                return;
            }
            vu.runUntilCycle(issue);
            issue = vu.issueCycle(pair);
        }

        // The order is fixed: save the old values, execute in place, then move the results into
        // slots. Swapping any two of these would queue or restore the wrong values.
        const PairWrites writes = noteWrites(vu, pair);
        executePair(vu, pair, vu.dataMemory, vu.dataSize);
        routeResults(vu, pair, writes);
        vu.recordReadyCycles(pair);
        // Must follow executePair, which clears the hold. The value from before this pair is kept
        // for the next one.
        if (pair.lowerUsage.holdsOldVi && writes.viReg != 0) vu.setViHold(writes.viReg, writes.viOld);
        forceConstantRegisters(vu);

        vu.pc += 8;
        if (vu.pc >= microSize) vu.pc = 0;
        // The jump is counted in pairs. With a delay of 1 the pair that set it brings the count to
        // 0, the next pair still runs, and pc changes after that one.
        if (vu.branchPending) {
            if (vu.branchDelay == 0) {
                vu.pc = vu.branchTarget & vu.addressMask();
                vu.branchPending = 0;
            } else {
                vu.branchDelay -= 1;
            }
        }

        // By now pc already points at the next pair to run, so a program stopped by D or T
        // continues there.
        const bool stops = stopsAfterPair(vu, pair);
        vu.tick();
        if (stops) {
            // A stop lands everything still pending. The markers are cleared so that a continued
            // program doesn't stop again at once, while stoppedByD and stoppedByT stay for the
            // caller to read.
            vu.drainPipelines();
            vu.endAfterNext = 0;
            vu.stopAfterDelaySlot = 0;
            vu.deferredD = 0;
            vu.deferredT = 0;
            return;
        }
    }
}

// Ends every way out of the interpreter: the cycle copy and the VU1 totals.
class RunTotals {
public:
    explicit RunTotals(VuCore& vu) : vu_(vu), startCycle_(vu.cycle) {}
    // Being a destructor, it covers each return of interpret, including the early ones for a halt,
    // a reserved word or a spent budget.
    ~RunTotals() {
        vu_.cycleCopy = vu_.cycle;
        if (vu_.unit != 1) return;
        vu1StatCycles.fetch_add(vu_.cycle - startCycle_, std::memory_order_relaxed);
        vu1StatPrograms.fetch_add(1, std::memory_order_relaxed);
    }
    RunTotals(const RunTotals&) = delete;
    RunTotals& operator=(const RunTotals&) = delete;

private:
    VuCore& vu_;
    const uint64_t startCycle_;
};

}  // namespace

void VuCore::startProgram(uint8_t* microMemory, uint32_t microSize, uint8_t* data, uint32_t size, GSFrontEnd& gs,
                          GuestMemory& memory, uint32_t startAddress, uint32_t newTop, uint32_t newItop,
                          uint32_t stepBudget) {
    // Discards pending results and timing state of an earlier program before the new one sets its
    // pc; the general registers are not cleared here, apart from vf0 below.
    resetPipelines();
    pc = startAddress & addressMask();
    endAfterNext = stopAfterDelaySlot = 0;
    stoppedByD = stoppedByT = 0;
    branchPending = 0;
    branchTarget = branchDelay = 0;
    top = newTop;
    itop = newItop;
    vf[0] = VuVector{{0, 0, 0, kOne}};
    run(microMemory, microSize, data, size, &gs, &memory, stepBudget);
}

// Unlike startProgram, this keeps pc, the pending slots and any open branch or delayed stop, so
// the program goes on exactly where it left off.
void VuCore::continueProgram(uint8_t* microMemory, uint32_t microSize, uint8_t* data, uint32_t size,
                             GSFrontEnd& gs, GuestMemory& memory, uint32_t newTop, uint32_t newItop,
                             uint32_t stepBudget) {
    top = newTop;
    itop = newItop;
    stoppedByD = stoppedByT = 0;
    run(microMemory, microSize, data, size, &gs, &memory, stepBudget);
}

void VuCore::run(const uint8_t* microMemory, uint32_t microSize, uint8_t* data, uint32_t size, GSFrontEnd* gs,
                 GuestMemory* memory, uint32_t cycleBudget) {
    dataMemory = data;
    // A null data pointer gets size 0, so the range check on stores fails as well.
    dataSize = data != nullptr ? size : 0;
    gsFrontEnd = gs;
    guestMemory = memory;
    if (microMemory == nullptr) return;
    // When the other engine takes the run, nothing below is set up: no rounding scope, no timed
    // section and no totals from here.
    if (runOnOtherEngine(microMemory, microSize, data, size, gs, memory, cycleBudget)) return;
    std::optional<TimedSection> timed;
    if (unit == 1) timed.emplace(TimingCategory::Vu1);
    // Must stay alive for the whole of interpret, as the pairs compute under the rounding it sets.
    VuRoundingScope rounding;
    RunTotals totals(*this);
    interpret(*this, microMemory, microSize, cycleBudget);
}
