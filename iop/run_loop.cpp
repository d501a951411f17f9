// The IOP run loop: slices of IOP time in which threads take turns of at
// most 256 steps, interrupts and timed callbacks are delivered and idle time
// is skipped to the next event; one step of a context; nested calls of IOP
// functions from host code.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "iop/emulator_impl.h"
#include "iop/host.h"

namespace kovu::iop::detail {

namespace {

constexpr uint32_t kSentinelMask = 4;  // both sentinels: pc | 4 == the call sentinel
constexpr uint32_t kCauseIp2 = 1u << 10;
constexpr uint32_t kNestedStackTop = 0x1FFEE0;
constexpr uint32_t kNestedStackStep = 0x2000;
constexpr int32_t kFixedStackDepths = 7;
constexpr uint32_t kDeepStackFloor = 0x1F0041;
constexpr uint32_t kDeepStackFallback = 0x1EFFE0;

bool spuTraceEnabled() {
    static const bool enabled = std::getenv("VEK_SPU_TRACCIA") != nullptr;
    return enabled;
}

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
    const uint64_t slice = eeCycleAccumulator / 8;
    eeCycleAccumulator %= 8;
    runIopSlice(slice);
    publish(false);
}

void IopEmulator::Impl::runIopSlice(uint64_t cycles) {
    const uint64_t target = now + cycles;
    Restore<IopCpuContext*> restoreContext(currentContext);
    try {
        Spu2& spu = memory.spu2();
        spu.tick();
        for (int32_t line = spu.takeInterrupt(); line >= 0; line = spu.takeInterrupt()) pendingInterrupts[line] = now;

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
                        while (!ctx.yieldRequested && instructionsExecuted - startSteps < budget) {
                            if (!runIopThreadStep(ctx)) break;
                            if (!interruptsBusy && !pendingInterrupts.empty()) deliverInterrupts();
                            if (!callbacksBusy && !timedCallbacks.empty()) fireTimedCallbacks();
                            if (ctx.exitRequested) break;
                        }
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

bool IopEmulator::Impl::runIopThreadStep(IopCpuContext& ctx) {
    if (ctx.exitRequested) return false;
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
    const bool more = interpreter.interpretR3000(ctx);
    noteInterruptRequest();
    now += kCyclesPerInstruction;
    instructionsExecuted += 1;
    if (ctx.exceptionRaised && endUnhandledException(ctx)) return false;
    return more;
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
    const uint64_t start = instructionsExecuted;
    while (instructionsExecuted - start < maxSteps) {
        if (!runIopThreadStep(ctx)) break;
        if (!interruptsBusy && !pendingInterrupts.empty()) deliverInterrupts();
        if (!callbacksBusy && !timedCallbacks.empty()) fireTimedCallbacks();
        if (ctx.exitRequested || ctx.yieldRequested) break;
    }
    return ctx.gpr[iop_reg::kV0];
}

}  // namespace kovu::iop::detail
