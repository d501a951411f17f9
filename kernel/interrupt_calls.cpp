/*
 * Translates guest register arguments into scheduler calls that manage interrupt handlers and
 * cause masks. Each public function fixes the controller and, where it applies, an on or off flag,
 * then hands over to one of four shared helpers. The helper looks up the scheduler, reads its
 * arguments from the context and leaves the result in v0. No state is kept here: the settings take
 * effect when EeScheduler::raiseInterrupt chooses which handlers to queue.
 */
#include "kernel/interrupt_calls.h"

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_call_context.h"

namespace ps2_syscalls {

namespace {

constexpr EeInterruptController kIntc = EeInterruptController::Intc;
constexpr EeInterruptController kDmac = EeInterruptController::Dmac;

// Passes on the caller's gp and sp along with the handler. raiseInterrupt later gives that gp to
// each invocation, so the handler sees the global data of the code that registered it.
void addHandler(EeInterruptController controller, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    // Any a2 other than 0 becomes true, so 1 and -1 both place the handler after the others.
    ctx->setV0Signed(scheduler->addInterruptHandler(controller, argument(ctx, 0), argument(ctx, 1),
                                                    argument(ctx, 2) != 0, argument(ctx, 3), ctx->u32(kRegGp),
                                                    ctx->u32(kRegSp)));
}

// v0 is 0 even when there is no scheduler, and the outcome of the removal is not passed on, so the
// guest cannot tell whether the id existed.
void removeHandler(EeInterruptController controller, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime)) {
        scheduler->removeInterruptHandler(controller, argument(ctx, 0), signedArgument(ctx, 1));
    }
    ctx->setV0(0);
}

// The mask works per cause and is tested when an interrupt is raised, so a cause switched off here
// reaches none of its handlers.
void setCauseMask(EeInterruptController controller, bool enable, uint8_t* rdram, R5900Context* ctx,
                  PS2Runtime* runtime) {
    if (EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime)) {
        scheduler->setInterruptMask(controller, argument(ctx, 0), enable);
    }
    ctx->setV0(0);
}

// The cause in a0 is not compared: the id alone names the handler.
void enableHandler(EeInterruptController controller, bool enable, uint8_t* rdram, R5900Context* ctx,
                   PS2Runtime* runtime) {
    if (EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime)) {
        // This flag works per handler and comes on top of the cause mask: for causes up to 31,
        // raiseInterrupt needs both the mask bit and the flag before it queues the handler.
        scheduler->enableInterruptHandler(controller, signedArgument(ctx, 1), enable);
    }
    ctx->setV0(0);
}

}  // namespace

// The plain and the 2 forms do the same: both read position and argument from a2 and a3.
void AddIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { addHandler(kIntc, rdram, ctx, runtime); }
void AddIntcHandler2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { addHandler(kIntc, rdram, ctx, runtime); }
void AddDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { addHandler(kDmac, rdram, ctx, runtime); }
void AddDmacHandler2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { addHandler(kDmac, rdram, ctx, runtime); }

void RemoveIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    removeHandler(kIntc, rdram, ctx, runtime);
}
void RemoveDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    removeHandler(kDmac, rdram, ctx, runtime);
}

// The i forms share the path of the plain ones, so a change to setCauseMask affects all eight
// calls.
void EnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kIntc, true, rdram, ctx, runtime); }
void iEnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kIntc, true, rdram, ctx, runtime); }
void DisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kIntc, false, rdram, ctx, runtime); }
void iDisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kIntc, false, rdram, ctx, runtime); }
void EnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kDmac, true, rdram, ctx, runtime); }
void iEnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kDmac, true, rdram, ctx, runtime); }
void DisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kDmac, false, rdram, ctx, runtime); }
void iDisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setCauseMask(kDmac, false, rdram, ctx, runtime); }

// These four select by the handler id in a1, unlike the mask calls above, which select by the
// cause in a0.
void EnableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    enableHandler(kIntc, true, rdram, ctx, runtime);
}
void DisableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    enableHandler(kIntc, false, rdram, ctx, runtime);
}
void EnableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    enableHandler(kDmac, true, rdram, ctx, runtime);
}
void DisableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    enableHandler(kDmac, false, rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
