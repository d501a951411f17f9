// The IOP run loop: slices of IOP time in which threads take turns of at
// most 256 steps, interrupts and timed callbacks are delivered and idle time
// is skipped to the next event; one step of a context; nested calls of IOP
// functions from host code.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "audio/spu2.h"
#include "iop/emulator_impl.h"
#include "iop/host.h"

namespace kovu::iop::detail {

namespace {

constexpr uint64_t kMaxSliceCycles = 36'864;  // 1 ms of IOP time
constexpr uint32_t kSentinelMask = 4;  // both sentinels: pc | 4 == the call sentinel
constexpr uint32_t kCauseIp2 = 1u << 10;
constexpr uint32_t kNestedStackTop = 0x1FFEE0;
constexpr uint32_t kNestedStackStep = 0x2000;
constexpr int32_t kFixedStackDepths = 7;
constexpr uint32_t kDeepStackFloor = 0x1F0041;
constexpr uint32_t kDeepStackFallback = 0x1EFFE0;

// The IOP's interrupt lines belong to the SPU2 trace, at any of its levels.
bool spuTraceEnabled() { return Spu2::traceLevel() > 0; }

// Puts a saved value back when the scope ends, also when an exception passes.
template <typename T>
struct Restore {
    T& slot;
    T saved;
    explicit Restore(T& s) : slot(s), saved(s) {}
    ~Restore() { slot = saved; }
};

}  // namespace

void IopEmulator::Impl::advance(uint64_t eeCycles) {
    eeCycleAccumulator += eeCycles;
    if (eeCycleAccumulator <= 4095) return;
    // A long stretch (an idle EE jumping to its next vblank) is cut into
    // slices of at most 1 ms, so that the SPU2 ticks and interrupts are
    // delivered at least that often.
    while (eeCycleAccumulator > 4095) {
        const uint64_t slice = std::min<uint64_t>(eeCycleAccumulator / 8, kMaxSliceCycles);
        eeCycleAccumulator -= slice * 8;
        runIopSlice(slice);
    }
    publish(false);
}

void IopEmulator::Impl::runIopSlice(uint64_t cycles) {
    const uint64_t target = now + cycles;
    Restore<IopCpuContext*> restoreContext(currentContext);
    try {
        memory.spu2().tick();
        takeSpu2Interrupts();

        while (now < target) {
            deliverInterrupts();
            fireTimedCallbacks();
            timers.fireDue(now, *this);
            IopThread* thread = threads.pickReadyThread(now);
            if (thread != nullptr) {
                const uint64_t start = now;
                const uint64_t startSteps = instructionsExecuted;
                IopCpuContext* previous = currentContext;
                IopCpuContext& ctx = thread->context;
                currentContext = &ctx;
                try {
                    if (!ctx.exitRequested) {
                        const uint64_t budget = std::min<uint64_t>(kTurnSteps, (target + 3 - start) / 4);
                        runTurn(ctx, startSteps + budget);
                    }
                } catch (...) {
                    currentContext = previous;
                    threads.endTurn(thread, kThreadReturnSentinel);
                    throw;
                }
                currentContext = previous;
                threads.endTurn(thread, kThreadReturnSentinel);
                if (now == start) now = start + 1;
            } else {
                uint64_t next = threads.nextWakeTime(target);
                for (const auto& [line, due] : pendingInterrupts) next = std::min(next, due);
                if (!timedCallbacks.empty()) next = std::min(next, timedCallbacks.begin()->first);
                next = timers.nextEvent(next);
                now = std::max(now + 1, std::min(next, target));
            }
        }
    } catch (const std::exception& e) {
        log(kIopLogError, std::string("[IOP] slice ended by an exception: ") + e.what());
    } catch (...) {
        log(kIopLogError, "[IOP] slice ended by an exception");
    }
}

// Steps ctx until it yields or ends or the step count reaches end, with the
// interrupts delivered and the timed callbacks fired between steps. While
// neither has anything waiting, a run of plain steps goes through
// runQuietSteps, which leaves out the work between them that has nothing to
// do (an interpreted step clears the yield request and sets no exit).
void IopEmulator::Impl::runTurn(IopCpuContext& ctx, uint64_t end) {
    while (!ctx.yieldRequested && instructionsExecuted < end) {
        if ((interruptsBusy || pendingInterrupts.empty()) && (callbacksBusy || timedCallbacks.empty())) {
            const QuietEnd quiet = runQuietSteps(ctx, end);
            if (quiet == QuietEnd::TurnEnded) return;
            if (quiet == QuietEnd::NextStep) {
                if (instructionsExecuted >= end) return;
                if (!runIopThreadStep(ctx)) return;
            }
        } else if (!runIopThreadStep(ctx)) {
            return;
        }
        if (!interruptsBusy && !pendingInterrupts.empty()) deliverInterrupts();
        if (!callbacksBusy && !timedCallbacks.empty()) fireTimedCallbacks();
        if (ctx.exitRequested) return;
    }
}

// Plain interpreted steps (a pc in RAM, aligned, whose word is not jr ra, no
// interrupt to enter) that raise no interrupt request and no exception and
// do not end the context. A step of any other kind is taken as
// runIopThreadStep takes it, and the caller then does the work between steps
// (AfterStep) unless the turn ended; NextStep leaves the next step to the
// caller, at the step count or a step that is not plain.
IopEmulator::Impl::QuietEnd IopEmulator::Impl::runQuietSteps(IopCpuContext& ctx, uint64_t end) {
    const uint8_t* const ram = memory.ram();
    uint64_t executed = instructionsExecuted;
    uint64_t cycle = now;
    // A step that goes on answers that the context has no exit request, so
    // only the first needs to ask.
    if (ctx.exitRequested) return QuietEnd::NextStep;
    while (executed < end) {
        const uint32_t pc = ctx.pc;
        const uint32_t physical = IopMemory::physicalAddress(pc);
        if (physical >= IopMemory::kRamSize || (pc & 3) != 0) break;
        const uint32_t sr = ctx.cop0[iop_cop0::kSr];
        if ((sr & 3) == 1 && (memory.iStat() & memory.iMask()) != 0 && memory.iCtrl() != 0) break;
        uint32_t word;
        std::memcpy(&word, ram + physical, 4);
        if (word == kJrRa) break;
        const bool more = interpreter.interpretR3000(ctx);
        if (!more || ctx.exceptionRaised || memory.interruptRequestPending()) {
            if (memory.interruptRequestPending()) noteInterruptRequest();
            now += kCyclesPerInstruction;
            instructionsExecuted += 1;
            if (ctx.exceptionRaised && endUnhandledException(ctx)) return QuietEnd::TurnEnded;
            return more ? QuietEnd::AfterStep : QuietEnd::TurnEnded;
        }
        cycle += kCyclesPerInstruction;
        executed += 1;
        now = cycle;
        instructionsExecuted = executed;
    }
    return QuietEnd::NextStep;
}

// The step the run loop takes at nearly every turn is inline: a pc in RAM
// whose word is not jr ra (so no import stub) and no interrupt to enter goes
// straight to the interpreter; everything else takes runIopThreadStepRare,
// which tests the same things in the same order. The return sentinels lie
// outside RAM, so they take the rare path as well.
inline bool IopEmulator::Impl::runIopThreadStep(IopCpuContext& ctx) {
    if (ctx.exitRequested) return false;
    const uint32_t pc = ctx.pc;
    const uint32_t physical = IopMemory::physicalAddress(pc);
    if (physical >= IopMemory::kRamSize || (pc & 3) != 0) return runIopThreadStepRare(ctx);
    const uint32_t sr = ctx.cop0[iop_cop0::kSr];
    if ((sr & 3) == 1 && (memory.iStat() & memory.iMask()) != 0 && memory.iCtrl() != 0)
        return runIopThreadStepRare(ctx);
    uint32_t word;
    std::memcpy(&word, memory.ram() + physical, 4);
    if (word == kJrRa) return runIopThreadStepRare(ctx);
    return interpretStep(ctx);
}

inline bool IopEmulator::Impl::interpretStep(IopCpuContext& ctx) {
    const bool more = interpreter.interpretR3000(ctx);
    if (memory.interruptRequestPending()) noteInterruptRequest();
    now += kCyclesPerInstruction;
    instructionsExecuted += 1;
    if (ctx.exceptionRaised && endUnhandledException(ctx)) return false;
    return more;
}

bool IopEmulator::Impl::runIopThreadStepRare(IopCpuContext& ctx) {
    if ((ctx.pc | kSentinelMask) == kCallReturnSentinel) {
        ctx.exitRequested = true;
        return false;
    }
    if (IopMemory::physicalAddress(ctx.pc) >= IopMemory::kRamSize) {
        char text[64];
        std::snprintf(text, sizeof(text), "[IOP] execution outside RAM pc=0x%x", ctx.pc);
        log(kIopLogError, text);
        ctx.exitRequested = true;
        return false;
    }
    const uint32_t sr = ctx.cop0[iop_cop0::kSr];
    if ((sr & 3) == 1 && (memory.iStat() & memory.iMask()) != 0 && memory.iCtrl() != 0) {
        ctx.cop0[iop_cop0::kCause] |= kCauseIp2;
        R3000Interpreter::raiseException(ctx, iop_exception::kInterrupt, ctx.pc, false);
        return !endUnhandledException(ctx);
    }
    if (const std::optional<IrxImportInfo> import = findIrxImportStub(memory, ctx.pc)) {
        // The stub's jr ra would let a load in flight land before the library
        // function reads its arguments.
        if (ctx.loadPending) {
            if (ctx.pendingLoadReg != 0) ctx.gpr[ctx.pendingLoadReg & 31] = ctx.pendingLoadValue;
            ctx.loadPending = false;
        }
        const IopImportAnswer answer = dispatchIopImport(*import, ctx);
        now += kCyclesPerImport;
        instructionsExecuted += 1;
        if (answer == IopImportAnswer::ContinueAtExport) return true;
        ctx.pc = ctx.gpr[iop_reg::kRa];
        ctx.inDelaySlot = false;
        return !ctx.exitRequested;
    }
    return interpretStep(ctx);
}

bool IopEmulator::Impl::endUnhandledException(IopCpuContext& ctx) {
    // This system installs no exception handler; only IOP code that wrote
    // one at the vector may take the exception.
    const uint32_t vector = IopMemory::physicalAddress(ctx.pc);
    if (vector < IopMemory::kRamSize - 3 && memory.isWritten(vector, 4)) return false;
    char text[128];
    std::snprintf(text, sizeof(text), "[IOP] exception %u with no handler at pc=0x%x: the context ends",
                  (ctx.cop0[iop_cop0::kCause] >> 2) & 31, ctx.cop0[iop_cop0::kEpc]);
    log(kIopLogError, text);
    ctx.exitRequested = true;
    return true;
}

void IopEmulator::Impl::noteInterruptRequest() {
    const IopMemory::InterruptRequest request = memory.takeInterruptRequest();
    if (request.pending) pendingInterrupts[request.line] = now + request.delay;
    takeSpu2Interrupts();
}

// A line the SPU2 raised is due at the IOP time it was raised: that of the
// frame whose mix found it when the mix caught up to an access, so an IRQ
// address a voice reached is delivered right after the step that caught up,
// not at the next slice's start.
void IopEmulator::Impl::takeSpu2Interrupts() {
    Spu2& spu = memory.spu2();
    uint64_t raisedAt = 0;
    for (int32_t line = spu.takeInterrupt(raisedAt); line >= 0; line = spu.takeInterrupt(raisedAt))
        pendingInterrupts[line] = std::min(raisedAt, now);
}

void IopEmulator::Impl::deliverInterrupts() {
    if (interruptsBusy || pendingInterrupts.empty()) return;
    Restore<bool> restoreBusy(interruptsBusy);
    interruptsBusy = true;
    std::vector<int32_t> due;
    for (auto it = pendingInterrupts.begin(); it != pendingInterrupts.end();) {
        if (it->second <= now) {
            due.push_back(it->first);
            it = pendingInterrupts.erase(it);
        } else {
            ++it;
        }
    }
    for (const int32_t line : due) {
        const bool handled = intrman.deliver(line, *this);
        if (spuTraceEnabled() && (line == 9 || !handled)) {
            std::printf("[spux] iop interrupt %d %s\n", line, handled ? "handled" : "NOT HANDLED");
        }
    }
    interruptsBusy = false;
}

void IopEmulator::Impl::fireTimedCallbacks() {
    if (callbacksBusy || timedCallbacks.empty()) return;
    std::vector<IopTimedCallback> due;
    while (!timedCallbacks.empty() && timedCallbacks.begin()->first <= now) {
        due.push_back(timedCallbacks.begin()->second);
        timedCallbacks.erase(timedCallbacks.begin());
    }
    Restore<bool> restoreBusy(callbacksBusy);
    callbacksBusy = true;
    for (const IopTimedCallback& callback : due) {
        if (callback.function != 0) callFunction(callback.function, callback.argument, 0, 0, 0, callback.gp, kCallbackBudget);
    }
    callbacksBusy = false;
}

uint32_t IopEmulator::Impl::callFunctionDefault(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                                uint32_t gp) {
    return callFunction(entry, a0, a1, a2, a3, gp, kDefaultBudget);
}

uint32_t IopEmulator::Impl::callFunctionBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                               uint32_t gp, uint64_t maxSteps) {
    return callFunction(entry, a0, a1, a2, a3, gp, maxSteps);
}

uint32_t IopEmulator::Impl::callFunction(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                         uint32_t gp, uint64_t maxSteps) {
    Restore<int32_t> restoreDepth(callDepth);
    Restore<IopCpuContext*> restoreContext(currentContext);
    const int32_t depth = callDepth++;

    IopCpuContext ctx;
    ctx.pc = entry;
    ctx.gpr[iop_reg::kA0] = a0;
    ctx.gpr[iop_reg::kA1] = a1;
    ctx.gpr[iop_reg::kA2] = a2;
    ctx.gpr[iop_reg::kA3] = a3;
    ctx.gpr[iop_reg::kGp] = gp;
    ctx.gpr[iop_reg::kRa] = kCallReturnSentinel;
    if (depth < kFixedStackDepths) {
        ctx.gpr[iop_reg::kSp] = kNestedStackTop - uint32_t(depth) * kNestedStackStep;
    } else if (currentContext != nullptr && currentContext->gpr[iop_reg::kSp] >= kDeepStackFloor) {
        ctx.gpr[iop_reg::kSp] = (currentContext->gpr[iop_reg::kSp] & ~0xFu) - 64;
    } else {
        ctx.gpr[iop_reg::kSp] = kDeepStackFallback;
    }

    currentContext = &ctx;
    // A fresh context has no yield request, so the turn's test of it before
    // the first step is the same as testing it after each step.
    const uint64_t start = instructionsExecuted;
    runTurn(ctx, maxSteps > UINT64_MAX - start ? UINT64_MAX : start + maxSteps);
    return ctx.gpr[iop_reg::kV0];
}

}  // namespace kovu::iop::detail
